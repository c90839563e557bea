#pragma once
// The entry of the call logic: it registers the call logic's message handlers with the
// message-handler registry and turns every message from the SIP program, the device side, the
// network monitor, provisioning and call park, every timer expiry and every user action into calls
// on the session manager and the sessions; it runs the network-loss and delayed-redraw timers,
// redraws the talk window, drives the call lamps and finds callers' names. Main thread only.
#include <list>
#include <string>

#include "CallInfo.h"
#include "CallOutParam.h"
#include "TalkData.h"
#include "TalkTypes.h"
#include "VoiceChannelInterface.h"
#include "orv_msg.h"

class CAccount;
class CBaseSession;
class CCallInfo;
class CDialRoutine;
class CDssKeyBindSession;
class CSingleSession;

namespace NS_TA {
struct LDAPITEMINFO;
}

// Sent synchronously by the lamps: wParam 1 while some session rings, else 0.
constexpr MSGID TALK_LIGHT_RINGING = 0xA4A;
// Sent synchronously when the talk lamp changes: wParam 1 on, 0 off.
constexpr MSGID TALK_LIGHT_TALKING = 0xA4B;
// The phone messages of the device side and the web pages.
constexpr MSGID PHONE_MSG_DEVICE_FIRST = 0x30000;
constexpr MSGID PHONE_MSG_DEVICE_LAST = 0x3002A;
// The web pages hang the focused call up.
constexpr MSGID PHONE_MSG_HANG_UP = 0x30011;
// To the provisioning thread "autoServer": start provisioning (the parameters of the trigger).
constexpr MSGID AP_MSG_START = 0xB0001;

// One pending directory look-up of a caller's name.
struct LDAPSearchInfo {
    int iSessionID = -1;
    int iSearchType = 0;
    std::string strNumber;
};

class CTalklogicManager {
public:
    static CTalklogicManager* GetInstance();

    // Registers the handlers (in a fixed order) and starts the session manager, the dial rules,
    // the provisioning-code parser and multicast paging; once, on the main thread, before the
    // first message. Uninit removes the same handlers, unloads the dial rules and deletes the
    // objects still waiting for their deferred deletion.
    void Init();
    void Uninit();

    // ---- Messages; each returns whether it was handled ----
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg);
    bool OnTimer(TIMER_ID id);
    bool OnCableMSG(ORV_MsgQueueHelper::msgObject& msg);
    bool OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);
    bool OnUpdateMsg(ORV_MsgQueueHelper::msgObject& msg);
    // CALLPARK_NOTIFY and CALLPARK_RESULT; always true.
    bool ProcessCallParkNotifyMsg(ORV_MsgQueueHelper::msgObject& msg);
    // A new park notice session: 1, 0 without the park record, 404 for an unknown account, the
    // "NormalRefuseCode" when no session is admitted.
    int EnterCallParkNotify(ORV_MsgQueueHelper::msgObject& msg);
    bool ProcessClickToDial(unsigned int wParam, int lParam, bool& refresh);
    // The admission of a new incoming call: the reply to PHONE_MSG_CALL_INCOME (the SIP status to
    // send, 0 after a busy forward, 1 when admitted, -1 without caller record); an admitted call is
    // replied 1 before its ringing session starts.
    int ProcessIncomingCall(ORV_MsgQueueHelper::msgObject& msg);
    // The reply to PHONE_MSG_MAKE_CALL.
    int ProcessMakeCallMessage(ORV_MsgQueueHelper::msgObject& msg);

    // ---- User actions and redraw ----
    // A talk-screen action for the session; true only when a key action asked not to pass the key
    // on.
    bool ProcessAction(int sessionId, DataUI2Logic* action);
    // A programmable key's action on the session; the session's answer.
    bool ProcessDsskeyAction(CBaseSession* session, TALK_ACTION_TYPE action, unsigned int wParam, int lParam,
                             void* extra);
    // Redraws the talk window with the focused session (nothing while a delayed redraw waits).
    void UpdateWnd(UPDATE_REASON reason = 0);
    // Holds redraws back for ms; the timer's expiry redraws once.
    void DelayUpdateUI(unsigned int ms);
    bool IsDelayUpdate() const { return m_iDelayUpdateTimer != -1; }
    // The focused session's record for the talk screens: false without one; true and untouched
    // when it is hidden.
    bool GetDataToUI(DataLogic2UI& data);
    bool GetDataByAccountBlaIndex(int accountId, int index, DataLogic2UI& data);
    // An error notice with the code on the talk screens.
    void ShowInfo(int code);
    // The talk and ringing lamps (the session: only when it is the focused one).
    void SetLight(CBaseSession* session);
    // Closes the other modules' screens back to the idle screen.
    void ExitOtherModule();

    // ---- The session manager's answers ----
    int GetAmountOfSession();
    int GetFocusedSessionIndex();
    std::list<DataLogic2UI>* GetSessionData(int start, int count);
    bool IsMaxSessionNum();

    // ---- The focused session ----
    // Its dialling routine (derived ones included); null otherwise.
    CDialRoutine* GetDialRoutineFromCurrentSession();
    bool BeDialRoutine() { return GetDialRoutineFromCurrentSession() != nullptr; }
    bool SetNumberToCurrentSession(const std::string& number);
    void PlayNewMailTone(TONE_TYPE tone);
    bool DialByCurrentSession(const std::string& number, const std::string& name, int accountId);
    bool ProcessBeforeCallOut(const std::string& number, CAccount* account);
    // Ends the auto-redial sessions and the redial series.
    void StopAutoRedial();
    // An answer abandons the other top-level calls still being dialled or ringing out.
    void ProcessBeforeAnswerCall(CSingleSession* session);
    // Applies the account's forward rule of the kind (1 always, 2 busy) to an incoming call; whether
    // it asked the SIP program to forward it.
    bool ProcessCallForward(CAccount* account, int callId, int forwardType);
    // Do-not-disturb refuses the account's incoming calls (not while the server keeps it).
    bool RefuseCallByDNDOn(CAccount* account);
    // Incoming intercom calls are refused ("IntercomAllowance" 0).
    bool IsRefuseIntercomCall();
    // The shared line refuses the call: only without account.
    bool IsRefuseBLACall(CAccount* account);
    // Writes a call that never rang (type 3 missed or 4 forwarded by the rule of forwardType): the
    // missed-call action URL, the call-return keys and the call-history entry.
    void SaveNoTalkingCallLog(CAccount* account, const sipua_ext_user_info_t* caller, CALL_TYPE type, int callId,
                              int forwardType);

    // ---- Placing calls ----
    // The account a new call uses: the usable account of the id, else the account whose server is
    // strServer, else the usable account, the first with a server, the direct-IP account; or null.
    CAccount* GetUsableAccount(int iAccountID, const std::string& strServer);
    // The account is usable, or has a server while direct-IP calls are allowed.
    bool IsAccountEnableToCallout(CAccount* account);
    // Applies the dial plan's replace rules, else the area code, unless it is an emergency number.
    void GetReplaceNumber(std::string& number, int iAccountID);
    // Fixes the record's account and turns the dialled strTarget into the SIP target; fills the
    // call id, the call type and the remote party. False for a target that cannot be sent.
    bool FormatAccountAndNumber(CCallInfo* callInfo, std::string& strTarget, const char* name, bool bApplyDialRules);
    // Asks the record's account to send the call with the options (param may be null); on
    // failure strError holds the text of the finished screen.
    bool CallOut(CCallInfo* callInfo, const char* number, const char* name, std::string& strError,
                 CallOut_Param* param);
    // Sends the call and puts the session into its next state: bridged-line connecting (a shared
    // line to seize first, with bSeizeLine), connecting, or finished with the reason.
    void ProcessCallOut(CSingleSession* session, CCallInfo* callInfo, const char* number, const std::string& name,
                        CallOut_Param* param, bool bSeizeLine);

    // The entry points of new calls; each leaves the new session focused and answers false when
    // the session manager refuses one more session.
    // A call to the number (shown with the name) on the account (-1: the manager chooses).
    bool EnterCallOut(const std::string& number, const std::string& name, int iAccountID, bool bJoinConf,
                      CallOut_Param* param);
    // Dialling screens: on the account of the id; pre-filled with the number for the call-out kind;
    // from a programmable key.
    bool EnterDialUI(int iAccountID);
    bool EnterDialUI(const std::string& number, int iAccountID, TALK_CALLOUT_TYPE type);
    bool EnterDialUI(CDssKeyBindSession* key, const std::string& number);
    // The pre-dial screen opened by the key; whether it was entered (not finished at once).
    bool EnterPredialUI(int key, int iAccountID);
    // Retrieves the park of the code at once, or opens the screen that asks for one.
    bool EnterRetrieveParkUI(const ORV_StringHelper::chReferenceStringT<char>& code, int iAccountID);
    // Places a call to a programmable key's number with the key's options.
    bool CallOutByDsskey(CDssKeyBindSession* key, bool skipCheck);
    // The key's call, or a dialling screen for a key without number.
    bool DialByDsskey(CDssKeyBindSession* key, bool skipCheck);
    // A call on the appearance of a shared line.
    bool CallOutBySCALine(int iAccountID, int iIndex);

    // ---- Network, mute, intercom ----
    bool IsNetworkAvailable() const { return m_bNetworkAvailable; }
    bool GetMuteStatus() const { return m_bMuteStatus; }
    void SetMuteStatus(bool mute) { m_bMuteStatus = mute; }
    bool GetCallInIntercom() const { return m_bCallInIntercom; }
    void SetCallInIntercom(bool intercom) { m_bCallInIntercom = intercom; }
    // The network-loss timer: 5 s after the cable went, every session ends.
    void SetExistAllSessionTimer();
    void CancelExistAllSessionTimer();

    // ---- Callers' names ----
    // The contacts' name of the number (the remote and network books too, when asked and set).
    std::string GetNameFromContact(const char* number, bool searchRemote);
    // Starts the LDAP look-up of the session's remote party (with "LDAPSwitch" 1).
    bool SearchFromLDAP(CSingleSession* session);
    // Takes the first found name that differs from the record's remote display name.
    bool ProcessLdap(LDAPSearchInfo* info, CCallInfo* callInfo, std::list<NS_TA::LDAPITEMINFO>* items);

private:
    CTalklogicManager() = default;
    CTalklogicManager(const CTalklogicManager&) = delete;
    CTalklogicManager& operator=(const CTalklogicManager&) = delete;

    // The handlers of the SIP program's messages that OnSIPMsg does not pass to a session.
    bool OnMakeCall(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    bool OnCallIncome(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    bool OnNewVoiceMessage(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    bool OnInstanceMessage(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    bool OnBLASeizeLine(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    bool OnCallControlCmd(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    bool OnCallInformationUpdate(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    // Click to dial, else the session of the call id.
    bool OnSessionSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);

    // The first steps of an entry point: a listed new session and its record on the account; null
    // when the session manager refused the session (no record is made then).
    CSingleSession* NewCallSession(CAccount* account, CCallInfo*& callInfo);
    // Enters the first state, unless checked and the account may not place calls or the network is
    // down (the finished state with the reason); whether the first state was entered.
    bool EnterFirstState(CSingleSession* session, CCallInfo* callInfo, ROUTINE_STATE state, void* data, bool check);

    using SIPHandler = bool (CTalklogicManager::*)(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    struct SIPRoute {
        MSGID id;
        SIPHandler handler;
    };
    static const SIPRoute kSIPRoutes[];

    bool m_bMuteStatus = false;
    int m_iNetworkLossTimer = -1;
    bool m_bCallInIntercom = false;
    bool m_bNetworkAvailable = true;
    int m_iDelayUpdateTimer = -1;
};

// The registry's handlers of the call logic (nonzero when handled).
int talk_ProcessSIPMsg(ORV_MsgQueueHelper::msgObject& msg);
int talk_ProcessTimer(ORV_MsgQueueHelper::msgObject& msg);
// Replies 1 when no visible session exists, else 0, and returns the same.
int talk_GetWorkStatus(ORV_MsgQueueHelper::msgObject& msg);
int talk_ProcessCableMSG(ORV_MsgQueueHelper::msgObject& msg);
int talk_ConfigChangeMSG(ORV_MsgQueueHelper::msgObject& msg);
int talk_ProcessUpdateMsg(ORV_MsgQueueHelper::msgObject& msg);
int talk_ProcessPhoneMsg(ORV_MsgQueueHelper::msgObject& msg);
// Logs a SIP program's message by name, or warns of an unknown one.
void PrintSIPMessage(ORV_MsgQueueHelper::msgObject& msg);

// The start and stop of the call logic that the talk screens find at run time (uistub_talk.h).
extern "C" void uistub_talk_logic_init(void);
extern "C" void uistub_talk_logic_uninit(void);
