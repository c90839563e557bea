#pragma once
// Call state 7: an answered call that talks, holds and resumes.
#include "RoutineSkeleton.h"

class CTalkRoutine : public CBaseRoutine {
public:
    CTalkRoutine() { m_eRoutineState = ROUTINE_TALKING; }
    // 12 once a transfer request was posted, else 11.
    SESSION_STATE GetHostSessionState() override {
        return m_bTransferRequested ? SESSION_TALKING_TRAN : SESSION_TALKING;
    }
    // A talking call that is not being transferred may be a transfer target.
    bool BeAllowTransferTo() override { return GetHostSessionState() == SESSION_TALKING; }
    TALK_ROUTINE_SKELETON_OPERATIONS

    // Holds or resumes the call.
    void HoldRoutine(bool, HOLD_TYPE, bool) {}
    // False while the session takes part in a transfer, is a multicast page or the far end holds
    // the call.
    bool IsAllowAddToConf() const;

protected:
    bool m_bTransferRequested = false;
};
