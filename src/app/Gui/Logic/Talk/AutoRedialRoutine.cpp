// Call state 13, the auto-redial of a failed call (see AutoRedialRoutine.h).
#include "AutoRedialRoutine.h"

#include "AutoRedialManager.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DssKeyInterface.h"
#include "SingleSession.h"
#include "TalkInterface.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"

namespace {

// Screen actions.
constexpr int kActionRedial = 3;
constexpr int kActionLeave = 6;
constexpr int kActionNewCall = 7;
constexpr int kActionFocusChanged = 34;
constexpr int kActionRedialAlso = 36;
// How long the user is asked whether to redial (ms).
constexpr int kPromptMs = 5000;
constexpr int kBusyToneStrategy = 1;

}  // namespace

// The base destructor cancels only its own invalid-line timer, and a virtual CancelAllTimers
// called from there would not reach this class, so the prompt timer has to be cancelled here.
CAutoRedialRoutine::~CAutoRedialRoutine() { CancelTimer(m_iRedialTimer); }

// Delete() calls this before deferred deletion, so the prompt timer cannot fire into a routine
// that is waiting to be deleted. The inherited timers go through the parent call; a new timer of
// this class must be added here and in the destructor.
void CAutoRedialRoutine::CancelAllTimers() {
    CFinishedRoutine::CancelAllTimers();
    CancelTimer(m_iRedialTimer);
}

// The field first carries the interval into SetTimer, and OnTimer later recognises the timer
// through TimerId of the same field. The running timer must therefore be cancelled before the
// field is overwritten, or it could no longer be found.
void CAutoRedialRoutine::SetAutoRedialTimeOut(int ms) {
    CancelTimer(m_iRedialTimer);
    m_iRedialTimer = ms;
    SetTimer(m_iRedialTimer);
}

// The manager's status outlives this routine, which is created anew after each failed attempt.
// Only a series that finds the manager idle gets the prompt; a failure after an accepted redial
// finds it counting and skips the block.
void CAutoRedialRoutine::AfterRoutineCreate(void*) {
    CAutoRedialManager* redial = GetAutoRedialManagerInstance();
    if (redial->GetStatus() == AUTOREDIAL_IDLE) {
        SetAutoRedialTimeOut(kPromptMs);
        redial->Init();
        redial->SetStatus(AUTOREDIAL_PROMPT);
    }
    // The screen gets a snapshot of the manager, taken after the status change above, so a first
    // failure shows the prompt status and not the idle one. Later changes of the manager must be
    // copied again, as OnFocusEvent and ProcessRedial do.
    m_dataFinished.bAutoRedial = true;
    m_dataFinished.bAllowNewCall = false;
    m_dataFinished.dataAutoRedial.eStatus = redial->GetStatus();
    m_dataFinished.dataAutoRedial.iInterval = redial->GetRedialInterval();
    m_dataFinished.dataAutoRedial.iRemainTimes = redial->GetRemainRedialTimes();
    m_dataFinished.pCallInfo = m_pCallInfo;
    UnmuteWhenNoTalk();
}

// During the prompt the timer runs only with the focus: losing it cancels timer and tone, so the
// series does not end unseen, and regaining it allows the full 5000 ms again, even if 4000 ms had
// already passed. Once counting, a focus gain refreshes the screen's data and a loss changes
// nothing.
void CAutoRedialRoutine::OnFocusEvent(bool focused) {
    CAutoRedialManager* redial = GetAutoRedialManagerInstance();
    const bool prompt = redial->GetStatus() == AUTOREDIAL_PROMPT;
    if (focused && prompt) {
        SetAutoRedialTimeOut(kPromptMs);
        voice_PlayTone(TONE_BUSY, 0, CHANNEL_AUTO, kBusyToneStrategy);
    } else if (focused) {
        m_dataFinished.dataAutoRedial.eStatus = AUTOREDIAL_COUNTING;
        m_dataFinished.dataAutoRedial.iInterval = redial->GetRedialInterval();
    } else if (prompt) {
        CancelTimer(m_iRedialTimer);
        voice_StopTone(TONE_BUSY);
    }
}

bool CAutoRedialRoutine::OnTimer(TIMER_ID id, bool&) {
    if (id != TimerId(m_iRedialTimer)) return false;
    // The user did not accept within the prompt: the series ends.
    CancelTimer(m_iRedialTimer);
    GetAutoRedialManagerInstance()->StopAutoRedial(true);
    Leave();
    return true;
}

// The redraw flag stays as the caller preset it for redial, leave and new call; a focus change
// clears it even when the action is then refused.
bool CAutoRedialRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr) return false;
    switch (action->eAction) {
        case kActionRedial:
        case kActionRedialAlso:
            ProcessRedial();
            return true;
        case kActionLeave:
            GetAutoRedialManagerInstance()->StopAutoRedial(true);
            Leave();
            return true;
        case kActionNewCall:
            return CreateNewDial();
        case kActionFocusChanged:
            refresh = false;
            // A focus notice is acted on only while this session is the focused one; otherwise
            // tone and timer stay as they are.
            if (m_pCallSession == nullptr || !m_pCallSession->IsFocusedSession()) return false;
            OnFocusEvent(action->wParam != 0);
            return true;
        default:
            return false;
    }
}

// One action does two jobs, chosen by the manager's status: during the prompt it merely accepts
// the series and dials nothing, and the next action, arriving while counting, places the call.
// Other statuses ignore it.
void CAutoRedialRoutine::ProcessRedial() {
    CAutoRedialManager* redial = GetAutoRedialManagerInstance();
    switch (redial->GetStatus()) {
        case AUTOREDIAL_PROMPT:
            CancelTimer(m_iRedialTimer);
            voice_StopTone(TONE_BUSY);
            // Both copies must change: the manager's status decides what the next action does,
            // while m_dataFinished is what the screen shows.
            m_dataFinished.dataAutoRedial.eStatus = AUTOREDIAL_COUNTING;
            redial->SetStatus(AUTOREDIAL_COUNTING);
            break;
        case AUTOREDIAL_COUNTING: {
            // Local copies are used from here on, because EnterRoutine replaces this routine while
            // the record and the session live on.
            CCallInfo* callInfo = m_pCallInfo;
            CSingleSession* session = m_pCallSession;
            if (callInfo == nullptr || session == nullptr) return;
            // The attempt is used up before dialling, so a refused call-out counts as well; the
            // null check above returns without using one.
            redial->DescreaseTimers();
            session->SetAutoRedialCallOut(true);
            // CallOut gets the record as well as the number, so the number is copied to keep its
            // pointer valid should the record's remote party be rewritten.
            const std::string number = callInfo->m_tRemoteInfo.strNumber;
            std::string error;
            // Each branch replaces this routine.
            if (CTalklogicManager::GetInstance()->CallOut(callInfo, number.c_str(), "", error, nullptr)) {
                session->EnterRoutine(ROUTINE_CONNECTING, callInfo, nullptr, true);
            } else {
                // A refused call-out ends the whole series instead of waiting for the next
                // count-down. &error[0] is a valid, terminated text even when no reason was filled
                // in.
                redial->StopAutoRedial(true);
                session->EnterRoutine(ROUTINE_FINISHED, callInfo, &error[0], true);
            }
            break;
        }
        default:
            break;
    }
}

// ---- Keys ----

bool CAutoRedialRoutine::ProcessChannelKey(int key, bool& refresh) {
    switch (key) {
        case PHONE_KEY_HANDFREE:
            voice_SwitchChannel(CHANNEL_HANDFREE);
            return CreateNewDial();
        case PHONE_KEY_HANDSET_OFF_HOOK:
            return CreateNewDial();
        case PHONE_KEY_HANDSET_ON_HOOK:
            // Unlike the base class, putting the handset down does not end the session here: at
            // most the channel goes back to automatic, and the key counts as handled either way.
            if (IsChannelKeyToExit(key)) voice_SwitchChannel(CHANNEL_AUTO);
            return true;
        default:
            refresh = false;
            return false;
    }
}

bool CAutoRedialRoutine::ProcessFuncKey(int key, const std::string&, bool& refresh, bool&) {
    if (!IsDigitKey(key)) return false;
    // Without a call record the account is passed as -1, here and for the line key below.
    talkLogic_EnterPredialUI(key, m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1);
    refresh = false;
    return true;
}

bool CAutoRedialRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    // Only line keys are handled here; for other types the redraw flag is cleared and the key is
    // reported as not handled.
    if (key->GetDsskeyType() != DT_LINE) {
        refresh = false;
        return false;
    }
    return CTalklogicManager::GetInstance()->EnterDialUI(std::string(), m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1, 0);
}
