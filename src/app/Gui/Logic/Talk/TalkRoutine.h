#pragma once
// Call state 7: an answered call that talks, holds and resumes.
#include "DssKeyInterface.h"
#include "ORVLib/_chBaseClass.h"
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
    // A park request for the call failed with the text.
    void ParkFailed(const ORV_StringHelper::chReferenceStringT<char>& text);
    // Starts or stops a recording through the programmable key; whether it was done.
    bool SetRecord(int, DssKey_Type) { return false; }
    // The answer of a URL-record request; whether it was taken.
    bool ProcessURLRecord(bool, const char*, bool) { return false; }
    // Shows or hides the active recordings' state on their keys.
    void UpdateRecordStatus(bool) {}
    bool ReseizeVideo(ORV_BaseHelper::chRect, ORV_BaseHelper::chRect) { return false; }
    bool ControlLocalVideo(bool) { return false; }
    // Transfers the call to the target's call (attended) or to the target while it still rings out
    // (semi-attended).
    void AttendedTransfer(CSingleSession*) {}
    void SemiAttendedTransfer(CSingleSession*) {}
    // False while the session takes part in a transfer, is a multicast page or the far end holds
    // the call.
    bool IsAllowAddToConf() const;

protected:
    bool m_bTransferRequested = false;
};
