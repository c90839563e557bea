#pragma once
// A conference mixed on the phone: its parties are the single sessions whose host it is (at most
// two), each with its own talk routine. The conference starts and stops the mix in the voice
// engine, holds and resumes its parties together, passes events and keys to the right party, and
// dissolves when a party leaves, on a split or on its end (optionally handing the two calls to
// each other by a transfer). Main thread only.
#include <list>

#include "BaseSession.h"
#include "TalkData.h"

// The video windows of the conference screen's action 19: one remote window per party, in party
// order, and the local window.
struct LocalConfVideoRects {
    std::list<ORV_BaseHelper::chRect> listRemote;
    ORV_BaseHelper::chRect rectLocal{};
};

class CLocalConfSession : public CBaseSession {
public:
    CLocalConfSession();
    // Stops the guard timer.
    ~CLocalConfSession() override;

    // Forwarded to the first party.
    void OnFocusEvent(bool focused) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // The conference screen's record.
    void* GetDataToUI() override;
    // Detaches the parties (they stay) and deletes the conference.
    void ExitSession(bool endCall, bool restoreIdle) override;
    // The own guard timer, else each party's in turn.
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    // The party that carries the call id.
    CBaseSession* GetSessionByCallID(int callId) override;
    // A party leaves: the other one stays as a single call (with more parties the mix restarts).
    void OnSubSessionExit(CBaseSession* sub) override;
    // A party's call was replaced: the mix restarts.
    void OnSubSessionChanged(CBaseSession* sub) override;
    // The first party's record.
    CCallInfo* GetCallInfoAsSub() override;
    // All parties together, the mix with them; a resume within 300 ms of the last is ignored.
    void HoldSession(bool hold, HOLD_TYPE type, bool inConf) override;
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // A new call holds the conference first.
    bool ProcessBeforeCallOut(const std::string& number, CAccount* account) override;
    bool IsTalkSession() override { return true; }
    // The first party's record: media running, held, held by the far end.
    bool IsInTalking() override;
    bool IsInHold() override;
    bool IsInHeld() override;
    bool SetRecord(int keyIndex, DssKey_Type type) override;
    // Passed to the party with the call id.
    bool ProcessURLRecord(int callId, bool success, const char* text) override;
    // Refused without force while held, while every far end holds or without "AllowMute" 1.
    bool SetMute(int mute, bool force) override;
    bool ControlSessionVideo(bool on) override;
    // An exit key ends the conference unless it is held; others go to the first party.
    bool ProcessChannelKey(int key, bool& refresh) override;
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;
    bool IsAllowPlayRingTone() override { return GetConfType() == 0; }
    bool IsAllowSubsessionEstablishTalk() override { return true; }
    bool IsAllowAddToConf() override { return true; }
    // Passed to the party with the call id.
    bool FarMute(int callId, bool mute) override;
    // Each party's video in its remote window, in order.
    bool ReseizeVideo(const std::list<ORV_BaseHelper::chRect>& remote, ORV_BaseHelper::chRect local);

    // Resumes the conference once it is formed.
    void AfterSessionCreate();
    // Starts or stops the mix; nothing when a party has no record or call id.
    void ChangeConfState(bool start);
    // Stops and starts the mix and the media of each party but `except` (nothing while held).
    void ReStartConf(CBaseSession* except);
    // The parties become held single calls with key bindings; the first one takes the focus.
    void SplitConf();
    // Ends the calls (or transfers them to each other), then the conference.
    void ExitSessionAndSub();
    // Holds everything and opens a dial screen on the first party's account.
    void EstablishNewDial();
    // Ends the call of the party with the call id.
    bool RemoveConfParty(int callId);
    // "TranAfterConfExitSwitch" is set and both parties are single sessions.
    bool IsAllowTranOthersAfterExit();
    // Transfers the first call to the second (same account only); whether it was done.
    bool TranAfterConfExit();
    // Binds the session to a line key of its call's account.
    void ReBindDsskeyForSession(CBaseSession* session);
    // -1 for two parties or fewer; else 1 for a "g722" party, 2 for one with both SRTP options.
    int GetConfErrorType();
    // Every party's far end holds its call.
    bool GetHeldStatus();
    // Some party's call talks (talk state TS_TALK).
    bool IsOneSessionTalkingAtLeast() const;
    // The first party and the other both talk.
    bool IsNeedNegotiationParamCodec();

    // The parties: the sessions of the list whose host is the conference, in list order.
    int GetCountOfConfParty() const;
    CBaseSession* GetFirstSub() const;
    // The record of the i-th party; null past the end.
    CCallInfo* GetCallInfo(int index) const;
    // With exactly two parties, the one that is not `session`.
    CBaseSession* GetAnother(CBaseSession* session) const;
    // The party whose key binding the conference took over; -1 for none.
    void SetBindDsskeySession(int sessionId) { m_iBindDsskeySessionID = sessionId; }
    int GetBindDsskeySessionID() const { return m_iBindDsskeySessionID; }
    // 0: an audio conference.
    int GetConfType() const { return 0; }

private:
    DataLocalConf m_dataLocalConf;
    int m_iBindDsskeySessionID = -1;
    int m_iHoldGuardTimer = -1;
};
