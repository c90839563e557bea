#pragma once
// Call state 10: the call to the server's conference bridge being set up. It plays no ringback,
// enters state 11 once answered and, when the call fails, shows the joined calls again and lets
// the call that talked before take up its media. The call is kept out of the call history.
#include "ConnectingRoutine.h"

class CNetworkConfConnectRoutine : public CConnectingRoutine {
public:
    CNetworkConfConnectRoutine() { m_eRoutineState = ROUTINE_NETWORKCONF_CONNECT; }
    void AfterRoutineCreate(void* data) override;
    void OnFocusEvent(bool focused) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    SESSION_STATE GetHostSessionState() override { return SESSION_NETWORKCONF_CONNECT; }
};
