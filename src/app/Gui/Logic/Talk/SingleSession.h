#pragma once
// One call as the user sees it: it owns the call's current routine, switches it from state to
// state, passes events to it and keeps the transfer and conference links to other single
// sessions. Main thread only.
//
// Until the single session is built in full, its end writes no call history (BeforeDelSession is
// the base's), and muting, far mute, recording and restarting the talk answer false or do nothing.
#include "BaseSession.h"

class CBaseRoutine;

class CSingleSession : public CBaseSession {
public:
    CSingleSession() = default;
    // Retires the routine, which deletes the call record.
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
    bool SetRecord(int, DssKey_Type) override { return false; }
    bool ProcessURLRecord(int, bool, const char*) override { return false; }
    bool SetMute(int, bool) override { return false; }
    SESSION_STATE GetSessionState() override;
    bool ControlSessionVideo(bool) override { return false; }
    bool ProcessChannelKey(int key, bool& refresh) override;
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;
    bool IsAllowPlayRingTone() override;
    bool IsAllowAddToConf() override;
    bool FarMute(int, bool) override { return false; }

    // Replaces the routine by a new one of the state with the record and the data pointer (the
    // first routine, with bindKey, also binds a key of the record's account). False for a state
    // without routine, which leaves the session without one.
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
    bool InTransfer() const;
    bool InPreConf() const;

    bool BeMulticastPage() const;
    bool BePageOut() const;
    bool BeHaveThisCallID(int callId) const;
    // Stops a talk that holding kept in the voice engine.
    void StopHoldButUnstopSession();
    void SetAutoRedialCallOut(bool autoRedial) { m_bAutoRedialCallOut = autoRedial; }

private:
    CBaseRoutine* m_pRoutine = nullptr;
    CSingleSession* m_pSponsorSession[2] = {nullptr, nullptr};
    bool m_bAutoRedialCallOut = false;
};
