// Call state 16, the notice of a parked call: its record, the reminder tone, the retrieve and the
// keys.
#include "ParkNotifyRoutine.h"

#include "Account.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DssKeyInterface.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkInterface.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "boardctl.h"
#include "knobstore.h"

namespace {

// Keeps a parked-call notice on screen and ends it through one of its keys or actions. Creation
// copies the park record for the screen and, when configured, starts a repeating timer whose ticks
// sound only while the session has the focus. The retrieve action and the Retrieve Park key meet
// in RetrievePark, which sends the request and then closes the session. Other keys are sorted by
// whether they are bound to this session and whether it has the focus. Closing or replacing the
// session destroys this object, so that call comes last wherever it is made.
constexpr int kNotifyAlertMs = 15000;
constexpr int kAlertToneMs = 300;
constexpr TALK_CALLOUT_TYPE kOrdinaryCall = 0;
constexpr int kKeyHeadsetHook = 0x2000084;

// Screen actions.
constexpr TALK_ACTION_TYPE kActionCancel = 6;
constexpr TALK_ACTION_TYPE kActionRetrievePark = 44;

// The key types that reach the notice unbound and do nothing there: below Pick Up, above Retrieve
// Park, Custom and the types between the calling ones.
bool IsIdleKeyType(int type) {
    // The gaps are listed by number, and a type inside the calling range that is not listed
    // reaches the switch in ProcessNoBindDsskey, whose default calls out. Type 20, for example,
    // lies in 17 to 22 and is idle. A new key type that should do nothing here has to be added to
    // this list.
    return type < DT_PICKUP || type > DT_RETRIEVE_PARK || type == 11 || (type >= 17 && type <= 22) ||
           (type >= 25 && type <= 38) || (type >= 41 && type <= 54);
}

}  // namespace

CParkNotifyRoutine::CParkNotifyRoutine() : m_iNotifyAlertTimer(kNotifyAlertMs) {
    m_eRoutineState = ROUTINE_PARK_NOTIFY;
    // The timer starts with the object, not with the focus, and runs on in the background;
    // PalyNotifyAlert decides at each tick whether it is heard.
    if (NotifyAlertOn()) SetNotifyAlertTimer();
}

// A base destructor can no longer reach this class's override, so the reminder timer has to be
// cancelled here.
CParkNotifyRoutine::~CParkNotifyRoutine() { CParkNotifyRoutine::CancelAllTimers(); }

void CParkNotifyRoutine::CancelAllTimers() {
    CBaseRoutine::CancelAllTimers();
    CancelNotifyAlertTimer();
}

bool CParkNotifyRoutine::NotifyAlertOn() {
    // Read afresh on each call: once at construction for the timer and again at each focus gain. A
    // tick does not ask again.
    return configParser_GetConfigInt("CallParkRingNotifyType") != 0 && configParser_GetConfigInt("BSFTActive") != 0;
}

void CParkNotifyRoutine::AfterRoutineCreate(void* data) {
    // Null data leaves the record empty; the notice still opens.
    if (data == nullptr) return;
    // Copies of the texts: the sender's reference-counted blocks are not shared.
    const auto* notice = static_cast<const DataParkNotify*>(data);
    m_dataParkNotify.strNumber = static_cast<const char*>(notice->strNumber);
    m_dataParkNotify.strDisplayName = static_cast<const char*>(notice->strDisplayName);
}

// ---- The reminder ----

void CParkNotifyRoutine::SetNotifyAlertTimer() {
    m_iNotifyAlertTimer = kNotifyAlertMs;
    SetTimer(m_iNotifyAlertTimer);  // repeats until it is cancelled
}

void CParkNotifyRoutine::CancelNotifyAlertTimer() { CancelTimer(m_iNotifyAlertTimer); }

void CParkNotifyRoutine::PalyNotifyAlert() {
    // Ticks and focus gains both pass this check. The timer keeps its own 15 s beat: if the focus
    // returns 12 s after a tick, the tone sounds at once and again 3 s later.
    if (m_pCallSession == nullptr || !m_pCallSession->IsFocusedSession()) return;
    voice_PlayTone(TONE_HOLD_ALERT, kAlertToneMs, CHANNEL_HANDFREE, true);
}

void CParkNotifyRoutine::OnFocusEvent(bool focused) {
    // The session that loses the focus hears of it while it is still focused: only a gain sounds.
    if (focused && NotifyAlertOn()) PalyNotifyAlert();
}

bool CParkNotifyRoutine::OnTimer(TIMER_ID id, bool&) {
    if (id != TimerId(m_iNotifyAlertTimer)) return false;
    PalyNotifyAlert();
    return true;
}

// ---- Retrieving ----

void CParkNotifyRoutine::RetrievePark() {
    if (m_pCallSession == nullptr) return;
    if (netIsNetworkReady() == 0) {
        char text[] = "Network Unavailable";
        m_pCallSession->EnterRoutine(ROUTINE_FINISHED, m_pCallInfo, text, true);  // this routine is gone now
        return;
    }
    // Without a bound account no request is sent, yet the notice still closes below.
    if (const CAccount* account = GetBindAccount())
        callPark_RetrieveCallPark(ORV_StringHelper::chReferenceStringT<char>(account->GetRegisterName().c_str()),
                                  account->GetAccountId());
    m_pCallSession->ExitSession(true, true);  // this routine is gone now
}

bool CParkNotifyRoutine::OnActionEvent(DataUI2Logic* action, bool&) {
    if (action == nullptr) return false;
    if (action->eAction == kActionCancel) {
        // Cancelling sends nothing to call park; only the notice goes away.
        if (m_pCallSession != nullptr) m_pCallSession->ExitSession(true, true);
    } else if (action->eAction == kActionRetrievePark) {
        RetrievePark();
    }
    return true;
}

// ---- Keys ----

bool CParkNotifyRoutine::ProcessChannelKey(int key, bool&) {
    if (key == PHONE_KEY_HANDFREE || key == PHONE_KEY_HANDSET_OFF_HOOK || key == kKeyHeadsetHook)
        talkLogic_EnterDialUI(std::string(), -1, kOrdinaryCall);
    return false;
}

bool CParkNotifyRoutine::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr) return false;
    if (!IsCallingDsskeyType(key->GetDsskeyType())) {
        refresh = false;
        return false;
    }
    // A calling key pressed while another session has the focus only brings the notice to the
    // front. Closing it or dialling is left to ProcessFocusSessionInDsskey.
    CSessionManager::GetInstance()->SetFocusSession(m_pCallSession);
    return true;
}

bool CParkNotifyRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    const int type = key->GetDsskeyType();
    if (IsCallingNonLineDsskeyType(type)) {
        m_pCallSession->ExitSession(true, true);
    } else if (type == DT_LINE) {
        // The new dialling screen takes over the account of the notice, or -1 without a call
        // record; the notice itself stays open.
        const int account = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
        manager->EnterDialUI(std::string(), account, kOrdinaryCall);
    } else if (type == DT_MEET_ME_CONFERENCE) {
        TALK_LOG(LOGSINK_NORMAL, "CTalkRoutine::ProcessFocusSessionInDsskey DT_MEET_ME_CONFERENCE\n");
        manager->CallOutByDsskey(key, false);
    } else {
        refresh = false;
        return false;
    }
    return true;
}

bool CParkNotifyRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    const int type = key->GetDsskeyType();
    // This filter has to come before the switch, because the default case there places a call for
    // whatever type is left.
    if (IsIdleKeyType(type)) {
        refresh = false;
        return false;
    }
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    // The cast gives null for a key that is not a CDssKeyBindSession; the prefix and retrieve
    // cases do without it and use the key itself or nothing.
    auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
    switch (type) {
        case DT_LINE: manager->EnterDialUI(bound, std::string()); break;
        case DT_PREFIX: manager->EnterDialUI(key->GetValue(), -1, kOrdinaryCall); break;
        case DT_RETRIEVE_PARK: RetrievePark(); break;
        default: manager->CallOutByDsskey(bound, false); break;
    }
    return true;
}
