#pragma once
// Call state 10: the call to the server's conference bridge being set up.
#include "ConnectingRoutine.h"

class CNetworkConfConnectRoutine : public CConnectingRoutine {
public:
    CNetworkConfConnectRoutine() { m_eRoutineState = ROUTINE_NETWORKCONF_CONNECT; }
    SESSION_STATE GetHostSessionState() override { return SESSION_NETWORKCONF_CONNECT; }
};
