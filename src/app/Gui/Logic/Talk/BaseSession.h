#pragma once
// A call as the talk screens show it (a session): the abstract base of the single session, the
// local conference and the being-transferred session. Each session has an id of its own among the
// live sessions; it may be grouped under a host session (a conference or a transfer), which hides
// it. Main thread only.
//
// The bool& of the event operations is the redraw flag (see BaseRoutine.h).
#include <string>

#include "DssKeyInterface.h"
#include "ORVLib/_chBaseClass.h"
#include "TalkTypes.h"
#include "orv_msg.h"

class CAccount;
class CCallInfo;
struct DataLogic2UI;
struct DataUI2Logic;

class CBaseSession {
public:
    // Takes the next free session id.
    CBaseSession();
    // Removes the session's key bindings.
    virtual ~CBaseSession();
    CBaseSession(const CBaseSession&) = delete;
    CBaseSession& operator=(const CBaseSession&) = delete;

    virtual void OnFocusEvent(bool focused);
    virtual bool OnActionEvent(DataUI2Logic* action, bool& refresh) = 0;
    virtual void* GetDataToUI() = 0;
    // Ends the session (towards the network with endCall) and deletes it through the session
    // manager; with restoreIdle the idle channel returns when no session remains.
    virtual void ExitSession(bool endCall, bool restoreIdle) = 0;
    virtual void RefreshSession();
    virtual bool OnTimer(TIMER_ID id, bool& refresh) = 0;
    virtual bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) = 0;
    // This session or a sub-session that carries the call id, or null.
    virtual CBaseSession* GetSessionByCallID(int callId) = 0;
    virtual void OnSubSessionExit(CBaseSession* sub) = 0;
    // Passes the notice on to the host session.
    virtual void OnSubSessionChanged(CBaseSession* sub);
    // The record that stands for the session as one party.
    virtual CCallInfo* GetCallInfoAsSub() = 0;
    virtual bool CanBeSetAsNoFocused();
    // Tells the host the session leaves, then destroys its talk screen.
    virtual void BeforeDelSession();
    virtual void HoldSession(bool hold, HOLD_TYPE type, bool inConf) = 0;
    virtual bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) = 0;
    virtual bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) = 0;
    virtual bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) = 0;
    virtual bool DialByCurrentSession(const std::string& number, const std::string& name, int account);
    virtual bool ProcessBeforeCallOut(const std::string& number, CAccount* account) = 0;
    virtual bool BeAllowTransferTo();
    virtual bool IsTalkSession() = 0;
    virtual bool IsInTalking() = 0;
    virtual bool IsInHold() = 0;
    virtual bool IsInHeld() = 0;
    virtual bool SetRecord(int keyIndex, DssKey_Type type) = 0;
    virtual bool ProcessURLRecord(int request, bool success, const char* text) = 0;
    virtual bool SetMute(int mute, bool force) = 0;
    virtual void ReStartTalk();
    virtual void ResetRecordStatus();
    virtual SESSION_STATE GetSessionState();
    virtual bool ReseizeVideo(ORV_BaseHelper::chRect remote, ORV_BaseHelper::chRect local);
    virtual bool ControlSessionVideo(bool on) = 0;
    virtual bool ProcessChannelKey(int key, bool& refresh) = 0;
    virtual bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) = 0;
    virtual bool IsAllowPlayRingTone() = 0;
    virtual bool IsAllowSubsessionEstablishTalk();
    virtual bool IsAllowAddToConf() = 0;
    virtual bool FarMute(int callId, bool mute) = 0;

    int GetSessionID() const { return m_iSessionID; }
    int GetLastSessionID() const { return m_iLastSessionID; }
    CBaseSession* GetHostSession() const { return m_pHostSession; }
    bool IsHide() const { return m_bHide; }
    const std::string& GetDlgName() const { return m_strDlgName; }
    // Keeps the id of `session`; null leaves it.
    void SetLastSessionID(CBaseSession* session);
    // Hides the session exactly while it has a host.
    void SetHostSession(CBaseSession* host);
    // A real change makes the key binding re-evaluate the session.
    void SetHide(bool hide);
    bool IsAllowToSetAsFocused() const;
    // The last host up the chain; null without host.
    CBaseSession* GetTopestHostSession() const;
    bool IsFocusedSession() const;
    bool IsTopestHostSessionFocused() const;
    bool IsThisOrTopestHostSesssionFocused() const;
    // A single session whose routine is a dial (connecting, ringing) routine, derived ones included.
    bool IsDialSession() const;
    bool IsConnectSession() const;
    bool IsRingingSession() const;
    // With exactly two sessions in the list, the other one; else null.
    CBaseSession* GetAnotherSession() const;
    // Tells the talk screens about a new dialog (unless none was shown) and keeps its name.
    void ChangeUI(const char* dialogName);
    // The talk time the screen shows, "00:00:00" when it shows none; in seconds.
    std::string GetTalkDuration() const;
    int GetTalkDurationSec() const;
    void SetDataLogicToUI(DataLogic2UI& data);
    // Answers (true) or refuses the first ringing call of the list; false without one.
    bool ProcessIncomingCall(bool answer);
    // The answer of a URL-record request (wParam: success, lParam: the request).
    bool OnURLRecrdMsg(ORV_MsgQueueHelper::msgObject& msg);

    // The next session id: 1 to 300, then 0, 1, ...; ids of live sessions are skipped.
    static int MyGetSessionID();
    static void MyResetSessionID();

protected:
    int m_iSessionID;
    std::string m_strDlgName;
    bool m_bFocused = false;
    bool m_bHide = false;
    CBaseSession* m_pHostSession = nullptr;
    int m_iLastSessionID = -1;
    SESSION_STATE m_iSessionState = SESSION_NONE;

private:
    static int m_iIncreasedID;
};
