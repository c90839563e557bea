#pragma once
// The call state of one call (a routine): the abstract base of the fifteen routine classes. A
// routine belongs to one single session for one state of its call; it holds the call record, which
// passes from routine to routine, and is retired through deferred deletion. Main thread only.
//
// The bool& of the event operations is the redraw flag: the caller presets it to true, the handler
// clears it when the talk window need not be redrawn.
#include <string>

#include "DeleteManager.h"
#include "TalkTypes.h"
#include "orv_msg.h"

class CAccount;
class CCallInfo;
class CDssKey;
class CDssKeyBindSession;
class CSingleSession;
struct DataUI2Logic;
struct VOICE_PARAM;
struct sipua_user_info_t;

class CBaseRoutine : public CBaseDeleteLater {
public:
    CBaseRoutine() = default;
    // Stops the routine's timers.
    ~CBaseRoutine() override;
    CBaseRoutine(const CBaseRoutine&) = delete;
    CBaseRoutine& operator=(const CBaseRoutine&) = delete;

    // With the data pointer of the state change, once session and record are set.
    virtual void AfterRoutineCreate(void* data) = 0;
    // True when the session replaces the routine, false when the session goes.
    virtual void BeforeRoutineDestroy(bool replaced);
    virtual void BeforeExit();
    // Hangs the call up through its account (with an account and a call id).
    virtual void EndCall();
    virtual void OnFocusEvent(bool focused) = 0;
    virtual bool OnTimer(TIMER_ID id, bool& refresh) = 0;
    virtual bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) = 0;
    virtual void RefreshRoutine();
    virtual bool OnActionEvent(DataUI2Logic* action, bool& refresh) = 0;
    virtual bool ProcessBeforeCallOut(const std::string& number, CAccount* account) = 0;
    // The talk screens' data: the call record.
    virtual void* GetDataToUI();
    virtual bool CanBeSetAsNoFocused();
    virtual bool DialByCurrentRoutine(const std::string& number, const std::string& name, int account);
    // Releases the shared line the call holds (unless the server does) and deletes the call record.
    virtual void DestroyCallInfo();
    virtual SESSION_STATE GetHostSessionState() = 0;
    virtual bool BeAllowTransferTo();
    virtual bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) = 0;
    virtual bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) = 0;
    virtual bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) = 0;
    // An exit key ends the session; in call-centre mode the speaker key moves to the headset.
    // Clears the redraw flag and answers false unless the session ended.
    virtual bool ProcessChannelKey(int key, bool& refresh);
    virtual bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn);

    void SetSession(CSingleSession* session) { m_pCallSession = session; }
    // Also stores the routine's state in the record.
    void SetCallInfo(CCallInfo* callInfo);
    CCallInfo* GetCallInfo() const { return m_pCallInfo; }
    ROUTINE_STATE GetRoutineState() const { return m_eRoutineState; }
    // The record's account, null without record.
    CAccount* GetBindAccount() const;
    bool BeHaveThisCallID(int callId) const;
    // Copies the SIP program's party record into the record's remote party; false when either is
    // null.
    bool ReplaceRemoteInfo(CCallInfo* callInfo, const sipua_user_info_t* party);
    // Stops the routine's timers and hands it to deferred deletion.
    void Delete();

    // ---- Call operations (BaseRoutineCall.cpp) ----
    // Starts (or resumes) the media of the call: the other sessions are held, the media record goes
    // to the voice channel, and the calls still dialled or ringing out are ended.
    void StartTalk(CCallInfo* callInfo);
    // Takes the media record carried as the message's extra data, then StartTalk; nothing without
    // record or without a whole media record (false then).
    bool StartTalkBySIPMsgParam(ORV_MsgQueueHelper::msgObject& msg, CCallInfo* callInfo);
    // Stops the media of the call; with holdOnly a lone call (not a page) is only held in the voice
    // engine and keeps its media.
    void StopTalk(CCallInfo* callInfo, bool holdOnly);
    // Stops the paging audio and the media of a call id.
    void StopTalk(int callId);
    // Releases the call's media before its session is deleted: the network set-up, then a talk
    // that runs.
    void StopTalkBeforeDelete();
    // PHONE_MSG_CALL_RINGBACK: the local ringback tone (lParam 0, queued 2) or the early media.
    void ProcessRingbackSIPMsg(ORV_MsgQueueHelper::msgObject& msg);
    // After the end of a call: the finished screen, an auto-redial or the session's exit.
    void ProcessAfterCallFinished(void* data, bool allowRedial, bool busy, bool endCall);
    // The far end transfers the call: a new session for the call to the target (lParam its call
    // id, extra data its party) grouped with this one; false when the session limit refuses it.
    bool BeTransferred(ORV_MsgQueueHelper::msgObject& msg);
    // Sends one DTMF digit as the account and the call want it (the flag is not used).
    void SendDTMF(int key, bool unused);
    // Sends the digits of the text one by one, pausing after each (the main thread sleeps); other
    // characters are logged and skipped.
    void SendDTMF(const std::string& digits, bool unused);
    // The shared-line check: a 1 ms timer, after which (or on the SIP program's refusal) the call
    // shows "Share line unavailable".
    void SetInvalidBLATimer();
    void CancelInvalidBLATimer();
    void ShowInvalidBLA();

protected:
    // Stops every timer of the routine (those of the derived classes too, which extend it).
    virtual void CancelAllTimers();

    // The media record carried as the message's extra data, its texts terminated and nothing after
    // their ends; false when the extra data does not hold a whole record.
    static bool ReadVoiceParam(const ORV_MsgQueueHelper::msgObject& msg, VOICE_PARAM& param);
    // The offered media equal the call's running media once prepared as the call's are (the phone's
    // own video windows and door-phone directions).
    static bool IsRunningMedia(CCallInfo& callInfo, const VOICE_PARAM& offered);
    // The party record carried as the message's extra data, read within the extra data's size
    // (the rest zeroed); false without extra data.
    static bool ReadParty(const ORV_MsgQueueHelper::msgObject& msg, sipua_user_info_t& party);

    CSingleSession* m_pCallSession = nullptr;
    CCallInfo* m_pCallInfo = nullptr;
    ROUTINE_STATE m_eRoutineState = ROUTINE_UNKNOWN;
    int m_iInvalidBLATimer = -1;
};
