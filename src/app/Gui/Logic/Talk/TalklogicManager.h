#pragma once
// The entry of the call logic: it registers the call logic's message handlers with the
// message-handler registry and turns every message from the SIP program, the device side, the
// network monitor, provisioning and call park, every timer expiry and every user action into calls
// on the session manager and the sessions; it runs the network-loss and delayed-redraw timers,
// redraws the talk window, drives the call lamps and finds callers' names. Main thread only.
#include <list>
#include <string>

#include "CallInfo.h"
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
    // first message. Uninit removes the same handlers and unloads the dial rules.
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
    // Places a call to a programmable key's number; whether one was placed.
    bool CallOutByDsskey(CDssKeyBindSession* key, bool skipCheck);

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
