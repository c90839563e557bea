#pragma once
// Call state 4: an outgoing call whose INVITE was sent and that waits for the far end. It may
// preview early media, moves to ringback when the far end alerts and to the talk state when it
// answers; a failure or an end goes to the finished screen (or auto-redial). Main thread only.
#include "BaseRoutine.h"
#include "TalkData.h"

class CConnectingRoutine : public CBaseRoutine {
public:
    CConnectingRoutine() { m_eRoutineState = ROUTINE_CONNECTING; }

    // Leaves the ring channel (or refreshes the wireless headset) and keeps the dialled party.
    void AfterRoutineCreate(void* data) override;
    void OnFocusEvent(bool) override {}
    bool OnTimer(TIMER_ID, bool&) override { return false; }
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    // Action 6 cancels the call.
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return false; }
    void* GetDataToUI() override;
    bool CanBeSetAsNoFocused() override { return false; }
    // Releases a seized shared line, then deletes the record.
    void DestroyCallInfo() override;
    // 8 while the session transfers another (it has a transfer sponsor), else 6.
    SESSION_STATE GetHostSessionState() override;
    bool ProcessNoBindDsskey(CDssKey*, bool& refresh) override {
        refresh = false;
        return false;
    }
    // A calling key pressed while this call is focused ends it.
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // A calling key of this call focuses it.
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // An exit key ends the call (the ringback state may complete a transfer instead).
    bool ProcessChannelKey(int key, bool& refresh) override;
    // Before the talk state takes over the media.
    virtual void ProcessBeforeEnterTalk() {}

protected:
    // The session was started to transfer another one.
    bool HasTransferSponsor() const;
    // The exit key's end of the call; the ringback state completes a transfer instead.
    virtual void ExitByChannelKey();
    // PHONE_MSG_CALL_ESTABLISHED or PHONE_MSG_CALL_SESSION_PROGRESS: the talk state.
    void ProcessEstablished(ORV_MsgQueueHelper::msgObject& msg);
    // PHONE_MSG_CALL_RINGBACK: early media or the ringback tone, in the ringback state.
    void ProcessRingback(ORV_MsgQueueHelper::msgObject& msg);
    bool ProcessCalleeId(ORV_MsgQueueHelper::msgObject& msg);
    bool ProcessPreview(ORV_MsgQueueHelper::msgObject& msg);
    void ProcessReplaced(ORV_MsgQueueHelper::msgObject& msg);
    // The session exits and hangs the call up.
    void CancelCall();

    DataConnect m_dataConnect;
};
