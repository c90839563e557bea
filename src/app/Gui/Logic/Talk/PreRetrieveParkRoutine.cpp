// Call state 15, the entry of a park extension to retrieve: entry, focus tone, timers, keys and
// screen actions.
#include "PreRetrieveParkRoutine.h"

#include "CallInfo.h"
#include "CallParkInterface.h"
#include "CommonFunctions.h"
#include "DssKeyInterface.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "uistub_talk.h"

namespace {

// Reuses the dialling screen to collect a code and hands it to call park instead of placing a
// call. The send key, the screen's send and retrieve actions, the automatic dial timer and numbers
// handed over from elsewhere all end in CallOut, which sends the request and closes the session.
// After it returns, no member may be touched. Gaining the focus starts the delayed dial tone and
// the choice between dialling and quitting by timer; losing it cancels that choice and stops the
// tone.
constexpr int kRetrieveFocusToneMs = 100;
constexpr uint32_t kDialTypeRetrievePark = 7;

// Screen actions.
enum : int {
    kActionTextChange = 2,
    kActionSend = 3,
    kActionCancel = 6,
    kActionBeforeKey = 23,
    kActionForeground = 34,
    kActionRedraw = 41,
    kActionRetrievePark = 44,
};

}  // namespace

CPreRetrieveParkRoutine::CPreRetrieveParkRoutine() : m_iRetrieveFocusTimer(kRetrieveFocusToneMs) {
    m_eRoutineState = ROUTINE_RETRIEVE_PARK;
    // These assignments run after the constructor of the dialling base and replace what it set. No
    // timer is started here: the focus tone and the dial or quit timer wait for OnFocusEvent.
    m_strDialedNumber.clear();
    m_iAutoQuitTimer = -1;
    m_iAutoDialTimer = -1;
    m_iHotlineTimer = -1;
    m_iMsgToneTimer = -1;
    m_bSeizeLineFirst = false;
}

CPreRetrieveParkRoutine::~CPreRetrieveParkRoutine() { CPreRetrieveParkRoutine::CancelAllTimers(); }

void CPreRetrieveParkRoutine::CancelAllTimers() {
    CDialRoutine::CancelAllTimers();
    // The base cancels its own timers but does not know this one, so it has to be added here.
    CancelTimer(m_iRetrieveFocusTimer);
}

void CPreRetrieveParkRoutine::AfterRoutineCreate(void* code) {
    if (code != nullptr) m_strDialedNumber = static_cast<const char*>(code);
    voice_SwitchEHSStatus();
    // Leaving at this point also means that automatic redial is not stopped when the line is
    // refused.
    if (!CheckBLA()) return;  // the shared-line check ends the session
    SetMSGTone(TONE_ANY);
    CTalklogicManager::GetInstance()->StopAutoRedial();
}

void CPreRetrieveParkRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CPreCallParkRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
    if (focused) {
        m_iRetrieveFocusTimer = kRetrieveFocusToneMs;
        SetTimer(m_iRetrieveFocusTimer);
        SetAutoDialAndQuitTimer();
        return;
    }
    // An entry without the focus must neither send its digits nor close itself.
    CancelAutoDial();
    CancelAutoQuit();
    voice_StopTone(TONE_DIAL);
}

// The record is a member refilled on each call, so the pointer is good only while this routine
// lives, and its contents change with the next call.
void* CPreRetrieveParkRoutine::GetDataToUI() {
    m_dataDial.eDialType = kDialTypeRetrievePark;
    m_dataDial.strNumber = m_strDialedNumber;
    m_dataDial.pCallInfo = m_pCallInfo;
    if (m_pCallInfo != nullptr) m_dataDial.bTLS = m_pCallInfo->IsTLSEncrypt();
    return &m_dataDial;
}

// ---- Retrieving ----

bool CPreRetrieveParkRoutine::CallOut(const std::string& code, std::string) {
    TALK_LOG(LOGSINK_NORMAL, "CPreRetrieveParkRoutine::CallOut\n");
    const int account = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
    // The code may be a reference to m_strDialedNumber, which dies with the routine, so it has to
    // be used up before the session is closed.
    callPark_RetrieveCallPark(ORV_StringHelper::chReferenceStringT<char>(code.c_str()), account);
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(false, true);  // this routine is gone now
    return true;
}

bool CPreRetrieveParkRoutine::DialByCurrentRoutine(const std::string& number, const std::string& name, int) {
    // CallOut does not check for an empty code itself, so an empty number is turned away here and
    // the screen stays open.
    if (number.empty()) return false;
    CallOut(number, name);
    return true;
}

// ---- Timers ----

bool CPreRetrieveParkRoutine::OnTimer(TIMER_ID id, bool& refresh) {
    // The base handler is not called from here: each inherited timer this screen uses needs its
    // own branch, and an id without one returns false.
    if (id == TimerId(m_iAutoQuitTimer)) {
        CancelAutoQuit();
        if (m_pCallSession != nullptr) m_pCallSession->ExitSession(false, true);
    } else if (id == TimerId(m_iAutoDialTimer)) {
        CancelAutoDial();
        // With nothing entered there is nothing to retrieve, so the screen stays open and is not
        // redrawn.
        if (m_strDialedNumber.empty())
            refresh = false;
        else
            CallOut(m_strDialedNumber, std::string());
    } else if (id == TimerId(m_iHotlineTimer)) {
        // The hotline timer is only cancelled; no hotline number is called from this screen.
        CancelHotLine();
    } else if (id == TimerId(m_iInvalidBLATimer)) {
        ShowInvalidBLA();
    } else if (id == TimerId(m_iMsgToneTimer)) {
        refresh = false;
        CancelMSGTone();
        PlayDialTone();
    } else if (id == TimerId(m_iRetrieveFocusTimer)) {
        refresh = false;
        // Cancelled at its first tick, so the dial tone starts once for each focus gain.
        CancelTimer(m_iRetrieveFocusTimer);
        PlayDialTone();
    } else {
        return false;
    }
    return true;
}

// ---- Keys ----

bool CPreRetrieveParkRoutine::OnKeyPress(int key) {
    PreOnPhoneKeyPress();
    if (!IsSendDigitKey(key)) return false;
    // Takes the text from the input field itself, which replaces the stored digits even when the
    // field is empty. An empty field makes the send key return false and retrieves nothing.
    m_strDialedNumber = talkUI_GetInputContent();
    if (m_strDialedNumber.empty()) return false;
    CallOut(m_strDialedNumber, std::string());
    return true;
}

bool CPreRetrieveParkRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    if (!IsCallingDsskeyType(key->GetDsskeyType())) {
        refresh = false;
        return false;
    }
    // A calling key bound to this session closes the entry without retrieving anything.
    m_pCallSession->ExitSession(false, true);
    return true;
}

bool CPreRetrieveParkRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    const int type = key->GetDsskeyType();
    if (IsCallingNonLineDsskeyType(type)) return true;  // swallowed: this screen calls nobody
    if (type == DT_PREFIX) {
        SetDialedNumber(key->GetValue());
        return true;
    }
    if (type == DT_LINE) {
        // Copied first because the member dies with the routine; the new dialling screen then
        // opens with the digits already typed.
        const std::string digits = m_strDialedNumber;
        m_pCallSession->ExitSession(false, false);  // this routine is gone now
        CTalklogicManager::GetInstance()->EnterDialUI(dynamic_cast<CDssKeyBindSession*>(key), digits);
        return true;
    }
    refresh = false;
    return false;
}

// ---- Screen actions ----

bool CPreRetrieveParkRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr) return false;
    switch (action->eAction) {
        case kActionTextChange: {
            const auto* text = static_cast<const std::string*>(action->pData);
            return text != nullptr && OnTextChange(text->c_str());
        }
        case kActionSend:
        case kActionRetrievePark: {
            // The data: the code and the name, each may be empty.
            const auto* texts = static_cast<const std::string*>(action->pData);
            // The data must point to two strings in a row, since the second is read whenever the
            // pointer is not null. An empty first text falls back on the entry: with texts "" and
            // "Desk" and the entry 4001, the code is 4001.
            const std::string code = texts != nullptr && !texts[0].empty() ? texts[0] : m_strDialedNumber;
            const std::string name = texts != nullptr ? texts[1] : std::string();
            TALK_LOG(LOGSINK_NORMAL, "[TalkLogic] TALK_ACTION_RETRIEVE_PARK[%s][%s]\n", code.c_str(), name.c_str());
            CallOut(code, name);
            return true;
        }
        case kActionCancel:
            if (m_pCallSession != nullptr) m_pCallSession->ExitSession(false, true);
            return true;
        case kActionBeforeKey:
            PreOnPhoneKeyPress();
            refresh = false;
            return false;
        case kActionForeground:
            // Only the focused session reacts. A wParam other than 0 makes the timer choice again
            // and 0 cancels both timers, as a gain or loss of the focus does; false is returned in
            // either case.
            if (m_pCallSession == nullptr || !m_pCallSession->IsFocusedSession()) return false;
            if (action->wParam != 0) {
                SetAutoDialAndQuitTimer();
            } else {
                CancelAutoDial();
                CancelAutoQuit();
            }
            return false;
        case kActionRedraw:
            refresh = true;
            return true;
        default:
            return false;
    }
}
