// Call state 2, the dialling screen: entry, tones, timers, keys, screen actions and the call-out.
#include "DialRoutine.h"

#include <climits>

#include "Account.h"
#include "AccountInterface.h"
#include "AccountManager.h"
#include "BroadSoftSCAInterface.h"
#include "CallInfo.h"
#include "CallOutParam.h"
#include "CallParkInterface.h"
#include "CommonFunctions.h"
#include "DialRuleController.h"
#include "DssKeyInterface.h"
#include "DsskeyBindManager.h"
#include "MulticastPage.h"
#include "SessionManager.h"
#include "SettingInterface.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "XmlBrowserInterface.h"
#include "knobstore.h"
#include "lockgate.h"
#include "ua/core/sipua_msg_ids.h"
#include "uistub_screens.h"
#include "uistub_talk.h"

namespace {

using ORV_MsgQueueHelper::msgObject;

// Timer lengths (ms).
constexpr int kAutoQuitMs = 15000;
// The wait after a text change before the dial rules are consulted. kDialNowShortening below
// relies on this value, so the two have to change together.
constexpr int kDialNowCheckMs = 500;
constexpr int kFocusToneMs = 1;
constexpr int kMsgToneMs = 300;
// The dial-now auto-dial is shorter by this, so that with the dial-now check it lasts the delay + 1.
constexpr int kDialNowShortening = 499;

// Keys.
constexpr int kKeyHeadsetHook = 0x2000084;
constexpr int kKeyOK = 0x1000004;
// The function key whose tone sounds once digits are typed.
constexpr int kKeyToneAfterDigits = 0x1000003;
// Both ends belong to the range, which makes four softkeys.
constexpr int kFirstSoftkey = 0x1000030;
constexpr int kLastSoftkey = 0x1000033;

// The shared-line kinds: shared call appearance, bridged line.
constexpr int kBLATypeSCA = 1;
constexpr int kBLATypeBridged = 2;
// The keypad lock type that locks every key.
constexpr int kLockAllKeys = 0;
// The pickup codes of acc_GetPickupCodeByType.
constexpr int kGroupPickupCode = 0;
constexpr int kDirectedPickupCode = 1;
// The highest account id.
constexpr int kLastAccountId = 5;

// The entry screens of DataDial.
constexpr uint32_t kDialTypeDialling = 0;
constexpr uint32_t kDialTypeConference = 4;
constexpr uint32_t kDialTypeDirectedPickup = 5;

// Screen actions.
enum : int {
    // These values are compared directly with the action number sent by the screen, so they cannot
    // be renumbered here alone.
    kActionTextChange = 2,
    kActionSend = 3,
    kActionDialEntry = 4,
    kActionGroupPickup = 5,
    kActionCancel = 6,
    kActionConferenceTarget = 17,
    kActionBeforeKey = 23,
    kActionRedial = 29,
    kActionForeground = 34,
    kActionChooseAccount = 35,
    kActionRetrievePark = 44,
    kActionVoiceMail = 46,
};

// Seconds of a configuration key in ms, plus `extra`, kept within an int.
int SecondsToMs(const char* key, int extra) {
    // The product is formed in 64 bits because an int could overflow. A setting of 5 with an extra
    // of 1 gives 5001, while 3,000,000 seconds would be 3,000,000,000 ms and is cut to INT_MAX.
    const long long ms = static_cast<long long>(configParser_GetConfigInt(key)) * 1000 + extra;
    return ms > INT_MAX ? INT_MAX : ms < INT_MIN ? INT_MIN : static_cast<int>(ms);
}

// The number and name that actions 3, 4 and 17 carry (two strings, number first): both, or
// neither when the action has no data.
struct ActionEntry {
    // Both point into the action's own data and own nothing, so text that must outlast the action
    // has to be copied.
    const std::string* number;
    const std::string* name;
};
ActionEntry EntryOf(const DataUI2Logic* action) {
    // The data must be an array of at least two strings, as nothing here can check its length.
    const auto* texts = static_cast<const std::string*>(action->pData);
    return texts != nullptr ? ActionEntry{&texts[0], &texts[1]} : ActionEntry{nullptr, nullptr};
}

// The programmable-key types that leave the screen when they are pressed for its session.
bool LeavesFocusedScreen(int type) {
    switch (type) {
        case DT_PICKUP:
        case DT_CALLPARK:
        case DT_VOICEMAIL:
        case DT_SPEEDDIAL:
        case DT_INTERCOM:
        case DT_LINE:
        case DT_BLF:
        case DT_GROUP_PICKUP:
        case DT_PAGING:
        case DT_BLFLIST:
        case DT_MEET_ME_CONFERENCE: return true;
        default: return false;
    }
}

}  // namespace

// These two timers get their lengths here but are not started. OnFocusEvent and DialNowDelay set
// the lengths again before they arm them.
CDialRoutine::CDialRoutine() : m_iDialNowTimer(kDialNowCheckMs), m_iFocusToneTimer(kFocusToneMs) {
    m_eRoutineState = ROUTINE_DIALING;
}

// The class name is written out because a destructor cannot reach a derived override. Timers that
// a derived class adds must be cancelled in its own destructor.
CDialRoutine::~CDialRoutine() { CDialRoutine::CancelAllTimers(); }

void CDialRoutine::CancelAllTimers() {
    CBaseRoutine::CancelAllTimers();
    CancelTimer(m_iFocusToneTimer);
    CancelAutoQuit();
    CancelAutoDial();
    CancelHotLine();
    CancelMSGTone();
    CancelTimer(m_iDialNowTimer);
}

// ---- Entry and exit ----

void CDialRoutine::AfterRoutineCreate(void* number) {
    xmlbrowser_HideXmlBrowser(true);
    // The number is copied, so the caller's zero-terminated buffer may go away afterwards. It is
    // stored before the steps below because the hotline and the message tone both depend on
    // whether it is empty.
    if (number != nullptr) m_strDialedNumber = static_cast<const char*>(number);
    voice_SwitchEHSStatus();
    if (!CheckBLA()) return;  // the shared-line check ends the session
    SetHotLine();
    // TONE_ANY asks SetMSGTone to choose a tone from what is unread.
    SetMSGTone(TONE_ANY);
    CTalklogicManager::GetInstance()->StopAutoRedial();
    SetPickupDialAfterCreate();
}

// Pickup mode has two sources: a bound pickup key, or a record already marked as a pickup call.
// The flag set here makes CallOut put the pickup code before the number and makes GetDataToUI
// report the pickup screen.
void CDialRoutine::SetPickupDialAfterCreate() {
    const CDssKey* key = CDsskeyBindManager::GetInstance()->GetDsskeyBySession(m_pCallSession, false);
    const bool pickupKey = key != nullptr && key->GetDsskeyType() == DT_PICKUP;
    if (!pickupKey && (m_pCallInfo == nullptr || m_pCallInfo->m_iCallOutType != TALK_CALLOUT_PICKUP)) return;
    TALK_LOG(LOGSINK_NORMAL, " Directed Pickup Call \n");
    m_bDirectedPickup = true;
}

void CDialRoutine::BeforeRoutineDestroy(bool replaced) {
    CBaseRoutine::BeforeRoutineDestroy(replaced);
    StopDialTone();
}

void CDialRoutine::BeforeExit() {
    // Leaving from the dialling screen means that no call was placed, so the record is kept out of
    // the call log.
    if (m_pCallInfo != nullptr) m_pCallInfo->m_bAddToCallLog = false;
}

void CDialRoutine::DestroyCallInfo() {
    if (m_pCallInfo == nullptr) return;
    // The line is given back while the record still exists, since the release call takes it as an
    // argument.
    bsSCA_SeizeLine(m_pCallInfo, false);
    delete m_pCallInfo;
    m_pCallInfo = nullptr;
}

// ProcessNoBindDsskey passes false because it opens another call or dialling screen straight
// afterwards. Code that follows an exit must not count on this routine or its record.
void CDialRoutine::Exit(bool restoreIdle) {
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(false, restoreIdle);
}

void CDialRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CDialRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
    if (focused) {
        m_iFocusToneTimer = kFocusToneMs;
        // The dial tone is started from the timer's handler and not inside the focus event.
        // Gaining focus also restarts the auto-dial and quit times, and losing it stops both, so a
        // screen in the background neither dials nor closes through them.
        SetTimer(m_iFocusToneTimer);
        SetAutoDialAndQuitTimer();
        return;
    }
    CancelAutoDial();
    CancelAutoQuit();
    StopDialTone();
}

void* CDialRoutine::GetDataToUI() {
    const bool conference = m_pCallSession != nullptr && m_pCallSession->InPreConf();
    // A pending conference wins over pickup mode: with both set the type is 4, not 5.
    m_dataDial.eDialType = conference ? kDialTypeConference : m_bDirectedPickup ? kDialTypeDirectedPickup : kDialTypeDialling;
    m_dataDial.strNumber = m_strDialedNumber;
    m_dataDial.pCallInfo = m_pCallInfo;
    if (m_pCallInfo != nullptr) m_dataDial.bTLS = m_pCallInfo->IsTLSEncrypt();
    return &m_dataDial;
}

// ---- The shared line ----

bool CDialRoutine::CheckBLA() {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return false;
    const int kind = callInfo->GetBLAType();
    // Other line kinds, and shared lines that need no seizing, pass at once. A missing record has
    // already failed above.
    if ((kind != kBLATypeSCA && kind != kBLATypeBridged) || !callInfo->m_bNeedToSeize) return true;
    if (kind == kBLATypeSCA) {
        // The index is stored in the record before the line is requested. An index of 0 means no
        // free appearance: the invalid-line timer starts and the entry stops there. An index of 2
        // would be kept and the line requested. A bridged line skips this step.
        callInfo->m_iBLAIndex = bsSCA_GetFirstFreeIndex(callInfo->GetAccountID());
        TALK_LOG(LOGSINK_NORMAL, "CDialRoutine::CheckBLA() first free index (%d)\n", callInfo->m_iBLAIndex);
        if (callInfo->m_iBLAIndex == 0) {
            SetInvalidBLATimer();
            return false;
        }
    }
    bsSCA_SeizeLine(callInfo, true);
    // True says that the line was requested, not that it was granted. The answer comes later
    // through OnSIPMsg.
    return true;
}

bool CDialRoutine::OnSIPMsg(msgObject& msg, bool&) {
    // The answer names no call: only a routine whose line is being seized takes it.
    if (msg.message != PHONE_MSG_BLA_SEIZE_LINE || m_pCallInfo == nullptr || !m_pCallInfo->m_bBLASeized) return false;
    // A non-zero answer grants the line, so later call-outs no longer ask for it to be seized
    // first. Zero shows the invalid-line state.
    if (msg.lParam != 0)
        m_bSeizeLineFirst = false;
    else
        ShowInvalidBLA();
    return true;
}

// ---- Tones ----

bool CDialRoutine::IsNeedToPlayDialTone() {
    // A timer value of -1 means not set. While the invalid-line timer is set, the dial tone stays
    // off.
    if (m_iInvalidBLATimer != -1) return false;
    if (m_strDialedNumber.empty()) return true;
    // One configured number brings the dial tone back. If it is 9, the tone returns after "9" and
    // stops again at "91". An empty setting cannot match, because the typed number is not empty
    // here.
    return m_strDialedNumber == configParser_GetConfigString("ReDialtoneNumber");
}

void CDialRoutine::PlayDialTone() {
    // A message tone has priority while its timer is set. OnTimer calls this method again when
    // that time is over.
    if (m_iMsgToneTimer != -1) return;
    if (!IsNeedToPlayDialTone()) {
        // This is also how typing the first digit silences the tone, since each text change comes
        // through here.
        StopDialTone();
        return;
    }
    const CAccount* account = GetBindAccount();
    const bool canCall = account != nullptr && account->IsAccountUsable() && !account->IsDirectIPAccount();
    // The no-account tone needs two things: no account that can call, and the partition tone
    // switched on. A direct IP account counts as one that cannot call.
    const TONE_TYPE tone =
        canCall || configParser_GetConfigInt("EnablePartitionTone") == 0 ? TONE_DIAL : TONE_NO_ACCOUNT;
    voice_PlayTone(tone, 0, CHANNEL_AUTO, true);
}

// Either tone may have been started, depending on the account at that moment, so both are stopped.
void CDialRoutine::StopDialTone() {
    voice_StopTone(TONE_DIAL);
    voice_StopTone(TONE_NO_ACCOUNT);
}

void CDialRoutine::RefreshRoutine() { PlayDialTone(); }

void CDialRoutine::SetMSGTone(TONE_TYPE tone) {
    // Voice mail comes before text messages: with two unread voice mails and one text, the voice
    // mail tone plays. With digits typed, no account or nothing unread, the method leaves without
    // setting the timer, so the dial tone is not held back. A tone named by the caller skips these
    // checks.
    if (tone == TONE_ANY) {
        const CAccount* account = GetBindAccount();
        if (!m_strDialedNumber.empty() || account == nullptr) return;
        if (account->GetUnReadVoiceMailCount() != 0)
            tone = TONE_VOICE_MAIL;
        else if (Setting_GetAccountUnRead(account->GetAccountId()) > 0)
            tone = TONE_TEXT_MESSAGE;
        else
            return;
    }
    m_iMsgToneTimer = kMsgToneMs;
    SetTimer(m_iMsgToneTimer);
    voice_PlayTone(tone, 0, CHANNEL_AUTO, true);
}

void CDialRoutine::CancelMSGTone() {
    // The stop depends on the timer having been cancelled, so calling this without a pending
    // message tone does not disturb another tone.
    if (CancelTimer(m_iMsgToneTimer)) voice_StopTone(TONE_ANY);
}

// ---- Timers ----

void CDialRoutine::SetAutoQuit() {
    m_iAutoQuitTimer = kAutoQuitMs;
    SetTimer(m_iAutoQuitTimer);
}

// Sets how long the input may rest before it is dialled. An InterDigitTime of 5 gives 5001 ms. For
// a dial-now match, a DialNowDelay of 1 gives 501 ms, which with the 500 ms check before it makes
// 1001 ms in all.
void CDialRoutine::SetAutoDial(bool dialNow) {
    int interval = SecondsToMs("InterDigitTime", 1);
    if (dialNow)
        interval = configParser_GetConfigInt("IsQuarn") != 0 ? 1 : SecondsToMs("DialNowDelay", -kDialNowShortening);
    // A short delay can go below zero: a DialNowDelay of 0 gives -499. It is raised to 1 so that
    // the timer still has a valid length.
    m_iAutoDialTimer = interval < 1 ? 1 : interval;
    SetTimer(m_iAutoDialTimer);
}

void CDialRoutine::SetAutoDialAndQuitTimer() {
    SetAutoDial(false);
    SetAutoQuit();
}

// Despite sharing the name of the configuration key, this starts the fixed wait before the rule
// check. Each text change starts it afresh, so the rules see the number after a pause in typing.
void CDialRoutine::DialNowDelay() {
    m_iDialNowTimer = kDialNowCheckMs;
    SetTimer(m_iDialNowTimer);
}

bool CDialRoutine::DialNow() {
    if (!CDialRuleController::GetControllerInstance()->IsDialNowNumber(m_strDialedNumber,
                                                                        m_pCallInfo ? m_pCallInfo->GetAccountID() : -1))
        return false;
    // A match does not dial by itself. It replaces the running inter-digit time with the shorter
    // one, and the auto-dial branch of OnTimer places the call.
    SetAutoDial(true);
    return true;
}

void CDialRoutine::SetHotLine() {
    // The hotline needs a configured number, nothing typed and no other session. The timer's
    // handler tests all three again, as each may change during the delay.
    if (configParser_GetConfigString("HotlineNumber").empty() || !m_strDialedNumber.empty() ||
        CSessionManager::GetInstance()->GetSessionListSize(true) != 1)
        return;
    m_iHotlineTimer = SecondsToMs("HotlineDelay", 1);
    SetTimer(m_iHotlineTimer);
}

void CDialRoutine::CancelAutoDial() { CancelTimer(m_iAutoDialTimer); }
void CDialRoutine::CancelAutoQuit() { CancelTimer(m_iAutoQuitTimer); }
void CDialRoutine::CancelHotLine() { CancelTimer(m_iHotlineTimer); }

// Each branch that cancels its timer does so before acting, because the action may set timers
// again or leave this state. An id that belongs to none of these timers is returned as not
// handled.
bool CDialRoutine::OnTimer(TIMER_ID id, bool& refresh) {
    if (id == TimerId(m_iAutoQuitTimer)) {
        CancelAutoQuit();
        Exit(true);
    } else if (id == TimerId(m_iAutoDialTimer)) {
        CancelAutoDial();
        // The text is read from the screen again so that the call uses what is shown now. An empty
        // field dials nothing and needs no redraw.
        m_strDialedNumber = talkUI_GetInputContent();
        if (m_strDialedNumber.empty())
            refresh = false;
        else
            CallOut(m_strDialedNumber, "", false);
    } else if (id == TimerId(m_iDialNowTimer)) {
        CancelTimer(m_iDialNowTimer);
        // The result is not needed: without a match the inter-digit timer simply runs on.
        DialNow();
    } else if (id == TimerId(m_iHotlineTimer)) {
        CancelHotLine();
        const std::string hotline = configParser_GetConfigString("HotlineNumber");
        if (!hotline.empty() && m_strDialedNumber.empty() &&
            CSessionManager::GetInstance()->GetSessionListSize(true) == 1)
            CallOut(hotline, "", false);
    } else if (id == TimerId(m_iMsgToneTimer)) {
        refresh = false;
        // The order matters, since PlayDialTone gives way for as long as the message timer is set.
        CancelMSGTone();
        PlayDialTone();
    } else if (id == TimerId(m_iFocusToneTimer)) {
        refresh = false;
        CancelTimer(m_iFocusToneTimer);
        PlayDialTone();
    } else if (id == TimerId(m_iInvalidBLATimer)) {
        ShowInvalidBLA();
    } else {
        return false;
    }
    return true;
}

// ---- Text and keys ----

bool CDialRoutine::OnTextChange(const char* text) {
    // Unchanged text must not restart the timers, or repeated notices could put off the auto-dial
    // indefinitely. The method returns false on each path, so the text action is never reported as
    // handled.
    if (text == nullptr || m_strDialedNumber == text) return false;
    SetAutoQuit();
    SetAutoDial(false);
    CancelHotLine();
    m_strDialedNumber = text;
    // The tone depends on the stored number, so it is updated after the assignment. Deleting all
    // digits brings the dial tone back, but the hotline stays cancelled.
    PlayDialTone();
    DialNowDelay();
    return false;
}

// A key press counts as activity: it ends the hotline wait and restarts the other two times. False
// means that the key itself is still to be processed.
bool CDialRoutine::PreOnPhoneKeyPress() {
    CancelHotLine();
    SetAutoDial(false);
    SetAutoQuit();
    return false;
}

bool CDialRoutine::IsSendDigitKey(int key) {
    // A lone "#" can be the start of a number. When "#" is a send key and both settings are 1, it
    // is kept as a digit, whereas after "12" the general rule decides.
    if (key == '#' && configParser_GetConfigInt("KeyAsSendSwitch") == 1 &&
        configParser_GetConfigInt("EnableSendPoundKey") == 1 && m_strDialedNumber == "#")
        return false;
    return ::IsSendDigitKey(key);
}

bool CDialRoutine::OnKeyPress(int key) {
    PreOnPhoneKeyPress();
    // The times above restart even for keys that send nothing. True is returned once a non-empty
    // number has been handed to CallOut.
    if (!IsSendDigitKey(key)) return false;
    m_strDialedNumber = talkUI_GetInputContent();
    if (m_strDialedNumber.empty()) return false;
    CallOut(m_strDialedNumber, "", false);
    return true;
}

// The key's sound comes before OnKeyPress because that call may leave the screen. Afterwards the
// two outputs are opposites: a key that dialled asks for a redraw and goes no further, and another
// key is passed on.
bool CDialRoutine::ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) {
    if (!text.empty())
        PlaySoftkeyDTMF(key, text);
    else if (key == kKeyToneAfterDigits && !IsNeedToPlayDialTone())
        voice_PlayDTMF(key, true);
    refresh = OnKeyPress(key);
    passOn = !refresh;
    return refresh;
}

void CDialRoutine::PlaySoftkeyDTMF(int key, const std::string& text) {
    if (m_strDialedNumber.empty() || key < kFirstSoftkey || key > kLastSoftkey || text != "Send" ||
        configParser_GetConfigInt("VolumeSendKeySoundOn") != 1)
        return;
    voice_PlayDTMF(key, true);
    // The key tone may have replaced what was playing, so the dial tone is decided again from the
    // number.
    PlayDialTone();
}

bool CDialRoutine::IsPlayKeyDTMF(int key) {
    // Once digits are typed, OK and the send keys follow the send-sound setting. With an empty
    // number "#" falls through to the plain digit test.
    if (!m_strDialedNumber.empty() && (key == kKeyOK || IsSendDigitKey(key)))
        return configParser_GetConfigInt("VolumeSendKeySoundOn") == 1;
    return IsDigitKey(key);
}

bool CDialRoutine::ProcessChannelKey(int key, bool& refresh) {
    // Hands-free places the call only in the predial state. Lifting the handset or using the
    // headset hook does so in both states.
    const bool dials = key == PHONE_KEY_HANDSET_OFF_HOOK || key == kKeyHeadsetHook ||
                       (key == PHONE_KEY_HANDFREE && m_eRoutineState == ROUTINE_PREDIAL);
    if (dials) {
        m_strDialedNumber = talkUI_GetInputContent();
        // With nothing typed, the key goes to the base class as an ordinary channel key.
        if (!m_strDialedNumber.empty()) {
            refresh = true;
            CallOut(m_strDialedNumber, "", false);
            return true;
        }
    }
    return CBaseRoutine::ProcessChannelKey(key, refresh);
}

// ---- The number ----

void CDialRoutine::SetDialedNumber(const std::string& number) {
    SetAutoQuit();
    SetAutoDial(false);
    m_strDialedNumber = number;
    PlayDialTone();
}

// All call-outs of this class end here. False means an empty number. A call refused by the keypad
// lock returns true, so callers treat the key or action as used up.
bool CDialRoutine::CallOut(const std::string& number, std::string name, bool bSkipDialPlan) {
    if (number.empty()) return false;
    // The refusal needs an enabled and active lock of the kind that covers every key. Emergency
    // numbers pass in spite of it.
    if (keyGuard_IsEnable() && keyGuard_IsLock() && keyGuard_GetKeyGuardType() == kLockAllKeys &&
        !keyGuard_IsEmergencyNumber(number))
        return true;
    // The code is added to a copy, so the stored number stays as typed and a repeated attempt does
    // not collect a second code. With a code of *97 and the number 201, the target is *97201.
    std::string target = number;
    if (m_bDirectedPickup && m_pCallInfo != nullptr) {
        m_pCallInfo->m_iCallOutType = TALK_CALLOUT_PICKUP;
        if (m_pCallInfo->m_pAccount != nullptr)
            target = acc_GetPickupCodeByType(m_pCallInfo->GetAccountID(), kDirectedPickupCode) + number;
    }
    CallOut_Param param;
    // The parameter has the opposite sense of the argument: false here means that the dial rules
    // apply.
    param.bApplyDialRules = !bSkipDialPlan;
    // This may replace the routine, so no member is used after it.
    CTalklogicManager::GetInstance()->ProcessCallOut(m_pCallSession, m_pCallInfo, target.c_str(), name, &param,
                                                     m_bSeizeLineFirst);
    return true;
}

bool CDialRoutine::Redial() {
    const std::string number = configParser_GetConfigString("RedialNumber");
    if (number.empty()) return false;
    // Redial takes two steps when other digits are typed. With "12" typed and "5551" stored, the
    // first press puts in 5551 and the second, finding them equal, dials it with the stored name.
    // An empty field dials at once.
    if (!m_strDialedNumber.empty() && m_strDialedNumber != number)
        SetDialedNumber(number);
    else
        CallOut(number, configParser_GetConfigString("RedialName"), false);
    return true;
}

void CDialRoutine::SwitchAccount(int accountId) {
    TALK_LOG(LOGSINK_NORMAL, "[CDialRoutine::ChangeAccount] iAccount=%d\n", accountId);
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(accountId);
    if (account == nullptr || m_pCallInfo == nullptr || account == m_pCallInfo->m_pAccount) return;
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    // The bound key is looked up before the binding is deleted, as it could not be found
    // afterwards. A bound key that is not a line key gives null.
    auto* lineKey = dynamic_cast<CDssKeyLine*>(binding->GetDsskeyBySession(m_pCallSession, true));
    binding->DeleteBindBySession(m_pCallSession);
    // The shared line is given back while the record still names the old account. After the next
    // assignment the release would concern the new one.
    if (m_pCallInfo->GetBLAType() == kBLATypeSCA) bsSCA_SeizeLine(m_pCallInfo, false);
    m_pCallInfo->m_pAccount = account;
    // The session is bound again only after the record has its new account, so both name the same
    // one.
    binding->AddBinder(m_pCallSession, account);
    binding->ProcessAfterBind(m_pCallSession);
    CSessionManager::GetInstance()->ReBindLineDsskey(lineKey);
}

void CDialRoutine::ChangeAccount(int account) {
    // Valid ids run from 0 to 5. A number outside that range is logged and changes nothing.
    if (account < 0 || account > kLastAccountId) {
        TALK_LOG(LOGSINK_WARNING, "Unexpected account id [%d]!\n", account);
        return;
    }
    SwitchAccount(account);
    // With digits already typed, choosing an account also dials them. Otherwise the screen just
    // stays open on the new account.
    if (!m_strDialedNumber.empty()) CallOut(m_strDialedNumber, "", false);
}

bool CDialRoutine::DialByCurrentRoutine(const std::string& number, const std::string& name, int account) {
    if (number.empty()) return false;
    // An account of -1 keeps the present one. An unknown id also leaves it unchanged, and the
    // number is still dialled.
    if (account != -1) SwitchAccount(account);
    CallOut(number, name, false);
    return true;
}

// ---- Programmable keys ----

bool CDialRoutine::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr) return false;
    // Only a line key brings this session to the front. Other bound keys are left alone without a
    // redraw.
    if (key->GetDsskeyType() != DT_LINE) {
        refresh = false;
        return false;
    }
    CSessionManager::GetInstance()->SetFocusSession(m_pCallSession);
    return true;
}

bool CDialRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    if (!LeavesFocusedScreen(key->GetDsskeyType())) {
        refresh = false;
        return false;
    }
    // Pressing the key of the session on screen again closes it, which makes such a key work as a
    // toggle.
    Exit(true);
    return true;
}

bool CDialRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    // Null if the key cannot be bound to a session. The paging branch tests for this because it
    // uses the pointer itself.
    auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
    switch (key->GetDsskeyType()) {
        case DT_CONFERENCE: {
            if (!m_pCallSession->InPreConf() || key->GetValue().empty()) return false;
            // The value and the account id are copied before the exit, which may release the
            // record that holds the id.
            const std::string value = key->GetValue();
            const int account = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
            Exit(false);
            manager->EnterCallOut(value, "", account, true, nullptr);
            return true;
        }
        case DT_PICKUP:
            Exit(false);
            return manager->DialByDsskey(bound, true);
        case DT_CALLPARK:
        case DT_VOICEMAIL:
        case DT_SPEEDDIAL:
        case DT_INTERCOM:
        case DT_BLF:
        case DT_GROUP_PICKUP:
        case DT_BLFLIST:
        case DT_MEET_ME_CONFERENCE:
            // The screen is closed first so that the new call does not start beside it. Afterwards
            // only the manager and the key are used, not this routine.
            Exit(false);
            manager->CallOutByDsskey(bound, true);
            return true;
        case DT_LINE: {
            // The digits are saved before the exit and handed to the new dialling screen, so
            // changing lines keeps what was typed.
            const std::string digits = m_strDialedNumber;
            Exit(false);
            manager->EnterDialUI(bound, digits);
            return true;
        }
        case DT_PAGING:
            return bound != nullptr &&
                   CMulticastPage::GetInstance()->CallPageOut(key->GetLabel(), bound->GetCallOutNumber(), bound);
        case DT_PREFIX:
            SetDialedNumber(key->GetValue());
            return true;
        default:
            refresh = false;
            return false;
    }
}

// ---- Screen actions ----

void CDialRoutine::SendFromAction(const DataUI2Logic* action) {
    const ActionEntry entry = EntryOf(action);
    // A missing or empty number falls back to the typed one, while a name in the action is used
    // either way. If both numbers are empty, CallOut does nothing, and the actions that come
    // through here still count as handled.
    const bool given = entry.number != nullptr && !entry.number->empty();
    CallOut(given ? *entry.number : m_strDialedNumber, entry.name != nullptr ? *entry.name : std::string(), false);
}

bool CDialRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr) return false;
    switch (action->eAction) {
        case kActionTextChange: {
            const auto* text = static_cast<const std::string*>(action->pData);
            return text != nullptr && OnTextChange(text->c_str());
        }
        case kActionSend:
            SendFromAction(action);
            return true;
        case kActionDialEntry: {
            const ActionEntry entry = EntryOf(action);
            if (entry.number == nullptr || entry.name == nullptr) return false;
            // Copies are taken because the pointers lead into the action's data, which this
            // routine does not own.
            const std::string number = *entry.number;
            const std::string name = *entry.name;
            if (m_pCallInfo != nullptr) {
                m_pCallInfo->m_tRemoteInfo.strNumber = number;
                m_pCallInfo->m_tRemoteInfo.strDisplayName = name;
            }
            m_strDialedNumber = number;
            // An empty number is a request for pickup mode, not an attempt to call. The first such
            // action switches the mode on, and a repeated one returns false because nothing
            // changes.
            if (!number.empty()) return CallOut(number, name, false);
            if (m_bDirectedPickup) return false;
            TALK_LOG(LOGSINK_NORMAL, "[TALK] Change to Directed Pickup Mode for Dial Routine!\n");
            m_bDirectedPickup = true;
            return true;
        }
        case kActionGroupPickup: {
            if (m_pCallInfo == nullptr || m_pCallInfo->m_pAccount == nullptr) return false;
            m_pCallInfo->m_iCallOutType = TALK_CALLOUT_PICKUP;
            // The group pickup code is itself the number to call. If none is configured, CallOut
            // gets an empty number and returns false.
            return CallOut(acc_GetPickupCodeByType(m_pCallInfo->GetAccountID(), kGroupPickupCode), "", false);
        }
        case kActionCancel:
            Exit(true);
            return true;
        case kActionConferenceTarget:
            // Outside a pending conference the action is refused, so it cannot place an ordinary
            // call.
            if (m_pCallSession == nullptr || !m_pCallSession->InPreConf()) return false;
            SendFromAction(action);
            return true;
        case kActionBeforeKey: {
            const bool result = PreOnPhoneKeyPress();
            refresh = false;
            return result;
        }
        case kActionRedial:
            refresh = Redial();
            return refresh;
        case kActionForeground:
            refresh = false;
            if (m_pCallSession == nullptr || !m_pCallSession->IsFocusedSession()) return false;
            // A non-zero value restarts the auto-dial and quit times. Zero stops them and the
            // hotline, so none of the three can act while the screen is away. The hotline does not
            // start again on return.
            if (action->wParam != 0) {
                SetAutoDialAndQuitTimer();
            } else {
                CancelAutoDial();
                CancelAutoQuit();
                CancelHotLine();
            }
            return false;
        case kActionChooseAccount:
            ChangeAccount(static_cast<int>(action->wParam));
            return true;
        case kActionRetrievePark: {
            const CAccount* account = GetBindAccount();
            if (account != nullptr)
                callPark_RetrieveCallPark(ORV_StringHelper::chReferenceStringT<char>(account->GetRegisterName().c_str()),
                                          account->GetAccountId());
            // The retrieval reads the name and id from the account before the session ends, and
            // the screen closes even without an account.
            Exit(true);
            return true;
        }
        case kActionVoiceMail: {
            // The id is read before the exit, since the record may be gone by the time the voice
            // mail call is made.
            const int account = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
            Exit(true);
            SettingUI_VoiceMailCallOut(account);
            return true;
        }
        default:
            return false;
    }
}
