// Call state 8, the finished screen (see FinishedRoutine.h): its entry, busy tone, delay, actions
// and programmable keys.
#include "FinishedRoutine.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "CallInfo.h"
#include "CommonFunctions.h"
#include "ConnectingRoutine.h"
#include "DssKeyInterface.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"

namespace {

constexpr int kActionLeave = 6;
constexpr int kActionNewCall = 7;
// How long the screen stays when "BusytoneDelay" gives no time (ms).
constexpr int kToneDelayDefaultMs = 3000;
// The voice engine's strategy of the busy tone.
constexpr int kBusyToneStrategy = 1;

const char kInvalidAccount[] = "Invalid account";
const char kShareLineUnavailable[] = "Share line unavailable";
const char kNetworkUnavailable[] = "Network Unavailable";

// The setting is in seconds, the result in milliseconds: 5 gives 5000, while zero or a negative
// value gives 3000. From 2147483 seconds up the product could pass INT_MAX, so the result is held
// at INT_MAX - 1 instead of being multiplied.
int ToneDelayMs() {
    const int seconds = configParser_GetConfigInt("BusytoneDelay");
    if (seconds <= 0) return kToneDelayDefaultMs;
    return seconds >= INT_MAX / 1000 ? INT_MAX - 1 : seconds * 1000;
}

}  // namespace

// The timer's id is taken from this member, so a running timer must not outlive the routine.
CFinishedRoutine::~CFinishedRoutine() { CancelTimer(m_iToneDelayTimer); }

void CFinishedRoutine::CancelAllTimers() {
    CBaseRoutine::CancelAllTimers();
    CancelTimer(m_iToneDelayTimer);
}

// ---- Entry and exit ----

void CFinishedRoutine::AfterRoutineCreate(void* data) {
    const char* text = static_cast<const char*>(data);
    CCallInfo* callInfo = m_pCallInfo;
    m_dataFinished.pCallInfo = callInfo;
    if (text != nullptr) {
        m_dataFinished.strInfo = text;
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        // Only a text from which three numbers can be read is a duration: "01:02:03" yields all
        // three and is stored as 3723 seconds, while "Network Unavailable" yields none and counts
        // as an error.
        m_dataFinished.bError = std::sscanf(text, "%2d:%2d:%2d", &hours, &minutes, &seconds) < 3;
        if (callInfo != nullptr) {
            if (m_dataFinished.bError)
                callInfo->m_bFinished = true;
            else
                callInfo->SetCallDuration(hours * 3600 + minutes * 60 + seconds);
        }
        // The match is exact, including case, so the text passed by whoever enters this state must
        // stay identical to the constant. CreateNewDial refuses on this flag.
        m_dataFinished.bInvalidAccount = std::strcmp(text, kInvalidAccount) == 0;
        if (std::strcmp(text, kShareLineUnavailable) == 0) m_dataFinished.bAllowNewCall = false;
    }
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (sessions->IsSessionExist<CConnectingRoutine>(m_pCallSession, false) ||
        sessions->IsSessionExist<CRingingRoutine>(m_pCallSession, false))
        m_dataFinished.bAllowNewCall = false;
    // The member first carries the interval into SetTimer; afterwards it identifies the timer for
    // OnTimer and CancelTimer, so no other variable can stand in for it.
    m_iToneDelayTimer = ToneDelayMs();
    SetTimer(m_iToneDelayTimer);
    UnmuteWhenNoTalk();
    StopTalk(callInfo, false);
    if (callInfo != nullptr) callInfo->m_bAlternativeRingback = false;
}

// The mute status belongs to the talk-logic manager and not to one call, so it is lifted only when
// no session is in the talk state; otherwise ending this call would open the microphone of another
// conversation.
void CFinishedRoutine::UnmuteWhenNoTalk() {
    if (m_pCallSession != nullptr && CTalklogicManager::GetInstance()->GetMuteStatus() &&
        !CSessionManager::GetInstance()->IsSessionExist<CTalkRoutine>(nullptr, false))
        m_pCallSession->SetMute(0, true);
}

void CFinishedRoutine::BeforeRoutineDestroy(bool replaced) {
    CBaseRoutine::BeforeRoutineDestroy(replaced);
    // The tone is started by a focus gain and normally stopped by a focus loss. Stopping it here
    // as well covers a routine that is replaced or destroyed while it still has the focus.
    voice_StopTone(TONE_BUSY);
}

// The callers touch no member of this routine after this call, because the exit can take the
// session and its routine with it. Keep it that way when adding steps.
void CFinishedRoutine::Leave() {
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(false, true);
}

// ---- Focus, timer, actions ----

void CFinishedRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CFinishedRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
    if (!focused)
        voice_StopTone(TONE_BUSY);
    else if (!CSessionManager::GetInstance()->IsTalkingSessionExist())
        voice_PlayTone(TONE_BUSY, 0, CHANNEL_AUTO, kBusyToneStrategy);
}

bool CFinishedRoutine::OnTimer(TIMER_ID id, bool&) {
    if (id != TimerId(m_iToneDelayTimer)) return false;
    // The timer is cancelled before leaving, since the member may no longer exist once Leave
    // returns.
    CancelTimer(m_iToneDelayTimer);
    Leave();
    return true;
}

bool CFinishedRoutine::OnActionEvent(DataUI2Logic* action, bool&) {
    if (action == nullptr) return false;
    switch (action->eAction) {
        case kActionLeave:
            Leave();
            return true;
        case kActionNewCall:
            return CreateNewDial();
        default:
            return false;
    }
}

bool CFinishedRoutine::CreateNewDial() {
    if (m_dataFinished.bInvalidAccount) return false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    // The other sessions are held before the new one is added, so that dialling does not start
    // beside an active call.
    sessions->HoldAllSession(nullptr);
    auto* session = new CSingleSession;
    if (!sessions->AddSession(session, nullptr)) return false;  // deleted by the manager
    auto* callInfo = new CCallInfo;
    // The account is read while this session still exists; Leave below comes after the last use of
    // this routine's members.
    callInfo->m_pAccount = GetBindAccount();
    const bool entered = CTalklogicManager::GetInstance()->IsNetworkAvailable()
                             ? session->EnterRoutine(ROUTINE_DIALING, callInfo, nullptr, true)
                             : session->EnterRoutine(ROUTINE_FINISHED, callInfo, const_cast<char*>(kNetworkUnavailable),
                                                     true);
    // A failed entry leaves the record with this method, so it is deleted here; after a successful
    // entry it must not be touched.
    if (!entered) delete callInfo;
    if (!StaysBehindNewCall()) Leave();
    // The focus is set after the old session has left, so that nothing done during that exit can
    // take it from the new session. Only local variables are used from here on.
    sessions->SetFocusSession(session);
    return true;
}

// ---- Programmable keys ----

bool CFinishedRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    // A null key is harmless here: the cast yields null and the type becomes -1, so the check
    // below turns it away.
    auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
    const int type = key != nullptr ? key->GetDsskeyType() : -1;
    if (bound == nullptr || !IsCallingDsskeyType(type) || type == DT_PAGING) {
        // Multicast pages are started by the paging keys' own feature.
        refresh = false;
        return false;
    }
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    // The session exits before the key's call starts, and without restoring the idle screen,
    // because the dial or call screen follows at once. Everything the switch needs is already in
    // local variables.
    if (!StaysBehindNewCall() && m_pCallSession != nullptr) m_pCallSession->ExitSession(false, false);
    switch (type) {
        case DT_PICKUP: return manager->DialByDsskey(bound, false);
        case DT_LINE: return manager->EnterDialUI(bound, std::string());
        default: return manager->CallOutByDsskey(bound, false);
    }
}

bool CFinishedRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool&) {
    // The test also accepts a focused topmost host, so the key works when this session is shown as
    // part of another one.
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused() ||
        !IsCallingDsskeyType(key->GetDsskeyType()))
        return false;
    Leave();
    return true;
}

bool CFinishedRoutine::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool&) {
    if (key == nullptr || m_pCallSession == nullptr || !IsCallingDsskeyType(key->GetDsskeyType())) return false;
    // The first press only brings the screen forward; a further press, now with the focus, is
    // handled by ProcessFocusSessionInDsskey and leaves it.
    CSessionManager::GetInstance()->SetFocusSession(m_pCallSession);
    return true;
}
