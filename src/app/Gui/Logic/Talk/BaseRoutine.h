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
    // Deletes the call record.
    virtual void DestroyCallInfo();
    virtual SESSION_STATE GetHostSessionState() = 0;
    virtual bool BeAllowTransferTo();
    virtual bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) = 0;
    virtual bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) = 0;
    virtual bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) = 0;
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
    // Stops the media of the call (holdOnly: holds the voice engine's talk instead).
    void StopTalk(CCallInfo* callInfo, bool holdOnly);
    // Releases the call's media before its session is deleted: the network set-up, then a talk
    // that runs.
    void StopTalkBeforeDelete();

protected:
    // Stops every timer of the routine (those of the derived classes too, which extend it).
    virtual void CancelAllTimers();

    CSingleSession* m_pCallSession = nullptr;
    CCallInfo* m_pCallInfo = nullptr;
    ROUTINE_STATE m_eRoutineState = ROUTINE_UNKNOWN;
    int m_iInvalidBLATimer = -1;
};
