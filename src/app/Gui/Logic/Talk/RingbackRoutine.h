#pragma once
// Call state 5: an outgoing call whose far end alerts. It plays the ringback tone (the queued tone
// after a 182) or the early media while it has the focus, sends keys as DTMF during early media,
// and completes an attended transfer on request. Main thread only.
#include "ConnectingRoutine.h"

class CRingbackRoutine : public CConnectingRoutine {
public:
    CRingbackRoutine() { m_eRoutineState = ROUTINE_RINGBACK; }

    // The tone starts with the focus.
    void AfterRoutineCreate(void*) override {}
    // Stops the tone or the early media and clears the queued-tone flag.
    void BeforeRoutineDestroy(bool replaced) override;
    void BeforeExit() override { StopRingbackTone(); }
    void OnFocusEvent(bool focused) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    // Action 16 completes the transfer of a session with a transfer sponsor.
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // True while exactly two calls are shown and one of them rings.
    bool CanBeSetAsNoFocused() override;
    // 9 while the session transfers another, else 7.
    SESSION_STATE GetHostSessionState() override {
        return HasTransferSponsor() ? SESSION_RINGBACK_TRAN : SESSION_RINGBACK;
    }
    // During early media the key goes out as DTMF.
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;
    void ProcessBeforeEnterTalk() override { StopRingbackTone(); }

    // The ringback tone, or the early media.
    void PlayRingbackTone();
    void StopRingbackTone();

protected:
    // Completes the transfer instead while "OnhookAttendTranSwitch" is on.
    void ExitByChannelKey() override;
};
