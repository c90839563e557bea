#pragma once
// Call state 11: a call joined on the server's conference bridge.
#include "TalkRoutine.h"

class CNetworkConfRoutine : public CTalkRoutine {
public:
    CNetworkConfRoutine() { m_eRoutineState = ROUTINE_NETWORKCONF; }
    SESSION_STATE GetHostSessionState() override { return SESSION_NETWORKCONF; }
    // Brings the session's call into the conference.
    void AddToConf(CSingleSession* session);
};
