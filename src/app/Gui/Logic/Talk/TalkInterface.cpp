// The call logic's flat functions (see TalkInterface.h).
#include "TalkInterface.h"

#include <vector>

#include "Account.h"
#include "AccountManager.h"
#include "BeTransferredSession.h"
#include "CallInfo.h"
#include "CallParkInterface.h"
#include "CallParkTalkSeam.h"
#include "CommonFunctions.h"
#include "DialRoutine.h"
#include "DirectoryCallLogic.h"
#include "DssKeyInterface.h"
#include "MulticastPage.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "SipPicAction.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "TextParts.h"
#include "VoiceChannelSeam.h"
#include "VoiceChannelInterface.h"
#include "XmlBrowserInterface.h"
#include "knobstore.h"
#include "orv_misc.h"
#include "uistub_talk.h"
#include "uistub_window.h"

namespace {

// The pause between a programmable key's call-out and the channel switch (ms).
constexpr int kKeyCallOutPauseMs = 100;
// talkLogic_OnKeyPress accepts this key without asking for the handset or hands-free status.
constexpr int kKeyHeadsetHook = 0x2000084;
// The account's default call mode for an answer.
constexpr CALL_AV_TYPE kDefaultCallMode = -1;
// The dialling screen that the hook keys open: an ordinary call.
constexpr TALK_CALLOUT_TYPE kOrdinaryCall = 0;
// The talk screens' actions that the control socket's commands play.
constexpr TALK_ACTION_TYPE kActionKey = 1;
// With this action the extra pointer carries a std::string holding the entry text, as
// ControlTextChanged passes it.
constexpr TALK_ACTION_TYPE kActionTextChange = 2;

CSessionManager* Sessions() { return CSessionManager::GetInstance(); }
CTalklogicManager* Manager() { return CTalklogicManager::GetInstance(); }

// The focused session's routine when it is an R (or derived); null otherwise.
template <class R>
R* FocusedRoutine() {
    // dynamic_cast passes null through, so no focused session, a session of another class and a
    // routine of another type all end as null. Callers need just one test.
    auto* single = dynamic_cast<CSingleSession*>(Sessions()->GetFocusedSession());
    return single != nullptr ? dynamic_cast<R*>(single->GetRoutine()) : nullptr;
}

// The user part of "sip:user@host", any other text unchanged; ok false when a part is longer
// than the 99 characters it may have.
std::string DialledUser(const std::string& number, bool& ok) {
    std::string user;
    std::string host;
    ok = true;
    // Text that does not scan as a URI, such as a plain "1001", comes back as it is with ok still
    // true, whatever its length. "sip:1001@host" comes back as "1001".
    if (!ScanUserHost(number, false, user, host)) return number;
    // The host is measured too although only the user part is returned, so an overlong host also
    // makes the caller refuse the number.
    ok = user.size() <= kSipPartMax && host.size() <= kSipPartMax;
    return user;
}

}  // namespace

// ---- Focus ----

int talkLogic_GetFocusedSessionID() {
    CBaseSession* focused = Sessions()->GetFocusedSession();
    return focused != nullptr ? focused->GetSessionID() : -1;
}

bool talkLogic_GetMuteStatus() { return Manager()->GetMuteStatus(); }

void talkLogic_SwitchFocusSession(bool bNext) {
    std::vector<int> ids;
    // The returned value is used as the position in ids from which the focus moves on.
    int at = Sessions()->GetAllSessionID(ids);
    const int count = static_cast<int>(ids.size());
    if (count <= 1) return;
    // With three sessions, next from position 2 gives 0 and previous from 0 gives 2. A position of
    // -1 also lands in range: next gives 0, previous gives 2.
    if (bNext)
        at = at + 1 >= count ? 0 : at + 1;
    else
        at = at <= 0 ? count - 1 : at - 1;
    // The preparation runs before the focus moves, and its result is kept because it may have
    // changed the screens even if setting the focus then fails. Either result being true is enough
    // for a redraw.
    const bool switched = Sessions()->ProcessBeforeSwitchSession();
    const bool focused = Sessions()->SetFocusSessionByID(ids[static_cast<std::size_t>(at)]);
    if (switched || focused) Manager()->UpdateWnd(0);
}

bool talkLogic_SetFocusSessionByID(int iSessionID) {
    if (Sessions()->GetSessionListSize(true) < 2 || Sessions()->IsFocusedSession(iSessionID)) {
        TALK_LOG(LOGSINK_WARNING, "Not need set focus session !\n");
        return false;
    }
    bool changed = Sessions()->ProcessBeforeSwitchSession();
    // The focus is set here only when the preparation reported no change; a true answer from
    // either one leads to the redraw.
    if (!changed) changed = Sessions()->SetFocusSessionByID(iSessionID);
    if (!changed) return false;
    TALK_LOG(LOGSINK_NORMAL, "talklogic_SetFocusSessionByID UPdateWnd\n");
    Manager()->UpdateWnd(0);
    return true;
}

void talkLogic_ExitFocusSession() {
    CBaseSession* focused = Sessions()->GetFocusedSession();
    if (focused == nullptr) return;
    // The exit comes before the redraw so that the window is drawn from the sessions as they stand
    // afterwards.
    focused->ExitSession(true, true);
    Manager()->UpdateWnd(0);
}

// ---- The talk screens ----

bool talkLogic_UIEvent(int iSessionID, TALK_ACTION_TYPE action, unsigned int wParam, int lParam, void* pExtra) {
    TALK_LOG(LOGSINK_NORMAL, "[Talklogic] talkui Action to logic [iSessionID=%d][iActionType=%d][wP=%d][lP=%d]\n",
             iSessionID, action, static_cast<int>(wParam), lParam);
    // The record lives on this stack frame, so ProcessAction must not keep its address after it
    // returns.
    DataUI2Logic data;
    data.eAction = action;
    data.wParam = wParam;
    data.lParam = lParam;
    data.pData = pExtra;
    return Manager()->ProcessAction(iSessionID, &data);
}

int talkLogic_GetSessionStateBySessionID(int iSessionID) {
    CBaseSession* session = Sessions()->GetSession(iSessionID);
    return session != nullptr ? session->GetSessionState() : SESSION_NONE;
}

bool talkLogic_GetDataByAccountBlaIndex(int iAccountID, int iIndex, DataLogic2UI& data) {
    return Manager()->GetDataByAccountBlaIndex(iAccountID, iIndex, data);
}

bool talkLogic_GetIncomingCallNum(std::string& number) { return Sessions()->GetIncomingCallName(number); }

// ---- Status ----

bool talkLogic_IsSessionCallIncoming() { return FocusedRoutine<CRingingRoutine>() != nullptr; }

bool talkLogic_AcceptIncomingCall() {
    // Only the focused session is looked at: a call that rings behind a focused talk is not
    // answered, and the result is false.
    CRingingRoutine* ringing = FocusedRoutine<CRingingRoutine>();
    if (ringing == nullptr) return false;
    ringing->AnswerIncomingCall(true, kDefaultCallMode);
    return true;
}

bool talkLogic_IsSessionPlayingRing() {
    CRingingRoutine* ringing = FocusedRoutine<CRingingRoutine>();
    return ringing != nullptr && ringing->IsPlayingRing();
}

bool talkLogic_IsSessionInTalking() {
    auto* single = dynamic_cast<CSingleSession*>(Sessions()->GetFocusedSession());
    return single == nullptr || dynamic_cast<CTalkRoutine*>(single->GetRoutine()) != nullptr;
}

// This asks about all visible sessions, so a talk behind a focused ringing call counts, which
// talkLogic_IsSessionInTalking would not report.
bool talkLogic_IsInTalk() { return Sessions()->IsSessionExist<CTalkRoutine>(nullptr, false); }

bool talkLogic_IsAllSessionRinging() { return Sessions()->IsAllSessionRinging(); }

// Also asked from other threads (the Bluetooth manager's): reads the session manager's counts.
bool talkLogic_SessionExist(bool bIgnoreAutoRedial) {
    const int visible = Sessions()->GetVisibleSessionCount();
    if (visible == 0) return false;
    // When auto-redial is to be ignored, the two counts are compared: 2 visible with 2 redialling
    // gives false, 2 visible with 1 redialling gives true. Zero visible sessions has already
    // returned false above.
    return !bIgnoreAutoRedial || Sessions()->GetAutoRedialSessionCount() != visible;
}

bool talkLogic_GetRemoteInfoByCallID(int iCallID, std::string& number, std::string& host) {
    // A session of another class, an unknown call id and a session without a record all end in the
    // same null test, and number and host are then left untouched.
    auto* single = dynamic_cast<CSingleSession*>(Sessions()->GetSessionByCallID(iCallID));
    const CCallInfo* callInfo = single != nullptr ? single->GetCallInfo() : nullptr;
    if (callInfo == nullptr) return false;
    number = callInfo->m_tRemoteInfo.strNumber;
    host = callInfo->m_tRemoteInfo.strHost;
    return true;
}

// Both outputs are cleared only when no session has the focus. Otherwise they are written just
// where a condition holds, so the caller's starting values show through and should be set
// beforehand.
void talkLogic_GetTalkAndColorRingbackStatus(bool& bTalk, bool& bColorRingback) {
    CBaseSession* focused = Sessions()->GetFocusedSession();
    if (focused == nullptr) {
        bTalk = false;
        bColorRingback = false;
        return;
    }
    if (focused->IsTalkSession()) {
        bTalk = true;
        // A transferred session counts as a talk session even while its current call is not
        // talking. In that case the talk flag is taken back and the early media mark is read from
        // the sub call's record instead.
        auto* transferred = dynamic_cast<CBeTransferredSession*>(focused);
        if (transferred != nullptr && !transferred->IsCurrentTalk()) {
            bTalk = false;
            const CCallInfo* sub = transferred->GetCallInfoAsSub();
            if (sub != nullptr && sub->m_bColorRingback) bColorRingback = true;
        }
    } else if (focused->IsRingingSession() && Sessions()->IsSessionExist<CTalkRoutine>(nullptr, false)) {
        // A focused ringing call still reports a talk when another session is talking.
        bTalk = true;
    }
    // This check stands outside the branches above, so a focused call that neither talks nor
    // rings, such as an outgoing one, can still report early media from its record.
    auto* single = dynamic_cast<CSingleSession*>(focused);
    const CBaseRoutine* routine = single != nullptr ? single->GetRoutine() : nullptr;
    if (routine != nullptr && routine->GetCallInfo() != nullptr && routine->GetCallInfo()->m_bColorRingback)
        bColorRingback = true;
}

bool talkLogic_IsPlayKeyDTMF(int key) {
    CDialRoutine* dial = Manager()->GetDialRoutineFromCurrentSession();
    return dial != nullptr && dial->IsPlayKeyDTMF(key);
}

// ---- Transfers ----

void talkLogic_AttendedTransfer(const std::string& number) {
    if (number.empty()) return;
    // Without a focused talk the request is dropped silently.
    if (CTalkRoutine* talk = FocusedRoutine<CTalkRoutine>()) talk->EstablishAttendedSession(number);
}

void talkLogic_BlindTransfer(const std::string& number) {
    if (number.empty()) return;
    CTalkRoutine* talk = FocusedRoutine<CTalkRoutine>();
    if (talk == nullptr) return;
    // The sessions are held before the transfer is sent. The routine was fetched before the hold
    // and is used after it, so holding must leave the focused session's routine in place.
    Sessions()->HoldAllSession(nullptr);
    talk->BlindTransfer(number);
    Manager()->UpdateWnd(0);
}

// ---- Calls ----

bool talkLogic_CallOut(const std::string& number, const std::string& name, int iAccountID, CallOut_Param* param) {
    // The name is masked too: callers pass the number as the name.
    TALK_LOG(LOGSINK_NORMAL, "talk_CallOut [%s][%s][%d]\n", HidePSW(number).c_str(), HidePSW(name).c_str(),
             iAccountID);
    // The window is redrawn only when the call was started; a refused call leaves the screen as it
    // was.
    if (!Manager()->EnterCallOut(number, name, iAccountID, false, param)) return false;
    Manager()->UpdateWnd(0);
    return true;
}

bool talkLogic_CallOut(void* key) {
    // The pointer must have been a CDssKeyBindSession* when it became void*, as nothing can check
    // the type here. Null is refused before the manager is asked.
    auto* bound = static_cast<CDssKeyBindSession*>(key);
    if (bound == nullptr || !Manager()->CallOutByDsskey(bound, false)) return false;
    // The sleep blocks the calling thread for 100 ms, and the channel is switched only after it. A
    // call that did not start returns above without pause or switch.
    orvSleep(kKeyCallOutPauseMs);
    voice_SwitchChannel(CHANNEL_AUTO);
    Manager()->UpdateWnd(0);
    return true;
}

bool talkLogic_CallOutBySCALine(int iAccountID, int iIndex) {
    if (!Manager()->CallOutBySCALine(iAccountID, iIndex)) return false;
    Manager()->UpdateWnd(0);
    return true;
}

void talkLogic_CallReturn() {
    const std::string number = configParser_GetConfigString("CallReturnNumber");
    TALK_LOG(LOGSINK_NORMAL, "call return number = %s\n", HidePSW(number).c_str());
    if (number.empty()) return;
    const std::string user = configParser_GetConfigString("CallReturnUser");
    const std::string server = configParser_GetConfigString("CallReturnServer");
    CAccountManager* accounts = CAccountManager::GetInstance();
    // This stays -1 when no account matches, for instance after the account was removed, and the
    // manager then chooses the account.
    int accountId = -1;
    // Ids are tried upwards from 0 and the first account wins whose user name and server both
    // equal the stored ones. An id without an account gives null and is skipped.
    for (int id = 0; id < accounts->GetAccountNum(true); ++id) {
        const CAccount* account = accounts->GetAccountByAccountId(id);
        if (account != nullptr && account->GetUserName() == user && account->GetServerName() == server) {
            accountId = id;
            break;
        }
    }
    talkLogic_CallOut(number, std::string(), accountId, nullptr);
}

// ---- Dialling screens ----

void talkLogic_EnterDialUI(const std::string& number, int iAccountID, TALK_CALLOUT_TYPE type) {
    bool fits = true;
    const std::string dialled = DialledUser(number, fits);
    // An overlong part is refused, not cut, since a shortened number could reach somebody else.
    if (!fits) {
        TALK_LOG(LOGSINK_WARNING, "[TALK] talkLogic_EnterDialUI refused: URI part too long\n");
        return;
    }
    Manager()->EnterDialUI(dialled, iAccountID, type);
    Manager()->UpdateWnd(0);
}

void talkLogic_EnterDialUI(void* key) {
    auto* bound = static_cast<CDssKeyBindSession*>(key);
    if (bound == nullptr) return;
    Manager()->EnterDialUI(bound, std::string());
    Manager()->UpdateWnd(0);
}

bool talkLogic_EnterPredialUI(int key, int iAccountID) {
    // The redraw happens whether or not the screen opened; the result only tells the caller which
    // it was.
    const bool entered = Manager()->EnterPredialUI(key, iAccountID);
    Manager()->UpdateWnd(0);
    return entered;
}

void talkLogic_EnterRetrieveParkUI(const ORV_StringHelper::chReferenceStringT<char>& code, int iAccountID) {
    // An empty code is recognised by its first character, so the reference string must hold a
    // valid pointer. A given code goes to call park directly and no talk screen is opened or
    // redrawn here.
    if (*static_cast<const char*>(code) != '\0') {
        callPark_RetrieveCallPark(code, iAccountID);
        return;
    }
    Manager()->EnterRetrieveParkUI(code, iAccountID);
    Manager()->UpdateWnd(0);
}

bool talkLogic_OnKeyPress(int key) {
    const bool hookOrSpeaker =
        key == PHONE_KEY_HANDFREE || key == PHONE_KEY_HANDSET_ON_HOOK || key == PHONE_KEY_HANDSET_OFF_HOOK;
    // With a visible session no new dialling screen is opened and the answer is always false. A
    // hook or speaker key then only closes other modules, and only if the talk window is not in
    // front.
    if (Sessions()->GetSessionListSize(true) > 0) {
        if (hookOrSpeaker && !UIManager_IsInTalk()) Manager()->ExitOtherModule();
        return false;
    }
    const bool handsetKey = key == PHONE_KEY_HANDSET_ON_HOOK || key == PHONE_KEY_HANDSET_OFF_HOOK;
    // In call centre mode lifting or replacing the handset opens nothing, while the speaker and
    // headset keys go on to the tests below.
    if (voice_IsCallCenterMode() && handsetKey) return false;
    if (!hookOrSpeaker && key != kKeyHeadsetHook) return false;
    // A hook or speaker key needs the handset or hands-free to be active. Replacing the handset
    // with both off opens nothing, but with hands-free still on it passes. The headset key is
    // exempt from this test.
    if (!voice_GetHandsetStatus() && !voice_GetHandfreeStatus() && key != kKeyHeadsetHook) return false;
    talkLogic_EnterDialUI(std::string(), -1, kOrdinaryCall);
    return true;
}

// ---- Multicast paging ----

int talkLogic_RestartWaitPaging() {
    CMulticastPage::GetInstance()->RestartWaitPage();
    return 1;
}

int talkLogic_PagingTalkSwitch(int iCallID, bool bStart) {
    return CMulticastPage::GetInstance()->PagingTalkSwitch(iCallID, bStart) ? 1 : 0;
}

int talkLogic_CallPagingOut(const std::string& name, const std::string& address, CDssKeyBindSession* key) {
    return CMulticastPage::GetInstance()->CallPageOut(name, address, key) ? 1 : 0;
}

// ---- Caller pictures ----

CSipPicAction* talklogic_CreateSipPicAction(const char* pLocalPath, const char* pRemoteURL) {
    // All refusals come before the allocation, so a null result leaves nothing to release.
    if (pLocalPath == nullptr || pRemoteURL == nullptr || !IsSipPicturePath(pLocalPath)) return nullptr;
    auto* action = new CSipPicAction(pLocalPath, pRemoteURL);
    // This reference belongs to the caller, who gives it back through
    // talklogic_DestroySipPicAction. Any other holder of the job must take its own.
    action->AddRef();
    action->SetCreatFlag(true);
    return action;
}

void talklogic_DestroySipPicAction(CSipPicAction* action) {
    if (action != nullptr) action->Release();
}

// ---- The control socket's call commands (uistub_talk.h) ----

namespace {

bool ControlKey(int code) {
    const int focused = talkLogic_GetFocusedSessionID();
    // With a focused session the key goes to that session alone, and the result is the manager's
    // answer, not whether a screen opened.
    if (focused != -1) return talkLogic_UIEvent(focused, kActionKey, static_cast<unsigned int>(code), 0, nullptr);
    // Without a focused session the hook and speaker keys are tried first. A digit is refused
    // there and falls through to the next line, where it opens the pre-dial screen on an account
    // the manager chooses.
    if (talkLogic_OnKeyPress(code)) return true;
    return IsDigitKey(code) && talkLogic_EnterPredialUI(code, -1);
}

void ControlTextChanged(const char* text) {
    const int focused = talkLogic_GetFocusedSessionID();
    // The text is copied because the action carries a pointer to a modifiable std::string. The
    // copy lives until this function returns, and a null text becomes an empty entry.
    std::string entry = text != nullptr ? text : "";
    if (focused != -1) talkLogic_UIEvent(focused, kActionTextChange, 0, 0, &entry);
}

bool ControlDial(const char* number, int account) {
    return number != nullptr && talkLogic_CallOut(number, std::string(), account, nullptr);
}

bool ControlHangup() {
    // The focus is tested here because talkLogic_ExitFocusSession returns nothing and the command
    // must report whether there was a call to end.
    if (talkLogic_GetFocusedSessionID() == -1) return false;
    talkLogic_ExitFocusSession();
    return true;
}

// The entries are matched by position, so their order must follow uistub_talk_control_t.
constexpr uistub_talk_control_t kControl = {ControlKey, ControlTextChanged, ControlDial, talkLogic_AcceptIncomingCall,
                                            ControlHangup};

}  // namespace

extern "C" __attribute__((visibility("default"))) const uistub_talk_control_t* uistub_talk_control(void) {
    return &kControl;
}

// The XML browser's look-up of the call state (XmlBrowserInterface.h).
extern "C" __attribute__((visibility("default"))) bool xmlbrowserx_session_exist(void) {
    // False makes a session that is only auto-redialling count as existing too.
    return talkLogic_SessionExist(false);
}
extern "C" __attribute__((visibility("default"))) bool xmlbrowserx_session_playing_ring(void) {
    return talkLogic_IsSessionPlayingRing();
}

// ---- The contacts directory's calls (DirectoryCallLogic.h) ----

namespace {

// This wrapper fits the four-argument talkLogic_CallOut to the directory's three-argument entry by
// passing no call options.
bool DirectoryCallOut(const std::string& number, const std::string& name, int account) {
    return talkLogic_CallOut(number, name, account, nullptr);
}

constexpr directory_call_logic_t kDirectoryCalls = {talkLogic_SessionExist, DirectoryCallOut};

}  // namespace

extern "C" __attribute__((visibility("default"))) const directory_call_logic_t* directory_call_logic(void) {
    return &kDirectoryCalls;
}

// ---- The voice channel's questions (VoiceChannelSeam.h) ----

namespace {

// The ringing, mute and in-talking entries share one signature, so the compiler would not notice
// if they changed places; keep the order of audiopath_call_logic_t. The answers are computed anew
// on each call.
constexpr audiopath_call_logic_t kVoiceQuestions = {talkLogic_SessionExist,  talkLogic_IsAllSessionRinging,
                                                    talkLogic_GetMuteStatus, talkLogic_IsSessionInTalking,
                                                    talkLogic_IsPlayKeyDTMF, talkLogic_GetTalkAndColorRingbackStatus,
                                                    IsDigitKey};

}  // namespace

extern "C" __attribute__((visibility("default"))) const audiopath_call_logic_t* audiopath_call_logic(void) {
    return &kVoiceQuestions;
}
// ---- Call park's look-up of a call's remote party (CallParkTalkSeam.h) ----

namespace {

// Call park gets the remote number and host through this one entry, and must heed its false result
// before using either string.
constexpr parklotx_talk_t kCallParkTalk = {talkLogic_GetRemoteInfoByCallID};

}  // namespace

extern "C" __attribute__((visibility("default"))) const parklotx_talk_t* parklotx_talk(void) { return &kCallParkTalk; }
