#pragma once
// Call state 4: an outgoing call waiting for the far end.
#include "RoutineSkeleton.h"

class CConnectingRoutine : public CBaseRoutine {
public:
    CConnectingRoutine() { m_eRoutineState = ROUTINE_CONNECTING; }
    // 8 while the session transfers another (it has a transfer sponsor), else 6.
    SESSION_STATE GetHostSessionState() override;
    TALK_ROUTINE_SKELETON_OPERATIONS

protected:
    // The session was started to transfer another one.
    bool HasTransferSponsor() const;
};
