#pragma once
// Call state 11: the call to the server's conference bridge talking. It behaves as a talking call
// but offers no transfer and shows the talking screen as a network conference; further talking
// calls are added to it on the server. Main thread only.
#include "TalkRoutine.h"

class CNetworkConfRoutine : public CTalkRoutine {
public:
    CNetworkConfRoutine() { m_eRoutineState = ROUTINE_NETWORKCONF; }
    // Only the talk state: no wireless headset, automatic DTMF or conference join.
    void AfterRoutineCreate(void* data) override;
    // Leaves the media running.
    void BeforeRoutineDestroy(bool replaced) override;
    void OnFocusEvent(bool focused) override;
    // The talking screen's record with iTalkingType 4.
    void* GetDataToUI() override;
    SESSION_STATE GetHostSessionState() override { return SESSION_NETWORKCONF; }
    bool IsAllowTran() const override { return false; }
    // Brings the session's talking call into the conference.
    void AddToConf(CSingleSession* session);
};
