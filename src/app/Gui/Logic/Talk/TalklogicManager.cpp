// The talk-logic manager: handler registration, message dispatch, timers, redraw, lamps and
// callers' names (see TalklogicManager.h).
#include "TalklogicManager.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "Account.h"
#include "AccountInterface.h"
#include "AccountManager.h"
#include "AutoRedialManager.h"
#include "AutoRedialRoutine.h"
#include "CallCenterInterface.h"
#include "CallInfo.h"
#include "CallParkInterface.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "ConnectingRoutine.h"
#include "DeleteManager.h"
#include "DialRoutine.h"
#include "DialRuleController.h"
#include "LeftCalls.h"
#include "DirectoryInterface.h"
#include "DsskeyBindManager.h"
#include "FinishedRoutine.h"
#include "HelperLDAPInTalk.h"
#include "LdapAction.h"
#include "MulticastPage.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkInterface.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "dirscout.h"
#include "glowctl.h"
#include "knobstore.h"
#include "lockgate.h"
#include "orv_trace.h"
#include "orvmsghandler.h"
#include "orvmsghandler_extra.h"
#include "uistub_talk.h"
#include "uistub_window.h"

using ORV_MsgQueueHelper::msgObject;

namespace {

// The last id of the SIP program's messages to the call logic.
constexpr MSGID kLastSIPMessage = PHONE_MSG_LINE_INFO_UPDATE;
// The ids PrintSIPMessage names: 0xA0001 to 0xA0028, by id.
constexpr const char* kSIPMessageNames[] = {
    "PHONE_MSG_REPORT_LINE_STATE",
    "PHONE_MSG_MAKE_CALL",
    "PHONE_MSG_CALL_ESTABLISHED_PREVIEW",
    "PHONE_MSG_CALL_TRYING",
    "PHONE_MSG_CALL_RINGBACK",
    "PHONE_MSG_CALL_ESTABLISHED",
    "PHONE_MSG_CALL_SESSION_PROGRESS",
    "PHONE_MSG_CALL_REMOTE_HOLD",
    "PHONE_MSG_CALL_FAIL",
    "PHONE_MSG_CALL_FORWARDED",
    "PHONE_MSG_CALL_BE_TRANSFERED",
    "PHONE_MSG_CALL_REPLACED",
    "PHONE_MSG_CALL_INCOME",
    "PHONE_MSG_CALL_FINISHED",
    "PHONE_MSG_NEW_VOICE_MESSAGE",
    "PHONE_MSG_INSTANCE_MESSAGE",
    "PHONE_MSG_INCOME_RINGTYPE_MESSAGE",
    "PHONE_MSG_BLF_STATUS_UPDATE",
    "PHONE_MSG_SMS_RESULT",
    "PHONE_MSG_COLOR_PICTURE",
    "PHONE_MSG_CALLEE_ID",
    "PHONE_MSG_IP_TV",
    "PHONE_MSG_CLICK_TO_DIAL",
    "PHONE_MSG_VIDEO_REQUEST",
    "PHONE_MSG_VIDEO_RESPONSE",
    "PHONE_MSG_I_FRAME_SYNC_REQUEST",
    "PHONE_MSG_GET_PAVOSN",
    "PHONE_MSG_BLA_SEIZE_LINE",
    "PHONE_MSG_TRANSFER_RESULT",
    "PHONE_MSG_BLA_STATUS_UPDATE",
    "PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT",
    "PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE",
    "PHONE_MSG_XML_SIP_NOTIFY",
    "PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT",
    "PHONE_MSG_FEATURE_KEY_STATUS_UPDATE",
    "PHONE_MSG_BLF_LIST_UPDATE",
    "PHONE_MSG_CALL_CONFERENCE_STATUS",
    "PHONE_MSG_ACD_STATUS_UPDATE",
    "PHONE_MSG_VOICE_MAIL_CALL",
    "PHONE_MSG_PBXNSIP_BUTTON_MESSAGE",
};
// A name's place in the table is its id less the first id, so 0xA0001 takes entry 0 and 0xA0028
// entry 39.
constexpr MSGID kFirstNamedSIPMessage = PHONE_MSG_REPORT_LINE_STATE;
constexpr MSGID kLastNamedSIPMessage = kFirstNamedSIPMessage + sizeof kSIPMessageNames / sizeof kSIPMessageNames[0] - 1;
// Adding or dropping a name without matching ids stops the build. The order of the names is not
// checked and has to be kept by hand.
static_assert(kLastNamedSIPMessage == 0xA0028, "the names run from 0xA0001 to 0xA0028");

constexpr char kTraceSource[] = "TalklogicManager";

// Messages of the SIP program's range that other libraries take (the accounts: the server an
// account moved to); the call logic passes them by.
constexpr MSGID kOthersSIPMessages[] = {PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER};

// Asked before anything else in OnSIPMsg, so such a message is neither logged nor shown to the
// left calls.
bool IsOthersSIPMessage(MSGID id) {
    return std::find(std::begin(kOthersSIPMessages), std::end(kOthersSIPMessages), id) != std::end(kOthersSIPMessages);
}

// The registry entries of the call logic, in registration order.
struct Registration {
    // Both ends belong to the range; a single message has the same id in both.
    MSGID first;
    MSGID last;
    OrvMsgHandleFunc handler;
};
// Init and Uninit walk this same table, so whatever is registered is also unregistered with the
// same range and handler.
const Registration kRegistrations[] = {
    {TM_TIMER, TM_TIMER, talk_ProcessTimer},
    {PHONE_MSG_FIRST, kLastSIPMessage, talk_ProcessSIPMsg},
    {PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, talk_GetWorkStatus},
    {SYS_MSG_CABLE_DISCONNECTED, SYS_MSG_CABLE_DISCONNECTED, talk_ProcessCableMSG},
    {SYS_MSG_CABLE_CONNECTED, SYS_MSG_CABLE_CONNECTED, talk_ProcessCableMSG},
    {BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, talk_ConfigChangeMSG},
    {BROAD_MSG_UPDATE_CONFIG, BROAD_MSG_UPDATE_CONFIG, talk_ProcessUpdateMsg},
    {CALLPARK_NOTIFY, CALLPARK_NOTIFY, talk_ProcessPhoneMsg},
    {CALLPARK_RESULT, CALLPARK_RESULT, talk_ProcessPhoneMsg},
    {PHONE_MSG_DEVICE_FIRST, PHONE_MSG_DEVICE_LAST, talk_ProcessPhoneMsg},
};

// The user actions the manager handles itself.
constexpr TALK_ACTION_TYPE kActionKey = 1;
constexpr TALK_ACTION_TYPE kActionHangUp = 6;
constexpr TALK_ACTION_TYPE kActionConference = 17;
constexpr TALK_ACTION_TYPE kActionFocus = 20;
// wParam of the hang-up that the web pages ask for.
constexpr unsigned int kHangUpByPhoneMessage = 2;
// The handset keys that call-centre mode keeps from the sessions.
constexpr int kKeyHandsetOnHook = 0x2000080;

// A cable put back within these 5 s leaves the calls alone; see OnCableMSG and OnTimer.
constexpr int kNetworkLossInterval = 5000;
// The talk-lamp states that SetLight reports.
constexpr int kTalkLampOff = 0;
constexpr int kTalkLampOn = 2;
// The state last reported. SetLight compares with it, so that the talk lamp is notified on a
// change only.
int g_talkLamp = kTalkLampOff;
// Lamp events of the lamp control.
constexpr int kLampMute = 3;
constexpr int kLampQueue = 34;
constexpr int kLampQueueWaiting = 35;
constexpr int kACDTypeWithQueueLamp = 2;
constexpr int kQueueStatusWaiting = 2;

// PHONE_MSG_CLICK_TO_DIAL's lParam for a conference.
constexpr int kClickToDialConference = 2;
// PHONE_MSG_CALL_CONTROL_CMD's lParam for a call out.
constexpr int kCallControlCallOut = 1;
// CALLPARK_NOTIFY's lParam of a new park notification.
constexpr int kParkNotifyStart = 1;
constexpr int kUnknownAccount = 404;
// The LDAP look-up's kind that SearchFromLDAP records.
constexpr int kLDAPSearchType = 8;

// Gives null for a null session as well as for one of another class, so callers need a single
// test.
CSingleSession* Single(CBaseSession* session) { return dynamic_cast<CSingleSession*>(session); }

template <class Routine>
Routine* RoutineOf(CBaseSession* session) {
    // Null when the session is not a single one, has no routine, or has a routine of another
    // class.
    CSingleSession* single = Single(session);
    return single != nullptr ? dynamic_cast<Routine*>(single->GetRoutine()) : nullptr;
}

// The ids of the listed sessions, for walks that may delete sessions on the way.
std::vector<int> SessionIds() {
    // An id whose session has been deleted in the meantime is looked up again with GetSession and
    // skipped, where a kept pointer or list iterator would dangle.
    std::vector<int> ids;
    for (CBaseSession* session : CSessionManager::GetInstance()->GetSessionList()) ids.push_back(session->GetSessionID());
    return ids;
}

void NotifyLamp(MSGID id, bool on) { OrvMsgHandler_NotifyApp(true, id, on ? 1 : 0, 0); }

}  // namespace

// Messages with a handler of their own. An id not listed goes to OnSessionSIPMsg, which finds the
// session by the call id in wParam.
const CTalklogicManager::SIPRoute CTalklogicManager::kSIPRoutes[] = {
    {PHONE_MSG_MAKE_CALL, &CTalklogicManager::OnMakeCall},
    {PHONE_MSG_CALL_INCOME, &CTalklogicManager::OnCallIncome},
    {PHONE_MSG_NEW_VOICE_MESSAGE, &CTalklogicManager::OnNewVoiceMessage},
    {PHONE_MSG_INSTANCE_MESSAGE, &CTalklogicManager::OnInstanceMessage},
    {PHONE_MSG_BLA_SEIZE_LINE, &CTalklogicManager::OnBLASeizeLine},
    {PHONE_MSG_CALL_CONTROL_CMD, &CTalklogicManager::OnCallControlCmd},
    {PHONE_MSG_CALL_INFORMATION_UPDATE, &CTalklogicManager::OnCallInformationUpdate},
};

CTalklogicManager* CTalklogicManager::GetInstance() {
    // Created at the first call and kept until the program ends.
    static CTalklogicManager manager;
    return &manager;
}

// ---- Lifetime ----

void CTalklogicManager::Init() {
    for (const Registration& entry : kRegistrations)
        OrvMsgHandler_RegisterMsgHandle(entry.first, entry.last, entry.handler);
    CSessionManager::GetInstance()->Init();
    CDialRuleController::GetControllerInstance()->LoadDialRule(DIAL_RULE_ALL);
    GetParserInstance()->Init();
    CMulticastPage::GetInstance()->InitInfo();
}

void CTalklogicManager::Uninit() {
    // The handlers go first, so no message is dispatched into the call logic while its sessions
    // and dial rules are being taken down.
    for (const Registration& entry : kRegistrations)
        OrvMsgHandler_UnregisterMsgHandle(entry.first, entry.last, entry.handler);
    CSessionManager::GetInstance()->Uninit();
    CLeftCalls::GetInstance()->Clear();
    CDialRuleController::GetControllerInstance()->UnLoadDialRule(DIAL_RULE_ALL);
    // Objects retired just before the stop would wait for a deletion timer that no longer comes.
    CDeleteManager::OnTimer(CDeleteManager::TimerId());
}

extern "C" __attribute__((visibility("default"))) void uistub_talk_logic_init(void) {
    CTalklogicManager::GetInstance()->Init();
}

extern "C" __attribute__((visibility("default"))) void uistub_talk_logic_uninit(void) {
    CTalklogicManager::GetInstance()->Uninit();
}

// ---- The SIP program's messages ----

void PrintSIPMessage(msgObject& msg) {
    // Ids outside the named range are logged by number as a warning; the range check also keeps
    // the table index valid.
    if (msg.message >= kFirstNamedSIPMessage && msg.message <= kLastNamedSIPMessage) {
        TALK_LOG(LOGSINK_NORMAL, "[MSG:SIP==>Talklogic] message=[%s] wParam=[%d] lParam=[%d]\n",
                 kSIPMessageNames[msg.message - kFirstNamedSIPMessage], static_cast<int>(msg.wParam),
                 static_cast<int>(msg.lParam));
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "[TALK] Unknown SIP Message [0x%x]", static_cast<unsigned>(msg.message));
    orvWarningMessage(kTraceSource, text);
}

// Shows the message to the left calls, then picks one handler for it. The return value says
// whether the message was handled, and only a handled message with refresh still set leads to a
// redraw. refresh starts as true, so a handler that wants no redraw has to clear it.
bool CTalklogicManager::OnSIPMsg(msgObject& msg) {
    if (IsOthersSIPMessage(msg.message)) return false;
    bool refresh = true;
    PrintSIPMessage(msg);
    // The left calls see the message whatever becomes of it, since their sessions are gone and the
    // look-up by call id below would not find them.
    CLeftCalls::GetInstance()->OnSIPMsg(msg);
    if (msg.message < PHONE_MSG_FIRST || msg.message > kLastSIPMessage) {
        char text[64];
        std::snprintf(text, sizeof text, "[TALK] not process msg=[0x%x]", static_cast<unsigned>(msg.message));
        orvWarningMessage(kTraceSource, text);
        return false;
    }
    // The default for ids that the route table does not list.
    SIPHandler handler = &CTalklogicManager::OnSessionSIPMsg;
    for (const SIPRoute& route : kSIPRoutes)
        if (route.id == msg.message) handler = route.handler;
    const bool handled = (this->*handler)(msg, refresh);
    if (handled && refresh) UpdateWnd(0);
    return handled;
}

bool CTalklogicManager::OnMakeCall(msgObject& msg, bool&) {
    // When the key guard takes the message, it counts as not handled here and no reply is sent
    // from this method.
    if (keyGuard_ProcessMsg(msg) != 0) return false;
    // A refused request is still answered, with 1, and counts as handled.
    if (!accessCtr_Process(&msg)) {
        msg.ReplyMessage(1);
        return true;
    }
    msg.ReplyMessage(ProcessMakeCallMessage(msg));
    return true;
}

bool CTalklogicManager::OnCallIncome(msgObject& msg, bool& refresh) {
    // The result goes back to the sender as the reply. Only 1 leaves refresh set, so a call that
    // was not taken in causes no redraw.
    const int result = ProcessIncomingCall(msg);
    msg.ReplyMessage(result);
    if (result != 1) refresh = false;
    return true;
}

bool CTalklogicManager::OnNewVoiceMessage(msgObject& msg, bool& refresh) {
    refresh = false;
    // The tone is passed on only for a positive lParam. The false returned below keeps the message
    // marked as not handled.
    if (msg.lParam > 0) PlayNewMailTone(TONE_VOICE_MAIL);
    return false;
}

bool CTalklogicManager::OnInstanceMessage(msgObject&, bool& refresh) {
    refresh = false;
    PlayNewMailTone(TONE_TEXT_MESSAGE);
    return false;
}

bool CTalklogicManager::OnBLASeizeLine(msgObject& msg, bool& refresh) {
    refresh = false;
    // The message is not looked up by call id: each session's routine is offered it in turn until
    // one takes it. The walk goes by id because a routine may end sessions while handling it.
    for (int id : SessionIds()) {
        CSingleSession* single = Single(CSessionManager::GetInstance()->GetSession(id));
        if (single != nullptr && single->GetRoutine() != nullptr && single->GetRoutine()->OnSIPMsg(msg, refresh))
            return true;
    }
    return false;
}

bool CTalklogicManager::OnCallControlCmd(msgObject& msg, bool&) {
    const std::string target = orvx_msg_extra_text(msg);
    // Commands other than a call out, and those without a target, are left unhandled.
    if (msg.lParam != kCallControlCallOut || target.empty()) return false;
    // Only a usable account of this phone places the call the request names.
    const int accountId = static_cast<int>(msg.wParam);
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(accountId);
    if (account == nullptr || !account->IsAccountUsable()) {
        TALK_LOG(LOGSINK_WARNING, "[TALK] call control command for unusable account %d ignored\n", accountId);
        return false;
    }
    // The target serves as both of the first two arguments. The return stays false even when a
    // call is placed, so OnSIPMsg does not redraw for it.
    talkLogic_CallOut(target, target, accountId, nullptr);
    return false;
}

bool CTalklogicManager::OnCallInformationUpdate(msgObject& msg, bool& refresh) {
    if (!CallCenter_IsCallInfoOn()) return false;
    // The information is taken only for a call that is still ringing; for any other state, or an
    // unknown call id, the message stays unhandled.
    CBaseRoutine* routine = CSessionManager::GetInstance()->FindRoutineByCallID(static_cast<int>(msg.wParam));
    auto* ringing = dynamic_cast<CRingingRoutine*>(routine);
    if (ringing == nullptr || routine->GetRoutineState() != ROUTINE_RINGING) return false;
    refresh = true;
    std::string text = orvx_msg_extra_text(msg);
    ringing->SetCallCenterInfo(text);
    ringing->SetShowCallInfo(true);
    ringing->EnterCallInfo();
    return true;
}

bool CTalklogicManager::OnSessionSIPMsg(msgObject& msg, bool& refresh) {
    // Click-to-dial gets the first try. If it declines, the message goes on to the session of its
    // call id like any other.
    if (msg.message == PHONE_MSG_CLICK_TO_DIAL &&
        ProcessClickToDial(static_cast<unsigned int>(msg.wParam), static_cast<int>(msg.lParam), refresh))
        return true;
    CBaseSession* session = CSessionManager::GetInstance()->GetSessionByCallID(static_cast<int>(msg.wParam));
    return session != nullptr && session->OnSIPMsg(msg, refresh);
}

bool CTalklogicManager::ProcessClickToDial(unsigned int wParam, int lParam, bool& refresh) {
    CSessionManager* sessions = CSessionManager::GetInstance();
    // A call id of 0 names no call: the request is to answer the incoming one, and the channel
    // switches to hands-free only if a call was really accepted.
    if (wParam == 0) {
        if (talkLogic_AcceptIncomingCall()) voice_SwitchChannel(CHANNEL_HANDFREE);
        refresh = false;
        return true;
    }
    // Any other value is declined, so that the message reaches the session.
    if (lParam != kClickToDialConference) return false;
    CBaseSession* session = sessions->GetSessionByCallID(static_cast<int>(wParam));
    // A conference needs exactly two listed sessions and a known call id. With one or three
    // sessions nothing is started, yet the message still counts as handled.
    if (sessions->GetSessionListSize(true) == 2 && session != nullptr) {
        DataUI2Logic conference;
        conference.eAction = kActionConference;
        ProcessAction(session->GetSessionID(), &conference);
    }
    return true;
}

// ---- Timers ----

bool CTalklogicManager::OnTimer(TIMER_ID id) {
    // A timer id is the address of its owner's member, so each owner can recognise its own by
    // comparison. The manager's two timers are tried first, then the left calls, the sessions and
    // last the key bindings.
    bool refresh = true;
    bool handled = false;
    if (id == TimerId(m_iNetworkLossTimer)) {
        // Cancelled first, or the timer would fire again every 5 s and end later calls too.
        CancelExistAllSessionTimer();
        CSessionManager::GetInstance()->ExitAllSession(nullptr);
        handled = true;
    } else if (id == TimerId(m_iDelayUpdateTimer)) {
        // Has to be cancelled before the UpdateWnd below, which does nothing while the delay runs.
        CancelTimer(m_iDelayUpdateTimer);
        handled = true;
    } else if (CLeftCalls::GetInstance()->OnTimer(id)) {
        // The left calls have no session on the screen, so their timers return without a redraw.
        return true;
    } else {
        // Walked by id, since a session's timer may end sessions. The walk stops at the first
        // session that takes the timer.
        for (int sessionId : SessionIds()) {
            CBaseSession* session = CSessionManager::GetInstance()->GetSession(sessionId);
            if (session != nullptr && session->OnTimer(id, refresh)) {
                handled = true;
                break;
            }
        }
    }
    // Only a timer that nobody above took goes to the key bindings, and their answer is returned
    // as it is.
    if (!handled) return CDsskeyBindManager::GetInstance()->OnTimer(id);
    if (refresh) UpdateWnd(0);
    return true;
}

void CTalklogicManager::DelayUpdateUI(unsigned int ms) {
    // While this timer runs, UpdateWnd drops its redraws; the expiry makes one redraw with the
    // state of that moment. Calling it with 200 therefore merges all changes of the next 200 ms
    // into one redraw.
    m_iDelayUpdateTimer = static_cast<int>(ms);
    timerSetThreadTimer(TimerId(m_iDelayUpdateTimer), m_iDelayUpdateTimer);
}

// Started when the cable is pulled. If it expires, OnTimer ends all sessions; a cable put back in
// time cancels it.
void CTalklogicManager::SetExistAllSessionTimer() {
    m_iNetworkLossTimer = kNetworkLossInterval;
    SetTimer(m_iNetworkLossTimer);
}

void CTalklogicManager::CancelExistAllSessionTimer() { CancelTimer(m_iNetworkLossTimer); }

// ---- Network, configuration, provisioning ----

bool CTalklogicManager::OnCableMSG(msgObject& msg) {
    // The order of events decides: connecting cancels a countdown that disconnecting has started.
    // Both redraw the screen, other messages are refused without one.
    if (msg.message == SYS_MSG_CABLE_CONNECTED) {
        m_bNetworkAvailable = true;
        CancelExistAllSessionTimer();
    } else if (msg.message == SYS_MSG_CABLE_DISCONNECTED) {
        m_bNetworkAvailable = false;
        SetExistAllSessionTimer();
    } else {
        return false;
    }
    UpdateWnd(0);
    return true;
}

bool CTalklogicManager::OnConfigChange(msgObject& msg) {
    TALK_LOG(LOGSINK_NORMAL, "OnConfigChange wparam[%d] lparam[%d]\n", static_cast<int>(msg.wParam),
             static_cast<int>(msg.lParam));
    // wParam picks the dial rules to load again; the answer of the reload becomes the result.
    return CDialRuleController::GetControllerInstance()->ReloadDialRuleByArea(static_cast<int>(msg.wParam));
}

bool CTalklogicManager::OnUpdateMsg(msgObject& msg) {
    if (msg.message != BROAD_MSG_UPDATE_CONFIG) return false;
    TALK_LOG(LOGSINK_NORMAL, "OnUpdateMsg wparam[%d] lparam[%d]\n", static_cast<int>(msg.wParam),
             static_cast<int>(msg.lParam));
    // The work is left to the autoServer thread, which gets both parameters unchanged; this
    // handler does not wait for it.
    msgPostMsgToThread(msgGetThreadByName("autoServer"), AP_MSG_START, msg.wParam, msg.lParam);
    return true;
}

// ---- Call park ----

bool CTalklogicManager::ProcessCallParkNotifyMsg(msgObject& msg) {
    // wParam has two meanings here: a call id in CALLPARK_RESULT, an account id in
    // CALLPARK_NOTIFY. The flag decides about the redraw only; the method returns true in every
    // case.
    bool handled = false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (msg.message == CALLPARK_RESULT) {
        auto* talk = dynamic_cast<CTalkRoutine*>(sessions->FindRoutineByCallID(static_cast<int>(msg.wParam)));
        if (talk != nullptr) {
            const std::string text = orvx_msg_extra_text(msg);
            // The string passed on refers to the characters of text, so text has to live until
            // ParkFailed returns.
            talk->ParkFailed(ORV_StringHelper::chReferenceStringT<char>(text.c_str()));
            handled = true;
        }
    } else if (msg.lParam == kParkNotifyStart) {
        // Only 1 means that a notification was opened; 0, the unknown-account code and the refusal
        // code cause no redraw.
        handled = EnterCallParkNotify(msg) == 1;
    } else {
        // Any other lParam ends the notification of the account in wParam. Walking the list itself
        // is fine here because the loop leaves right after ExitSession changes it.
        for (CBaseSession* session : sessions->GetSessionList()) {
            CSingleSession* single = Single(session);
            CBaseRoutine* routine = single != nullptr ? single->GetRoutine() : nullptr;
            CAccount* account = routine != nullptr ? routine->GetBindAccount() : nullptr;
            if (routine != nullptr && routine->GetRoutineState() == ROUTINE_PARK_NOTIFY && account != nullptr &&
                account->GetAccountId() == static_cast<int>(msg.wParam)) {
                single->ExitSession(true, true);
                handled = true;
                break;
            }
        }
    }
    if (handled) UpdateWnd(0);
    return true;
}

int CTalklogicManager::EnterCallParkNotify(msgObject& msg) {
    // The park record goes to the park routine as it is: a shorter one counts as none.
    if (msg.GetExtraSize() < static_cast<int>(sizeof(DataParkNotify))) return 0;
    const int accountId = static_cast<int>(msg.wParam);
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(accountId);
    if (account == nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK]TalkLogic: Call income with invalid lineid(%d), Ignor.\n", accountId);
        return kUnknownAccount;
    }
    CSessionManager* sessions = CSessionManager::GetInstance();
    // Finished-call sessions and a pending automatic redial are cleared away before the
    // notification gets its session.
    sessions->ExitSession<CFinishedRoutine>();
    StopAutoRedial();
    auto* callInfo = new CCallInfo;
    callInfo->m_iCallType = CT_PARK_NOTIFY;
    callInfo->m_iStartTime = static_cast<int>(GetCurrentTick());
    // A notification has no call of its own, so the account id stands in as its call id.
    callInfo->m_iCallId = accountId;
    callInfo->m_pAccount = account;
    callInfo->m_bIntercom = false;
    auto* session = new CSingleSession;
    // A refused session has been deleted by the manager, but the record was not handed over yet
    // and must be deleted here.
    if (!sessions->AddSession(session, nullptr)) {
        delete callInfo;
        return configParser_GetConfigInt("NormalRefuseCode");
    }
    TALK_LOG(LOGSINK_NORMAL, "[TALK]TalklogicManager: ROUTINE_PARK_NOTIFY(%d), Ringing.\n", static_cast<int>(msg.lParam));
    // The park record is passed as the routine's extra data. Its size was checked at the top, so
    // the routine can read a whole DataParkNotify.
    session->EnterRoutine(ROUTINE_PARK_NOTIFY, callInfo, const_cast<void*>(msg.GetExtraData()), true);
    m_bCallInIntercom = false;
    // The notification takes the focus only when it is the sole session counted, so it does not
    // pull the user out of a call.
    if (sessions->GetSessionListSize(true) == 1) sessions->SetFocusSession(session);
    ExitOtherModule();
    return 1;
}

// ---- Phone messages ----

int talk_ProcessPhoneMsg(msgObject& msg) {
    TALK_LOG(LOGSINK_NORMAL, "[Talk] Receive phone message[0x%x] wparam[%d] lparam[%d]\n",
             static_cast<unsigned>(msg.message), static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    if (msg.message == CALLPARK_NOTIFY || msg.message == CALLPARK_RESULT)
        return manager->ProcessCallParkNotifyMsg(msg) ? 1 : 0;
    // The other ids of the registered device range end here as not handled.
    if (msg.message != PHONE_MSG_HANG_UP) return 0;
    CBaseSession* focused = CSessionManager::GetInstance()->GetFocusedSession();
    if (focused != nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "On PHONE_MSG_HANG_UP\n");
        DataUI2Logic hangUp;
        hangUp.eAction = kActionHangUp;
        hangUp.wParam = kHangUpByPhoneMessage;
        bool refresh = true;
        // The session may handle the hang-up and still ask for no redraw, hence both tests.
        if (focused->OnActionEvent(&hangUp, refresh) && refresh) manager->UpdateWnd(0);
    }
    // The hang-up counts as handled even when no session has the focus.
    return 1;
}

// ---- User actions ----

bool CTalklogicManager::ProcessAction(int sessionId, DataUI2Logic* action) {
    // The return value is true when the action is used up, that is when passOn was cleared, and
    // not when it was merely handled. Actions other than keys leave passOn set and so return
    // false, apart from the call-centre case below.
    if (action == nullptr) return false;
    bool passOn = true;
    bool redraw = false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (action->eAction == kActionFocus) {
        // For a change of focus the target comes from wParam and the sessionId argument is not
        // looked at.
        const int target = static_cast<int>(action->wParam);
        if (!sessions->IsFocusedSession(target)) {
            const bool switched = sessions->ProcessBeforeSwitchSession();
            // SetFocusSessionByID stands on the left of the || so that it runs even when the step
            // before has already asked for a redraw.
            redraw = sessions->SetFocusSessionByID(target) || switched;
        }
    } else {
        CBaseSession* session = sessions->GetSession(sessionId);
        if (session == nullptr) return false;
        bool handled = false;
        bool refresh = true;
        if (action->eAction == kActionKey) {
            const int key = static_cast<int>(action->wParam);
            // pData is the key's text or null; null is passed on as an empty string.
            const auto* text = static_cast<const std::string*>(action->pData);
            handled = session->ProcessFuncKey(key, text != nullptr ? *text : std::string(), refresh, passOn);
            if (voice_IsChannelKey(key)) {
                // In call-centre mode these two handset keys stop here: the channel handling is
                // skipped, no redraw is made and the key is reported as used up.
                if (voice_IsCallCenterMode() && (key == kKeyHandsetOnHook || key == PHONE_KEY_HANDSET_OFF_HOOK)) return true;
                bool channelRefresh = true;
                // The call stands before the || so that a key already handled as a function key
                // still reaches the channel handling. Either step can ask for the redraw.
                handled = session->ProcessChannelKey(key, channelRefresh) || handled;
                refresh = refresh || channelRefresh;
            }
        } else {
            handled = session->OnActionEvent(action, refresh);
        }
        redraw = handled && refresh;
    }
    if (redraw) UpdateWnd(0);
    return !passOn;
}

// Runs an action that comes from a key on a given session. Unlike ProcessAction it returns whether
// the session handled the action.
bool CTalklogicManager::ProcessDsskeyAction(CBaseSession* session, TALK_ACTION_TYPE action, unsigned int wParam,
                                            int lParam, void* extra) {
    if (session == nullptr) return false;
    DataUI2Logic data;
    data.eAction = action;
    data.wParam = wParam;
    data.lParam = lParam;
    data.pData = extra;
    bool refresh = true;
    const bool handled = session->OnActionEvent(&data, refresh);
    if (handled && refresh) UpdateWnd(0);
    return handled;
}

// ---- Redraw ----

void CTalklogicManager::UpdateWnd(UPDATE_REASON reason) {
    // Nothing is queued for a redraw dropped here; the expiry of the delay draws the then current
    // state.
    if (IsDelayUpdate()) return;
    DataLogic2UI data;
    data.iUpdateReason = reason;
    // The answer is not looked at: without a focused session, or with a hidden one, the window
    // gets data that holds only its defaults and the reason.
    GetDataToUI(data);
    TALK_LOG(LOGSINK_NORMAL, "[CSessionManager::UpdateWnd] SessionID:%d,UIName:%s\n", data.iSessionID,
             data.strDlgName.c_str());
    talkUI_UpdateWnd(data);
}

bool CTalklogicManager::GetDataToUI(DataLogic2UI& data) {
    CBaseSession* focused = CSessionManager::GetInstance()->GetFocusedSession();
    if (focused == nullptr) return false;
    // A hidden session leaves data unfilled, yet the result is true, because a focused session
    // does exist.
    if (!focused->IsHide()) focused->SetDataLogicToUI(data);
    return true;
}

// Reads the session by account and line index, whether or not it has the focus.
bool CTalklogicManager::GetDataByAccountBlaIndex(int accountId, int index, DataLogic2UI& data) {
    CSingleSession* session = CSessionManager::GetInstance()->GetSessionByBLAIndex(accountId, index);
    if (session == nullptr) return false;
    session->SetDataLogicToUI(data);
    return true;
}

void CTalklogicManager::ShowInfo(int code) {
    Error_Info info;
    info.iErrorCode = code;
    talkUI_UpdateErrorInfo(info);
}

void CTalklogicManager::ExitOtherModule() { UIManager_ReturnToIdle(false); }

// ---- Lamps ----

void CTalklogicManager::SetLight(CBaseSession* session) {
    CSessionManager* sessions = CSessionManager::GetInstance();
    CBaseSession* focused = sessions->GetFocusedSession();
    // Changes in a session without the focus do not touch the lamps. A null session asks for the
    // lamps to be set in any case.
    if (session != nullptr && session != focused) return;
    // With the queue lamp in use, the queue's state takes over: the return at its end leaves the
    // talk, ringing and mute lamps as they are.
    if (CallCenter_IsACDOn() && ACD_GetAcdStatus() != 0 && Get_ACDType() == kACDTypeWithQueueLamp &&
        CallCenter_IsEnableQueueStatusLightOn()) {
        if (ACD_GetQueueStatus()->m_eStatus == kQueueStatusWaiting) {
            ledlamp::ledlamp_PostEvent(kLampQueue, false);
            ledlamp::ledlamp_PostEvent(kLampQueueWaiting, true);
        } else {
            ledlamp::ledlamp_PostEvent(kLampQueue, true);
        }
        return;
    }
    const bool ringing = sessions->IsSessionExist<CRingingRoutine>(nullptr, false);
    // The lamp is on for a focused session in any state but ringing, so a call that rings in alone
    // leaves it off.
    const int talkLamp =
        focused != nullptr && focused->GetSessionState() != SESSION_RINGING ? kTalkLampOn : kTalkLampOff;
    // The old state is cancelled before the new one is set. From off to on only the second
    // notification goes out, from on to off only the first, and with no change neither.
    if (talkLamp != g_talkLamp) {
        if (g_talkLamp != kTalkLampOff) {
            TALK_LOG(LOGSINK_NORMAL, "CTalklogicManager::SetLight cancel[%d]\n", g_talkLamp);
            NotifyLamp(TALK_LIGHT_TALKING, false);
        }
        g_talkLamp = talkLamp;
        if (g_talkLamp != kTalkLampOff) {
            TALK_LOG(LOGSINK_NORMAL, "CTalklogicManager::SetLight set[%d]\n", g_talkLamp);
            NotifyLamp(TALK_LIGHT_TALKING, true);
        }
    }
    TALK_LOG(LOGSINK_NORMAL, "CTalklogicManager::SetLight Set CallIn Light [%d]\n", ringing ? 1 : 0);
    // Sent at every call, unlike the talk lamp, and based on any ringing session, not just the
    // focused one.
    NotifyLamp(TALK_LIGHT_RINGING, ringing);
    ledlamp::ledlamp_PostEvent(kLampMute, m_bMuteStatus);
}

// ---- The session manager's answers ----

int CTalklogicManager::GetAmountOfSession() { return CSessionManager::GetInstance()->GetSessionListSize(true); }

int CTalklogicManager::GetFocusedSessionIndex() {
    return CSessionManager::GetInstance()->GetFocusedIndexOfUnhideSession();
}

std::list<DataLogic2UI>* CTalklogicManager::GetSessionData(int start, int count) {
    return CSessionManager::GetInstance()->GetSessionData(start, count);
}

bool CTalklogicManager::IsMaxSessionNum() { return CSessionManager::GetInstance()->IsMaxSessionNum(); }

// ---- The focused session ----

CDialRoutine* CTalklogicManager::GetDialRoutineFromCurrentSession() {
    // Null unless the focused session is in its dialling routine; the two methods below rest on
    // this test.
    return RoutineOf<CDialRoutine>(CSessionManager::GetInstance()->GetFocusedSession());
}

// False means that no number is being dialled in the focused session and nothing was set.
bool CTalklogicManager::SetNumberToCurrentSession(const std::string& number) {
    CDialRoutine* dial = GetDialRoutineFromCurrentSession();
    if (dial == nullptr) return false;
    dial->SetDialedNumber(number);
    return true;
}

void CTalklogicManager::PlayNewMailTone(TONE_TYPE tone) {
    // The tone is handed to the dialling routine, so with no dialling session in focus it is
    // dropped.
    if (CDialRoutine* dial = GetDialRoutineFromCurrentSession()) dial->SetMSGTone(tone);
}

bool CTalklogicManager::DialByCurrentSession(const std::string& number, const std::string& name, int accountId) {
    CBaseSession* focused = CSessionManager::GetInstance()->GetFocusedSession();
    return focused != nullptr && focused->DialByCurrentSession(number, name, accountId);
}

bool CTalklogicManager::ProcessBeforeCallOut(const std::string& number, CAccount* account) {
    if (number.empty()) return false;
    CBaseSession* focused = CSessionManager::GetInstance()->GetFocusedSession();
    // Without a focused session there is nobody to object and the call may go out. Otherwise the
    // session decides; an empty number was refused above.
    return focused == nullptr || focused->ProcessBeforeCallOut(number, account);
}

void CTalklogicManager::StopAutoRedial() {
    // Both halves are needed: the session that shows the redial is ended, and the manager behind
    // it is told to stop.
    CSessionManager::GetInstance()->ExitSession<CAutoRedialRoutine>();
    GetAutoRedialManagerInstance()->StopAutoRedial(true);
}

void CTalklogicManager::ProcessBeforeAnswerCall(CSingleSession* session) {
    CSessionManager* sessions = CSessionManager::GetInstance();
    // Each ending changes the list: the walk starts again until it ends no session.
    for (bool ended = true; ended;) {
        // With a dialling, a connecting and a talking session listed, the first walk ends the
        // dialling one, the second the connecting one, and the third ends none and stops the loop.
        // This relies on an ended session no longer being found with such a routine.
        ended = false;
        for (CBaseSession* listed : sessions->GetSessionList()) {
            CSingleSession* single = Single(listed);
            // The session being answered is spared, and so are sessions that belong to a host
            // session.
            if (single == nullptr || single == session || single->GetHostSession() != nullptr) continue;
            if (RoutineOf<CDialRoutine>(single) != nullptr) {
                // The first argument differs by state: false for a session still dialling, true
                // for one whose call is already connecting.
                single->ExitSession(false, true);
            } else if (RoutineOf<CConnectingRoutine>(single) != nullptr) {
                single->ExitSession(true, true);
            } else {
                continue;
            }
            ended = true;
            break;
        }
    }
}

// ---- Callers' names ----

std::string CTalklogicManager::GetNameFromContact(const char* number, bool searchRemote) {
    // The sources are asked in a fixed order, local contacts, remote ones, then the last
    // directory, and the first non-empty name wins. searchRemote governs only the remote contacts;
    // the last directory depends on its own setting alone. No match gives an empty string.
    if (number == nullptr || *number == '\0') return std::string();
    std::string name = Directory_GetContactNameByNumber(number);
    if (searchRemote && name.empty() && configParser_GetConfigInt("SearchNameFromRemoteSwitch") == 1)
        name = Directory_GetRemoteContactNameByNumber(number);
    if (name.empty() && configParser_GetConfigInt("BSFTActive") == 1) name = Directory_GetBstContactNameByNumber(number);
    return name;
}

bool CTalklogicManager::SearchFromLDAP(CSingleSession* session) {
    TALK_LOG(LOGSINK_NORMAL, "[TALK] Search remote info from ldap.\n");
    // False means that no search was started. True says only that one is under way: the name
    // arrives later through the helper.
    if (session == nullptr) return false;
    CCallInfo* callInfo = session->GetCallInfo();
    if (callInfo == nullptr) {
        TALK_LOG(LOGSINK_WARNING, "[TALK] Error, Invalid CCallInfo pointer !\n");
        return false;
    }
    if (configParser_GetConfigInt("LDAPSwitch") != 1) return false;
    auto* info = new LDAPSearchInfo;
    // The search keeps the session's id, which can still be checked after the session has ended.
    info->iSessionID = session->GetSessionID();
    info->iSearchType = kLDAPSearchType;
    info->strNumber = callInfo->m_tRemoteInfo.strNumber;
    CHelperLDAPInTalk* helper = CHelperLDAPInTalk::GetInstance();
    // Copied before info is handed to the helper, so that info is not read here after that.
    const std::string number = info->strNumber;
    helper->SetSearchCallInfo(callInfo, info);
    Ldap_SearchAsync(number.c_str(), 0, 0, helper, nullptr);
    return true;
}

bool CTalklogicManager::ProcessLdap(LDAPSearchInfo* info, CCallInfo* callInfo, std::list<NS_TA::LDAPITEMINFO>* items) {
    if (info == nullptr || callInfo == nullptr || items == nullptr) return false;
    for (const NS_TA::LDAPITEMINFO& item : *items) {
        // The number must match exactly. An entry with the name already shown is skipped rather
        // than ending the search: for 201 shown as "Desk", the entries 201 "Desk" and 201 "Front
        // Desk" lead to the second. True therefore means that the name has changed.
        if (item.strNumber == info->strNumber && item.strName != callInfo->m_tRemoteInfo.strDisplayName) {
            callInfo->m_tRemoteInfo.strDisplayName = item.strName;
            return true;
        }
    }
    return false;
}

// ---- The registry's handlers ----

int talk_ProcessSIPMsg(msgObject& msg) { return CTalklogicManager::GetInstance()->OnSIPMsg(msg) ? 1 : 0; }

int talk_ProcessTimer(msgObject& msg) {
    const auto id = static_cast<TIMER_ID>(msg.wParam);
    // Retired objects have a timer of their own, which is tested before the manager's and the
    // sessions'.
    if (CDeleteManager::OnTimer(id)) return 1;
    return CTalklogicManager::GetInstance()->OnTimer(id) ? 1 : 0;
}

int talk_GetWorkStatus(msgObject& msg) {
    // 1 means idle, with no session counted. The same value is sent as the reply and returned, so
    // a busy phone also returns 0 as if not handled.
    const int idle = CSessionManager::GetInstance()->GetSessionListSize(true) == 0 ? 1 : 0;
    msg.ReplyMessage(idle);
    return idle;
}

int talk_ProcessCableMSG(msgObject& msg) { return CTalklogicManager::GetInstance()->OnCableMSG(msg) ? 1 : 0; }
int talk_ConfigChangeMSG(msgObject& msg) { return CTalklogicManager::GetInstance()->OnConfigChange(msg) ? 1 : 0; }
int talk_ProcessUpdateMsg(msgObject& msg) { return CTalklogicManager::GetInstance()->OnUpdateMsg(msg) ? 1 : 0; }
