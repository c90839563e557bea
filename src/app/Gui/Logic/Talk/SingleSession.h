#pragma once
// One call as the user sees it: it owns the call's current routine, switches it from state to
// state, passes events to it, keeps the transfer and conference links to other single sessions,
// mutes the call, and writes the call history and the redial or call-return number when it is
// deleted. Main thread only.
//
// Operations "passed on" call the routine's operation of the same meaning and answer false (or
// null) without routine.
#include <string>

#include "BaseSession.h"

class CBaseRoutine;

class CSingleSession : public CBaseSession {
public:
    CSingleSession() = default;
    // Lifts the mute when no other visible call talks, then retires the routine, which deletes
    // the call record.
    ~CSingleSession() override;

    void OnFocusEvent(bool focused) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    void* GetDataToUI() override;
    void ExitSession(bool endCall, bool restoreIdle) override;
    void RefreshSession() override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    CBaseSession* GetSessionByCallID(int callId) override;
    void OnSubSessionExit(CBaseSession*) override {}
    CCallInfo* GetCallInfoAsSub() override { return GetCallInfo(); }
    bool CanBeSetAsNoFocused() override;
    // Writes the call history (with the talk time as duration), releases the media, then the base.
    void BeforeDelSession() override;
    void HoldSession(bool hold, HOLD_TYPE type, bool inConf) override;
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool DialByCurrentSession(const std::string& number, const std::string& name, int account) override;
    bool ProcessBeforeCallOut(const std::string& number, CAccount* account) override;
    bool BeAllowTransferTo() override;
    bool IsTalkSession() override;
    bool IsInTalking() override;
    bool IsInHold() override;
    bool IsInHeld() override;
    // Talk routine only; the recording then redraws the talk window.
    bool SetRecord(int keyIndex, DssKey_Type type) override;
    bool ProcessURLRecord(int request, bool success, const char* text) override;
    // -1 toggles the phone's mute; refused without force for a held call or while "AllowMute" is
    // not 1, and when the state is already the wanted one.
    bool SetMute(int mute, bool force) override;
    // Restarts the call's media with its record.
    void ReStartTalk() override;
    // Resets the recording state of a talk routine in front (or with nothing in front).
    void ResetRecordStatus() override;
    SESSION_STATE GetSessionState() override;
    bool ReseizeVideo(ORV_BaseHelper::chRect remote, ORV_BaseHelper::chRect local) override;
    bool ControlSessionVideo(bool on) override;
    bool ProcessChannelKey(int key, bool& refresh) override;
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;
    bool IsAllowPlayRingTone() override;
    bool IsAllowAddToConf() override;
    // Talk routine with a record only: stores the far-mute state and applies it to running media;
    // false when it is the state already.
    bool FarMute(int callId, bool mute) override;

    // Writes the call to the call history and the redial or call-return keys (forwarded calls with
    // the forward target's name and number); nothing for an incomplete record or one written.
    void SaveCallLog(CCallInfo* callInfo, std::string forwardName, std::string forwardNumber);

    // Replaces the routine by a new one of the state with the record and the data pointer (the
    // first routine, with bindKey, also binds a key of the record's account). False for a state
    // without routine, which leaves the session without one; the record then stays the caller's.
    virtual bool EnterRoutine(ROUTINE_STATE state, CCallInfo* callInfo, void* data, bool bindKey);

    CBaseRoutine* GetRoutine() const { return m_pRoutine; }
    // The routine's record; null without routine.
    CCallInfo* GetCallInfo() const;

    // The sponsor of a type (SPONSOR_TRAN or SPONSOR_CONF; others are ignored, read as null).
    void SetSponsorSession(SPONSOR_TYPE type, CSingleSession* sponsor);
    CSingleSession* GetSponsorSession(SPONSOR_TYPE type) const;
    // Makes this session the sponsor of `follow`.
    void SetFollowSession(SPONSOR_TYPE type, CSingleSession* follow);
    // The first single session of the list whose sponsor of the type is this one.
    CSingleSession* GetFollowSession(SPONSOR_TYPE type) const;
    // The follow session of the type (both with SPONSOR_ALL) loses its link and is refreshed.
    void CancelSponsor(SPONSOR_TYPE type);
    // Hands this session's place in a chain to `next`: it takes this session's sponsor of the type
    // and this session's follow session follows it.
    void FwdSponsorOrFollow(SPONSOR_TYPE type, CSingleSession* next);
    bool InTransfer() const;
    bool InPreConf() const;
    // Transfers the sponsor (or this session) to its partner in the transfer, when both exist.
    void TranCurrentSession();

    bool InLocalConf() const;
    // This session is the first party of its local conference.
    bool IsFirstSubInConf() const;

    bool BeMulticastPage() const;
    bool BePageOut() const;
    // A received page's priority (its record's call id); 0 without record.
    int GetMulticastPriority() const;
    bool BeHaveThisCallID(int callId) const;
    // Stops a talk that holding kept in the voice engine.
    void StopHoldButUnstopSession();
    void SetAutoRedialCallOut(bool autoRedial) { m_bAutoRedialCallOut = autoRedial; }

private:
    CBaseRoutine* m_pRoutine = nullptr;
    CSingleSession* m_pSponsorSession[2] = {nullptr, nullptr};
    bool m_bAutoRedialCallOut = false;
};
