#pragma once
// A call that the far end transfers: the old call (with the transferor) and the new call (to the
// transfer target) grouped as one talking screen; the new call is current from the start. The two
// sub-sessions are hidden single sessions whose host is the group. Main thread only.
//
// Until the group is built in full it does not swap its current call or dissolve, and answers
// events, keys and actions with false.
#include "BaseSession.h"

class CSingleSession;

class CBeTransferredSession : public CBaseSession {
public:
    CBeTransferredSession();

    // Passed to the current sub-session.
    void OnFocusEvent(bool focused) override;
    bool OnActionEvent(DataUI2Logic*, bool&) override { return false; }
    void* GetDataToUI() override { return nullptr; }
    // Deletes the group; the sub-sessions stay.
    void ExitSession(bool endCall, bool restoreIdle) override;
    bool OnTimer(TIMER_ID, bool&) override { return false; }
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject&, bool&) override { return false; }
    // The old call's session, else the new call's, when its lookup finds the id.
    CBaseSession* GetSessionByCallID(int callId) override;
    void OnSubSessionExit(CBaseSession*) override {}
    // The current sub-session's record.
    CCallInfo* GetCallInfoAsSub() override;
    void HoldSession(bool, HOLD_TYPE, bool) override {}
    bool ProcessNoBindDsskey(CDssKey*, bool&) override { return false; }
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession*, bool&) override { return false; }
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession*, bool&) override { return false; }
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return false; }
    bool IsTalkSession() override { return true; }
    // The old call is current and its media runs.
    bool IsInTalking() override;
    // The current sub-session's record: held, held by the far end.
    bool IsInHold() override;
    bool IsInHeld() override;
    bool SetRecord(int, DssKey_Type) override { return false; }
    bool ProcessURLRecord(int, bool, const char*) override { return false; }
    bool SetMute(int, bool) override { return false; }
    bool ControlSessionVideo(bool) override { return false; }
    bool ProcessChannelKey(int, bool&) override { return false; }
    bool ProcessFuncKey(int, const std::string&, bool&, bool&) override { return false; }
    bool IsAllowPlayRingTone() override;
    bool IsAllowAddToConf() override { return false; }
    bool FarMute(int, bool) override { return false; }

    void AddTalkSession(CSingleSession* session) { m_pTalkSession = session; }
    void AddRingbackSession(CSingleSession* session) { m_pRingbackSession = session; }
    // The old call is the current one.
    bool IsCurrentTalk() const { return m_bCurrentTalk; }

private:
    CSingleSession* Current() const { return m_bCurrentTalk ? m_pTalkSession : m_pRingbackSession; }

    CSingleSession* m_pTalkSession = nullptr;
    CSingleSession* m_pRingbackSession = nullptr;
    bool m_bCurrentTalk = false;
};
