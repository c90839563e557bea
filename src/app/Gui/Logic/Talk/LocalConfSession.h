#pragma once
// A conference mixed on the phone: its parties are single sessions whose host it is, at most two.
// Main thread only.
//
// Until the conference is built in full it does not mix, hold, split or dissolve its parties, and
// answers their events, keys and actions with false.
#include "BaseSession.h"

class CLocalConfSession : public CBaseSession {
public:
    CLocalConfSession();
    // Stops the guard timer.
    ~CLocalConfSession() override;

    // Forwarded to the first party.
    void OnFocusEvent(bool focused) override;
    bool OnActionEvent(DataUI2Logic*, bool&) override { return false; }
    void* GetDataToUI() override { return nullptr; }
    // Detaches the parties (they stay) and deletes the conference.
    void ExitSession(bool endCall, bool restoreIdle) override;
    bool OnTimer(TIMER_ID, bool&) override { return false; }
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject&, bool&) override { return false; }
    // The party that carries the call id.
    CBaseSession* GetSessionByCallID(int callId) override;
    void OnSubSessionExit(CBaseSession*) override {}
    // The first party's record.
    CCallInfo* GetCallInfoAsSub() override;
    void HoldSession(bool, HOLD_TYPE, bool) override {}
    bool ProcessNoBindDsskey(CDssKey*, bool&) override { return false; }
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession*, bool&) override { return false; }
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession*, bool&) override { return false; }
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return false; }
    bool IsTalkSession() override { return true; }
    // The first party's record: media running, held, held by the far end.
    bool IsInTalking() override;
    bool IsInHold() override;
    bool IsInHeld() override;
    bool SetRecord(int, DssKey_Type) override { return false; }
    bool ProcessURLRecord(int, bool, const char*) override { return false; }
    bool SetMute(int, bool) override { return false; }
    bool ControlSessionVideo(bool) override { return false; }
    bool ProcessChannelKey(int, bool&) override { return false; }
    bool ProcessFuncKey(int, const std::string&, bool&, bool&) override { return false; }
    bool IsAllowPlayRingTone() override { return GetConfType() == 0; }
    bool IsAllowSubsessionEstablishTalk() override { return true; }
    bool IsAllowAddToConf() override { return true; }
    bool FarMute(int, bool) override { return false; }

    // Resumes the conference once it is formed.
    void AfterSessionCreate();
    // The parties: the sessions of the list whose host is the conference, in list order.
    int GetCountOfConfParty() const;
    CBaseSession* GetFirstSub() const;
    // The party whose key binding the conference took over; -1 for none.
    void SetBindDsskeySession(int sessionId) { m_iBindDsskeySessionID = sessionId; }
    int GetBindDsskeySessionID() const { return m_iBindDsskeySessionID; }
    // 0: an audio conference.
    int GetConfType() const { return 0; }
    // Some party's call talks (talk state TS_TALK).
    bool IsOneSessionTalkingAtLeast() const;

private:
    int m_iBindDsskeySessionID = -1;
    int m_iHoldGuardTimer = -1;
};
