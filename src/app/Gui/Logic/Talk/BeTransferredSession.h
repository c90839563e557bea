#pragma once
// A call that the far end transfers: the old call (with the transferor) and the new call (to the
// transfer target) grouped as one talking screen. The two sub-sessions are hidden single sessions
// whose host is the group; the new call is current from the start and stays current once it
// answers (the old call is then held); the current one follows the transferor's hold and resume
// of the old call. Either call ending dissolves the group and leaves the other one as an ordinary
// session. Main thread only.
#include "BaseSession.h"
#include "TalkData.h"

class CSingleSession;

class CBeTransferredSession : public CBaseSession {
public:
    CBeTransferredSession();

    // Passed to the current sub-session.
    void OnFocusEvent(bool focused) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // The talking screen's record of the current sub-session (iTalkingType 3).
    void* GetDataToUI() override;
    // The sub-sessions take the group's host (none: they are visible again) and go on; the group
    // is deleted.
    void ExitSession(bool endCall, bool restoreIdle) override;
    // Offered to the old call's session, then to the new call's.
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    // The old call's session, else the new call's, when its lookup finds the id.
    CBaseSession* GetSessionByCallID(int callId) override;
    // One of the calls ends: the other one stays with the key binding and the focus, the group goes.
    void OnSubSessionExit(CBaseSession* sub) override;
    // The current sub-session's record.
    CCallInfo* GetCallInfoAsSub() override;
    void HoldSession(bool hold, HOLD_TYPE type, bool inConf) override;
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // A new call from this screen holds the group first.
    bool ProcessBeforeCallOut(const std::string& number, CAccount* account) override;
    bool IsTalkSession() override { return true; }
    // The old call is current and its media runs.
    bool IsInTalking() override;
    // The current sub-session's record: held, held by the far end.
    bool IsInHold() override;
    bool IsInHeld() override;
    // Passed to the old call's session.
    bool SetRecord(int keyIndex, DssKey_Type type) override;
    bool ProcessURLRecord(int request, bool success, const char* text) override;
    bool SetMute(int mute, bool force) override;
    bool ControlSessionVideo(bool on) override;
    void ResetRecordStatus() override;
    // Passed to the old call's session while it is current.
    void ReStartTalk() override;
    bool FarMute(int callId, bool mute) override;
    bool ProcessChannelKey(int key, bool& refresh) override;
    // Passed to the current sub-session.
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;
    // Only while the old call is current.
    bool IsAllowPlayRingTone() override;
    bool IsAllowAddToConf() override { return false; }

    void AddTalkSession(CSingleSession* session) { m_pTalkSession = session; }
    void AddRingbackSession(CSingleSession* session) { m_pRingbackSession = session; }
    // The old call is the current one.
    bool IsCurrentTalk() const { return m_bCurrentTalk; }
    // Makes the old call (talk) or the new call current; only the current one keeps the focus.
    void ChangeCurrentSession(bool talk);
    bool OnSIPMsgTalkSession(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    bool OnSIPMsgRingbackSession(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    // Focuses the remaining call when the group had the focus, then exits the group.
    void SetFocusedAfterExit(CSingleSession* remaining);
    // Ends both calls and the group.
    void ExitSessionAndSub();

private:
    CSingleSession* Current() const { return m_bCurrentTalk ? m_pTalkSession : m_pRingbackSession; }

    CSingleSession* m_pTalkSession = nullptr;
    CSingleSession* m_pRingbackSession = nullptr;
    bool m_bCurrentTalk = false;
    DataTalking2UI m_dataTalking;
};
