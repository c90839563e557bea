// The local conference (see LocalConfSession.h).
#include "LocalConfSession.h"

#include <vector>

#include "Account.h"
#include "ActionURInterface.h"
#include "BaseRoutine.h"
#include "BeTransferredSession.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DsskeyBindManager.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orv_misc.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// Screen actions.
enum : int {
    kActionEnd = 6,
    kActionNewCall = 7,
    kActionAnswer = 8,
    kActionRefuse = 9,
    kActionHold = 12,
    kActionResume = 13,
    kActionMute = 15,
    kActionConference = 17,
    kActionSplit = 18,
    kActionVideoWindows = 19,
    kActionVideoOn = 21,
    kActionVideoOff = 22,
    kActionGroupListening = 30,
    kActionTogglePublicHold = 31,
    kActionTogglePrivateHold = 32,
    kActionToggleHold = 33,
    kActionRemoveParty = 37,
    kActionFarMute = 38,
    kActionManage = 39,
    kActionConferenceScreen = 40,
};
// wParam of the end action sent by a phone message rather than the user.
constexpr uint32_t kEndByPhoneMessage = 2;
// Redraw reasons.
constexpr UPDATE_REASON kUpdateMute = 1;
constexpr UPDATE_REASON kUpdateHold = 2;
constexpr UPDATE_REASON kUpdateVideo = 3;
// The call ids the voice engine mixes.
constexpr int kMixSize = 2;
// The guard against a second resume, and the pauses of the transfer after the end (ms).
constexpr int kHoldGuardMs = 300;
constexpr int kHeldTransferPauseMs = 100;
constexpr int kTransferHangUpPauseMs = 1000;
constexpr const char* kConferenceDialog = "CDlgConferenceUI";
constexpr const char* kManagerDialog = "CDlgConfManagerUI";

// The conference keeps no list of its own: a party is any listed session whose direct host is this
// conference, in the order of the session list. The result is a copy, so callers may unlink or end
// sessions while they walk through it.
std::vector<CBaseSession*> PartiesOf(const CLocalConfSession* conference) {
    std::vector<CBaseSession*> parties;
    for (CBaseSession* session : CSessionManager::GetInstance()->GetSessionList())
        if (session->GetHostSession() == conference) parties.push_back(session);
    return parties;
}

// Only pointers are compared and the argument is never dereferenced, so the question may be asked
// about a session that might already have been deleted.
bool IsListed(const CBaseSession* session) {
    for (CBaseSession* listed : CSessionManager::GetInstance()->GetSessionList())
        if (listed == session) return true;
    return false;
}

// The party counts as talking for the codec negotiation.
bool IsPartyTalking(CBaseSession* party) {
    // A transferred session is judged by its own current talk and a single session by its routine;
    // a session of another type counts as talking as long as it is not null.
    if (auto* transferred = dynamic_cast<CBeTransferredSession*>(party)) {
        if (transferred->IsCurrentTalk()) return true;
        TALK_LOG(LOGSINK_NORMAL, "the session is in ringback\n");
        return false;
    }
    if (auto* single = dynamic_cast<CSingleSession*>(party)) {
        if (dynamic_cast<CTalkRoutine*>(single->GetRoutine()) != nullptr) return true;
        TALK_LOG(LOGSINK_NORMAL, "the session is not talkroutine\n");
        return false;
    }
    return party != nullptr;
}

}  // namespace

CLocalConfSession::CLocalConfSession() {
    m_iSessionState = SESSION_LOCAL_CONF;
    m_strDlgName = kConferenceDialog;
}

// The guard timer is named by this member and may still be running when the conference ends within
// 300 ms of a resume.
CLocalConfSession::~CLocalConfSession() { CancelTimer(m_iHoldGuardTimer); }

// ---- Parties ----

int CLocalConfSession::GetCountOfConfParty() const { return static_cast<int>(PartiesOf(this).size()); }

// The first party speaks for the whole conference: hold and talk state, focus events, recording
// and function keys all go through it. Its place follows from the session list, so it can change
// when a party leaves.
CBaseSession* CLocalConfSession::GetFirstSub() const {
    const std::vector<CBaseSession*> parties = PartiesOf(this);
    return parties.empty() ? nullptr : parties.front();
}

CCallInfo* CLocalConfSession::GetCallInfo(int index) const {
    const std::vector<CBaseSession*> parties = PartiesOf(this);
    return index >= 0 && index < static_cast<int>(parties.size()) ? parties[index]->GetCallInfoAsSub() : nullptr;
}

CBaseSession* CLocalConfSession::GetAnother(CBaseSession* session) const {
    const std::vector<CBaseSession*> parties = PartiesOf(this);
    // "The other one" is defined only for exactly two parties; with one or three the answer is
    // null, and callers rely on that to rule out larger conferences. A session that is not a party
    // gets the first party back.
    if (parties.size() != 2) return nullptr;
    return parties[0] == session ? parties[1] : parties[0];
}

// The answer is the direct party that contains the call, not a session nested inside it, so the
// callers can pass the request on to the party.
CBaseSession* CLocalConfSession::GetSessionByCallID(int callId) {
    for (CBaseSession* party : PartiesOf(this))
        if (party->GetSessionByCallID(callId) != nullptr) return party;
    return nullptr;
}

CCallInfo* CLocalConfSession::GetCallInfoAsSub() {
    CBaseSession* first = GetFirstSub();
    return first ? first->GetCallInfoAsSub() : nullptr;
}

// ---- Delegation ----

void CLocalConfSession::OnFocusEvent(bool focused) {
    m_bFocused = focused;
    if (CBaseSession* first = GetFirstSub()) first->OnFocusEvent(focused);
}

bool CLocalConfSession::OnTimer(TIMER_ID id, bool& refresh) {
    if (id == TimerId(m_iHoldGuardTimer)) {
        refresh = false;
        // HoldSession takes any value other than -1 as a running guard, so cancelling the timer is
        // what allows the next resume.
        CancelTimer(m_iHoldGuardTimer);
        return true;
    }
    // The first party that recognises the timer ends the search; the rest are not asked.
    for (CBaseSession* party : PartiesOf(this))
        if (party->OnTimer(id, refresh)) return true;
    return false;
}

bool CLocalConfSession::SetRecord(int keyIndex, DssKey_Type type) {
    CBaseSession* first = GetFirstSub();
    if (keyIndex < 0 || first == nullptr) return false;
    const bool done = first->SetRecord(keyIndex, type);
    // The window is redrawn whether or not the recording request was accepted.
    CTalklogicManager::GetInstance()->UpdateWnd(0);
    return done;
}

bool CLocalConfSession::ProcessURLRecord(int callId, bool success, const char* text) {
    CBaseSession* party = GetSessionByCallID(callId);
    return party != nullptr && party->ProcessURLRecord(callId, success, text);
}

bool CLocalConfSession::FarMute(int callId, bool mute) {
    CBaseSession* party = GetSessionByCallID(callId);
    return party != nullptr && party->FarMute(callId, mute);
}

bool CLocalConfSession::ControlSessionVideo(bool on) {
    bool any = false;
    // The call stands to the left of the "or" so that it runs for every party; with the operands
    // swapped, the first success would skip the remaining parties.
    for (CBaseSession* party : PartiesOf(this)) any = party->ControlSessionVideo(on) || any;
    return any;
}

bool CLocalConfSession::ReseizeVideo(const std::list<ORV_BaseHelper::chRect>& remote, ORV_BaseHelper::chRect local) {
    bool any = false;
    auto rect = remote.begin();
    for (CBaseSession* party : PartiesOf(this)) {
        // Rectangles are handed out in party order. With two rectangles and three parties the
        // third party keeps its window unchanged; surplus rectangles are ignored. Each party
        // reached gets the same local rectangle.
        if (rect == remote.end()) break;
        any = party->ReseizeVideo(*rect++, local) || any;
    }
    return any;
}

bool CLocalConfSession::ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) {
    CBaseSession* first = GetFirstSub();
    return first != nullptr && first->ProcessFuncKey(key, text, refresh, passOn);
}

// ---- Queries ----

bool CLocalConfSession::IsInTalking() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bTalkStarted;
}

// HoldSession applies hold and resume to all parties together, so the first party's record stands
// for the conference. Without a party or a record the conference does not count as held.
bool CLocalConfSession::IsInHold() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bLocalHold;
}

bool CLocalConfSession::IsInHeld() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bRemoteHold;
}

// Unlike IsInHeld, which looks at the first party only, this requires every party to be held by
// its far end. With no parties it answers true, which makes an unforced SetMute refuse.
bool CLocalConfSession::GetHeldStatus() {
    for (CBaseSession* party : PartiesOf(this))
        if (!party->IsInHeld()) return false;
    return true;
}

bool CLocalConfSession::IsOneSessionTalkingAtLeast() const {
    for (CBaseSession* party : PartiesOf(this)) {
        CCallInfo* callInfo = party->GetCallInfoAsSub();
        if (callInfo != nullptr && callInfo->m_eTalkState == TS_TALK) return true;
    }
    return false;
}

bool CLocalConfSession::IsNeedNegotiationParamCodec() {
    CBaseSession* first = GetFirstSub();
    // With any number of parties other than two, GetAnother returns null and no negotiation is
    // needed.
    CBaseSession* other = GetAnother(first);
    if (first == nullptr || other == nullptr || !IsPartyTalking(first) || !IsPartyTalking(other)) return false;
    TALK_LOG(LOGSINK_NORMAL, "the two session need negotiation\n");
    return true;
}

int CLocalConfSession::GetConfErrorType() {
    const std::vector<CBaseSession*> parties = PartiesOf(this);
    // Two parties are never refused; the limits apply from the third party on.
    if (parties.size() <= 2) return -1;
    for (CBaseSession* party : parties) {
        CCallInfo* callInfo = party->GetCallInfoAsSub();
        if (callInfo == nullptr) continue;
        const VOICE_PARAM& media = callInfo->m_tVPMParam;
        // The first offending party in list order decides the result. With three parties of which
        // the second encodes in g722, the answer is 1, even if the third uses SRTP in both
        // directions.
        if (IsSameTextNoCase(RecordText(media.szAudioEncCodecName), "g722")) return 1;
        if (media.szAudioSRTPEncodeOption[0] != '\0' && media.szAudioSRTPDecodeOption[0] != '\0') return 2;
    }
    return -1;
}

void* CLocalConfSession::GetDataToUI() {
    m_dataLocalConf.iConfType = GetConfType();
    m_dataLocalConf.listCallInfo.clear();
    bool allSRTP = true;
    for (CBaseSession* party : PartiesOf(this)) {
        CCallInfo* callInfo = party->GetCallInfoAsSub();
        if (callInfo == nullptr || callInfo->m_iCallId == -1) continue;
        // The list holds pointers to records owned elsewhere, so it is rebuilt on each request and
        // must not be used after a party has left.
        m_dataLocalConf.listCallInfo.push_back(callInfo);
        allSRTP = allSRTP && callInfo->IsSRTPEncrypt();
    }
    // The flag starts as true, so an empty list has to be excluded or a conference without calls
    // would be shown as encrypted.
    m_dataLocalConf.bAllSRTP = allSRTP && !m_dataLocalConf.listCallInfo.empty();
    return &m_dataLocalConf;
}

// ---- The mix, hold and restart ----

void CLocalConfSession::AfterSessionCreate() { HoldSession(false, HOLD_ORDINARY, false); }

void CLocalConfSession::ChangeConfState(bool start) {
    int ids[kMixSize] = {-1, -1};
    int count = 0;
    for (CBaseSession* party : PartiesOf(this)) {
        CCallInfo* callInfo = party->GetCallInfoAsSub();
        // One party without a valid call id is enough to leave the voice engine untouched, both
        // when starting and when stopping.
        if (callInfo == nullptr || callInfo->m_iCallId == -1) return;
        // The array has room for two ids, and the count never exceeds that: for calls 5, 7 and 9
        // the engine is given 5 and 7 with a count of 2.
        if (count < kMixSize) ids[count++] = callInfo->m_iCallId;
    }
    TALK_LOG(LOGSINK_NORMAL, "[TalkLogic] CLocalConfSession::ChangeConfState--bStart=%d Conf size=%d\n", start ? 1 : 0,
             count);
    if (start)
        voice_StartConf(count, ids, -1, false);
    else
        voice_StopConf(count, ids, -1);
}

void CLocalConfSession::HoldSession(bool hold, HOLD_TYPE type, bool) {
    if (!hold) {
        // A resume arriving within 300 ms of the previous one is dropped completely, before the
        // mix, the parties or the lamps are touched. A hold is never blocked by the guard.
        if (m_iHoldGuardTimer != -1) return;
        m_iHoldGuardTimer = kHoldGuardMs;
        SetTimer(m_iHoldGuardTimer);
    }
    ChangeConfState(!hold);
    // Only a resume puts the other sessions on hold, since only then does the conference need the
    // voice path; this conference is passed as the argument so that it is not held along with
    // them.
    if (!hold) CSessionManager::GetInstance()->HoldAllSession(this);
    for (CBaseSession* party : PartiesOf(this)) party->HoldSession(hold, type, true);
    // The lamps are queued after the parties have changed state, because the refresh shows the
    // state it finds when it runs.
    CDsskeyBindManager::GetInstance()->ProcessAfterBind(this);
}

void CLocalConfSession::ReStartConf(CBaseSession* except) {
    // A held conference has no running mix, and restarting it would bring the voice back during
    // the hold.
    if (IsInHold()) return;
    ChangeConfState(false);
    ChangeConfState(true);
    for (CBaseSession* party : PartiesOf(this)) {
        auto* single = dynamic_cast<CSingleSession*>(party);
        // The excepted party is on its way out, so its voice must not be started again. Parties
        // that are not single sessions, or have no routine, are skipped as well.
        if (party == except || single == nullptr || single->GetRoutine() == nullptr) continue;
        CCallInfo* callInfo = single->GetCallInfo();
        if (callInfo == nullptr) continue;
        // Each remaining call's voice is stopped and started again after the mix has been rebuilt,
        // so that it joins the new mix.
        single->GetRoutine()->StopTalk(callInfo, false);
        single->GetRoutine()->StartTalk(callInfo);
    }
}

void CLocalConfSession::OnSubSessionChanged(CBaseSession* sub) {
    if (sub != nullptr) ReStartConf(nullptr);
}

bool CLocalConfSession::ProcessBeforeCallOut(const std::string&, CAccount*) {
    // The conference is held first so that the new call does not compete with it for the voice
    // path.
    HoldSession(true, HOLD_ORDINARY, false);
    return true;
}

// ---- SIP messages ----

bool CLocalConfSession::OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    // The wParam is read as a call id; a message for a call outside this conference is left to
    // others.
    CBaseSession* party = GetSessionByCallID(static_cast<int>(msg.wParam));
    if (party == nullptr) return false;
    // The message type is saved beforehand, because the handler receives the message by non-const
    // reference and may change it.
    const bool established = msg.message == PHONE_MSG_CALL_ESTABLISHED;
    // The message may end the call and with it this conference.
    const bool handled = party->OnSIPMsg(msg, refresh);
    // The list check must come before any use of a member: if the party's handler has ended the
    // conference, this object no longer exists.
    if (!established || !IsListed(this)) return handled;
    const int error = GetConfErrorType();
    if (error == -1) return handled;
    CTalklogicManager::GetInstance()->ShowInfo(error);
    refresh = true;
    // A newly established call that makes a conference of three or more impossible dissolves the
    // whole conference: the reason is shown and all parties go on as separate held calls.
    SplitConf();
    return true;
}

// ---- A party leaves, split and end ----

void CLocalConfSession::OnSubSessionExit(CBaseSession* sub) {
    // The host link tells whether the party is still attached. ExitSessionAndSub and ExitSession
    // clear it first, so an exit they cause does not come back in here and tear the conference
    // down a second time.
    if (sub == nullptr || sub->GetHostSession() != this) return;
    // The leaving party is still linked and therefore counted: a count of 3 means that two stay
    // and the conference continues, while 2 means that one call is left and the conference ends.
    if (GetCountOfConfParty() > 2) {
        ReStartConf(sub);
        return;
    }
    // Holding already stopped the mix, so it is stopped here only for an active conference.
    if (!IsInHold()) ChangeConfState(false);
    CBaseSession* remaining = GetAnother(sub);
    if (remaining != nullptr) {
        if (remaining->IsInTalking()) remaining->ReStartTalk();
        // The focus passes on only when this conference is itself at the top; inside another host,
        // that host keeps the focus.
        if (m_pHostSession == nullptr && IsFocusedSession()) CSessionManager::GetInstance()->SetFocusSession(remaining);
        CCallInfo* leaving = sub->GetCallInfoAsSub();
        CCallInfo* staying = remaining->GetCallInfoAsSub();
        if (leaving != nullptr && staying != nullptr) {
            // If the conference's key came from the leaving party and the accounts differ, the key
            // belongs to the wrong account for the one who stays, who gets a free line key of its
            // own account. Otherwise the conference's binding simply moves to the remaining party.
            if (sub->GetSessionID() == m_iBindDsskeySessionID && leaving->m_pAccount != staying->m_pAccount)
                ReBindDsskeyForSession(remaining);
            else
                CDsskeyBindManager::GetInstance()->ModifySession(this, remaining);
        }
    }
    // This deletes the conference, so it has to be the last step.
    ExitSession(false, true);
}

void CLocalConfSession::ReBindDsskeyForSession(CBaseSession* session) {
    CCallInfo* callInfo = session != nullptr ? session->GetCallInfoAsSub() : nullptr;
    if (callInfo == nullptr) return;
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    // Binding takes the first free line key of the call's account. When there is none, the session
    // stays without a line key, and the refresh is still queued.
    binding->AddBinder(session, callInfo->m_pAccount);
    binding->ProcessAfterBind(session);
}

void CLocalConfSession::SplitConf() {
    if (GetFirstSub() == nullptr) return;
    // The hold comes first: it stops the mix and leaves each party held, so the separated calls do
    // not all talk at once.
    HoldSession(true, HOLD_ORDINARY, false);
    // The focus is read now, because the conference no longer exists when the answer is needed.
    const bool focused = IsFocusedSession();
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    for (CBaseSession* party : PartiesOf(this)) {
        // The party that brought the key into the conference gets the conference's binding back;
        // the others receive a free line key of their own account.
        if (party->GetSessionID() == m_iBindDsskeySessionID) {
            binding->ModifySession(this, party);
            binding->ProcessAfterBind(party);
        } else {
            ReBindDsskeyForSession(party);
        }
    }
    // The parties are collected before ExitSession clears their host links. After it only this
    // local list may be used.
    const std::vector<CBaseSession*> parties = PartiesOf(this);
    ExitSession(false, true);  // this conference is gone now
    if (focused && !parties.empty()) CSessionManager::GetInstance()->SetFocusSession(parties.front());
}

void CLocalConfSession::ExitSessionAndSub() {
    // The calls are left up only if a transfer is allowed and was actually carried out. With the
    // switch at 0, TranAfterConfExit is not even called and endCalls is true. The transfer needs
    // both calls, so it has to run before the parties exit.
    const bool endCalls = !(IsAllowTranOthersAfterExit() && TranAfterConfExit());
    ChangeConfState(false);
    CSessionManager* sessions = CSessionManager::GetInstance();
    // Each exit changes the list: the scan starts over, at most once per listed session.
    for (std::size_t round = sessions->GetSessionList().size(); round > 0; --round) {
        CBaseSession* party = nullptr;
        for (CBaseSession* session : sessions->GetSessionList())
            if (session->GetTopestHostSession() == this) {
                party = session;
                break;
            }
        if (party == nullptr) break;
        // Recording is reset and the host link cleared before the exit, so that OnSubSessionExit
        // ignores this party instead of handing its focus and keys to the next one about to end.
        party->ResetRecordStatus();
        party->SetHostSession(nullptr);
        party->ExitSession(endCalls, true);
    }
    // Whatever is still linked is released here, and then the conference itself is deleted.
    ExitSession(false, true);
}

bool CLocalConfSession::IsAllowTranOthersAfterExit() {
    // Both parties must be single sessions. With three parties GetAnother returns null, the cast
    // fails and no transfer is made.
    CBaseSession* first = GetFirstSub();
    return configParser_GetConfigInt("TranAfterConfExitSwitch") != 0 && dynamic_cast<CSingleSession*>(first) != nullptr &&
           dynamic_cast<CSingleSession*>(GetAnother(first)) != nullptr;
}

bool CLocalConfSession::TranAfterConfExit() {
    const std::vector<CBaseSession*> parties = PartiesOf(this);
    if (parties.size() != 2) return false;
    CCallInfo* first = parties[0]->GetCallInfoAsSub();
    CCallInfo* second = parties[1]->GetCallInfoAsSub();
    // One account must own both calls, because the request and the hang-up are sent through the
    // first call's account for both ids.
    if (first == nullptr || second == nullptr || first->m_pAccount == nullptr || first->m_pAccount != second->m_pAccount)
        return false;
    // The sleep blocks the calling thread. With both calls held the method takes at least 1100 ms
    // in total, otherwise at least 1000 ms.
    if (first->m_bLocalHold && second->m_bLocalHold) orvSleep(kHeldTransferPauseMs);
    // The number as dialled is preferred; a call without one, such as an incoming call, falls back
    // to its remote number.
    const std::string number =
        second->m_strDialedNumber.empty() ? second->m_tRemoteInfo.strNumber : second->m_strDialedNumber;
    const std::string target = FormatSIPNumber(number, second->m_tRemoteInfo.strHost);
    // The first party is transferred to the second: its call id comes first, followed by the
    // second call's id and address as the target.
    first->m_pAccount->RequestTransfer(first->m_iCallId, second->m_iCallId, target.c_str());
    // The pause lets the transfer request go out before the call that carries it is hung up.
    orvSleep(kTransferHangUpPauseMs);
    // Only the first call is hung up here. The caller then ends both sessions without ending their
    // calls, so the second call is left to its far end.
    first->m_pAccount->CallHangUp(first->m_iCallId);
    first->SendActionURL(AUTransferCall, parties[0]);
    first->SendActionURL(AUAttendedTransfer, parties[0]);
    // True means that the request was made; no answer from the far end is waited for.
    return true;
}

void CLocalConfSession::ExitSession(bool, bool restoreIdle) {
    // The parties are only unlinked and keep their calls and sessions, which is why splitting can
    // use this method. The first parameter has no effect here.
    for (CBaseSession* party : PartiesOf(this)) party->SetHostSession(nullptr);
    CSessionManager::GetInstance()->DeleteSession(this, restoreIdle);
}

void CLocalConfSession::EstablishNewDial() {
    CSessionManager* sessions = CSessionManager::GetInstance();
    sessions->HoldAllSession(nullptr);
    auto* session = new CSingleSession;
    if (!sessions->AddSession(session, nullptr)) return;  // deleted by the manager
    auto* callInfo = new CCallInfo;
    // The new call uses the account of the first party's call; without such a call the account
    // stays null.
    CCallInfo* firstCall = GetCallInfoAsSub();
    callInfo->m_pAccount = firstCall != nullptr ? firstCall->m_pAccount : nullptr;
    // The record passes to the session only when the entry succeeds; otherwise it is still owned
    // here.
    if (!session->EnterRoutine(ROUTINE_DIALING, callInfo, nullptr, true)) delete callInfo;
    sessions->SetFocusSession(session);
}

bool CLocalConfSession::RemoveConfParty(int callId) {
    CBaseSession* party = GetSessionByCallID(callId);
    if (party == nullptr) return false;
    // The party's call is ended, but the idle screen is not restored because the other calls go
    // on. The conference may be gone afterwards, so no member is used.
    party->ExitSession(true, false);
    return true;
}

// ---- Mute ----

bool CLocalConfSession::SetMute(int mute, bool force) {
    // Without force, mute is refused while the conference is held locally, while every party is
    // held by its far end, or when "AllowMute" is not 1. Forced calls skip all three checks.
    if (!force && (IsInHold() || GetHeldStatus() || configParser_GetConfigInt("AllowMute") != 1)) return false;
    CTalklogicManager* talk = CTalklogicManager::GetInstance();
    // A mute value of -1 toggles the current status, 0 unmutes and any other value mutes.
    const bool muted = mute == -1 ? !talk->GetMuteStatus() : mute != 0;
    // Asking for the status already in force answers false and has no side effects, so the action
    // URL is not sent twice. A toggle always changes the status and skips this test.
    if (mute != -1 && muted == talk->GetMuteStatus()) return false;
    talk->SetMuteStatus(muted);
    voice_SetMuteVoice(1, muted);
    talk->SetLight(nullptr);
    CBaseSession* first = GetFirstSub();
    if (CCallInfo* callInfo = GetCallInfoAsSub()) callInfo->SendActionURL(muted ? AUMute : AUUnMute, first);
    return true;
}

// ---- Screen actions ----

bool CLocalConfSession::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr) return false;
    CTalklogicManager* talk = CTalklogicManager::GetInstance();
    switch (action->eAction) {
        case kActionEnd:
            // An end action sent by a phone message is ignored while the conference is held; the
            // user's own end action works in either state.
            if (action->wParam == kEndByPhoneMessage && IsInHold()) return false;
            ExitSessionAndSub();
            return true;
        case kActionNewCall:
            EstablishNewDial();
            return true;
        case kActionAnswer:
            ProcessIncomingCall(true);
            refresh = false;
            return true;
        case kActionRefuse:
            ProcessIncomingCall(false);
            return true;
        case kActionHold:
        case kActionResume:
        case kActionTogglePublicHold:
        case kActionTogglePrivateHold:
        case kActionToggleHold: {
            // Action 12 always holds and 13 always resumes; 31, 32 and 33 reverse the current
            // state. The two private and public variants are treated alike here, all with the
            // ordinary hold type.
            const bool hold = action->eAction == kActionHold || (action->eAction != kActionResume && !IsInHold());
            HoldSession(hold, HOLD_ORDINARY, false);
            // UpdateWnd below redraws with a specific reason, so the caller's general refresh is
            // turned off.
            refresh = false;
            talk->UpdateWnd(kUpdateHold);
            return true;
        }
        case kActionMute: {
            const bool done = SetMute(-1, false);
            refresh = false;
            talk->UpdateWnd(kUpdateMute);
            return done;
        }
        case kActionConference:
            m_strDlgName = kConferenceDialog;
            return CSessionManager::GetInstance()->EstablishLocalConf(this);
        case kActionSplit:
            SplitConf();
            return true;
        case kActionVideoWindows: {
            refresh = false;
            const auto* rects = static_cast<const LocalConfVideoRects*>(action->pData);
            // Missing rectangles answer false and leave the windows as they are.
            return rects != nullptr && ReseizeVideo(rects->listRemote, rects->rectLocal);
        }
        case kActionVideoOn:
        case kActionVideoOff: {
            const bool done = ControlSessionVideo(action->eAction == kActionVideoOn);
            refresh = false;
            talk->UpdateWnd(kUpdateVideo);
            return done;
        }
        case kActionGroupListening:
            // Group listening makes no sense without running voice, so a held conference does not
            // switch the channel.
            if (IsInHold()) {
                refresh = false;
                return false;
            }
            voice_SwitchChannel(CHANNEL_GROUP);
            return true;
        case kActionRemoveParty:
            return RemoveConfParty(static_cast<int>(action->wParam));
        case kActionFarMute:
            refresh = false;
            // Only an lParam of exactly 1 mutes the far party; any other value unmutes it.
            return FarMute(static_cast<int>(action->wParam), action->lParam == 1);
        case kActionManage:
        case kActionConferenceScreen:
            ChangeUI(action->eAction == kActionManage ? kManagerDialog : kConferenceDialog);
            refresh = true;
            talk->UpdateWnd(0);
            return true;
        default:
            return false;
    }
}

// ---- Programmable and channel keys ----

bool CLocalConfSession::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    if (key == nullptr) return false;
    const int type = key->GetDsskeyType();
    auto* bindKey = dynamic_cast<CDssKeyBindSession*>(key);
    CTalklogicManager* talk = CTalklogicManager::GetInstance();
    // These keys start a new call or open the dial screen through the manager, and the conference
    // itself is kept. Keys that cannot be bound to a session fall through to the refusal at the
    // end.
    if (bindKey != nullptr && type == DT_PICKUP) return talk->DialByDsskey(bindKey, false);
    if (bindKey != nullptr && type == DT_LINE) return talk->EnterDialUI(bindKey, std::string());
    // A page-out has no place on this screen.
    if (bindKey != nullptr && type != DT_PAGING && IsCallingNonLineDsskeyType(type)) return talk->CallOutByDsskey(bindKey, false);
    refresh = false;
    return false;
}

bool CLocalConfSession::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr) return false;
    const int type = key->GetDsskeyType();
    if (IsCallingNonLineDsskeyType(type)) {
        // A calling key other than a line key ends the conference together with its parties.
        ExitSessionAndSub();  // this conference is gone now
        return true;
    }
    if (type != DT_LINE) {
        refresh = false;
        return false;
    }
    HoldSession(!IsInHold(), HOLD_ORDINARY, false);
    // The state is read again after the switch: when the line key has just put the conference on
    // hold, the dial screen opens with the key's account; after a resume nothing more happens.
    if (IsInHold()) CTalklogicManager::GetInstance()->EnterDialUI(std::string(), key->GetRealAccount(), 0);
    return true;
}

bool CLocalConfSession::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr) return false;
    if (!IsCallingDsskeyType(key->GetDsskeyType())) {
        refresh = false;
        return false;
    }
    // A key of an unfocused conference only brings it to the front; neither hold nor calls change.
    CSessionManager::GetInstance()->SetFocusSession(this);
    return true;
}

bool CLocalConfSession::ProcessChannelKey(int key, bool& refresh) {
    if (IsChannelKeyToExit(key)) {
        // While the conference is held, the exit key is still consumed but ends nothing, so
        // hanging up the handset does not lose held calls.
        if (!IsInHold()) ExitSessionAndSub();
        return true;
    }
    CBaseSession* first = GetFirstSub();
    // Other channel keys go to the first party, which answers for the whole conference.
    if (first != nullptr) return first->ProcessChannelKey(key, refresh);
    refresh = false;
    return false;
}
