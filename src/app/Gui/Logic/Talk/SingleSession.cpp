// One call and its current routine (see SingleSession.h).
#include "SingleSession.h"

#include <algorithm>

#include "Account.h"
#include "ActionURInterface.h"
#include "BaseRoutine.h"
#include "CallInfo.h"
#include "CallLogInterface.h"
#include "CommonFunctions.h"
#include "DsskeyBindManager.h"
#include "HelperLDAPInTalk.h"
#include "LocalConfSession.h"
#include "RingingRoutine.h"
#include "RoutineFactory.h"
#include "SessionManager.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orv_trace.h"

namespace {

// CCallInfo::m_iCallOutType of a call that picks up another.
constexpr int kCallOutPickup = 1;

// Only these two types have a slot in m_pSponsorSession; the link accessors check here before
// indexing, which keeps SPONSOR_ALL out of the array.
bool IsLinkType(SPONSOR_TYPE type) { return type == SPONSOR_TRAN || type == SPONSOR_CONF; }

// Compares addresses without reading the session, so it may be asked about a pointer whose session
// is already deleted; ExitSession relies on that.
bool Listed(const CBaseSession* session) {
    const auto& list = CSessionManager::GetInstance()->GetSessionList();
    return std::find(list.begin(), list.end(), session) != list.end();
}

}  // namespace

CSingleSession::~CSingleSession() {
    CHelperLDAPInTalk::ForgetSession(m_iSessionID);
    if (m_pRoutine == nullptr) return;
    // Mute belongs to the whole phone, so it must not outlast the last talk. SetMute needs the
    // routine's record, hence it runs before the routine is retired, and force is set because a
    // held call would otherwise refuse.
    if (CTalklogicManager::GetInstance()->GetMuteStatus() &&
        !CSessionManager::GetInstance()->IsSessionExist<CTalkRoutine>(this, false))
        SetMute(0, true);
    m_pRoutine->BeforeRoutineDestroy(false);
    // The record is destroyed only when the session ends; EnterRoutine leaves this step out, since
    // the record may pass on to the next routine.
    m_pRoutine->DestroyCallInfo();
    m_pRoutine->Delete();
    m_pRoutine = nullptr;
}

// Retires the old routine, attaches session and record to the new one and only then starts it
// through AfterRoutineCreate. The old routine's record is not destroyed, so a caller may hand that
// same record in again.
bool CSingleSession::EnterRoutine(ROUTINE_STATE state, CCallInfo* callInfo, void* data, bool bindKey) {
    const bool replaced = m_pRoutine != nullptr;
    if (replaced) {
        m_pRoutine->BeforeRoutineDestroy(true);
        m_pRoutine->Delete();
        m_pRoutine = nullptr;
    } else if (bindKey && callInfo != nullptr) {
        CDsskeyBindManager::GetInstance()->AddBinder(this, callInfo->m_pAccount);
    }
    CBaseRoutine* routine = GetRoutineByState(state);
    if (routine == nullptr) {
        orvErrorMessage(false, "SingleSession.cpp", 96, "false");
        return false;
    }
    m_strDlgName = GetDlgNameByRoutineState(state);
    routine->SetSession(this);
    routine->SetCallInfo(callInfo);
    // Set before the calls below because GetCallInfo and the passed-on operations answer from
    // m_pRoutine; whoever asks this session during the start must find the new routine.
    m_pRoutine = routine;
    CSessionManager::GetInstance()->UpdateSessionCounts();
    TALK_LOG(LOGSINK_NORMAL, " before CSingleSession EnterRoutine [%s]\n", GetRoutineName(state));
    routine->AfterRoutineCreate(data);
    TALK_LOG(LOGSINK_NORMAL, "after CSingleSession EnterRoutine [%s]\n", GetRoutineName(state));
    CDsskeyBindManager::GetInstance()->ProcessAfterBind(this);
    // The new routine has not seen the focus event its predecessor received, so the current focus
    // state is replayed to it.
    if (replaced) OnFocusEvent(m_bFocused);
    CSessionManager::GetInstance()->SendSessionStatusChangeURL(GetCallInfo());
    CTalklogicManager::GetInstance()->SetLight(nullptr);
    return true;
}

CCallInfo* CSingleSession::GetCallInfo() const { return m_pRoutine ? m_pRoutine->GetCallInfo() : nullptr; }

void CSingleSession::OnFocusEvent(bool focused) {
    m_bFocused = focused;
    if (m_pRoutine != nullptr) m_pRoutine->OnFocusEvent(focused);
    // When the event reaches a session that is not the focused one, the focused one is told again
    // that it has the focus. A session with a host leaves this out.
    if (m_pHostSession == nullptr && !IsFocusedSession()) {
        CBaseSession* focusedSession = CSessionManager::GetInstance()->GetFocusedSession();
        if (focusedSession != nullptr) focusedSession->OnFocusEvent(true);
    }
}

bool CSingleSession::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    return action != nullptr && m_pRoutine != nullptr && m_pRoutine->OnActionEvent(action, refresh);
}

void* CSingleSession::GetDataToUI() { return m_pRoutine ? m_pRoutine->GetDataToUI() : nullptr; }

// Reports the end, unlinks the session and has the manager delete it, so whatever is needed
// afterwards must be in local variables by then. With ResumeAfterTran set, a call A that sponsors
// this one is taken off hold once this one is gone.
void CSingleSession::ExitSession(bool endCall, bool restoreIdle) {
    ResetRecordStatus();
    if (m_pRoutine != nullptr) {
        m_pRoutine->BeforeExit();
        if (endCall) m_pRoutine->EndCall();
        CCallInfo* callInfo = GetCallInfo();
        // The end is reported when this exit ends the call or the routine is already in
        // ROUTINE_FINISHED; a talking session left with endCall false sends nothing.
        if (callInfo != nullptr && (endCall || m_pRoutine->GetRoutineState() == ROUTINE_FINISHED))
            callInfo->SendActionURL(AUTerminated, this);
    }
    CSingleSession* sponsors[2] = {nullptr, nullptr};
    const bool resume = configParser_GetConfigInt("ResumeAfterTran") != 0;
    if (resume) {
        sponsors[0] = m_pSponsorSession[SPONSOR_TRAN];
        sponsors[1] = m_pSponsorSession[SPONSOR_CONF];
    }
    // A session that follows this one holds a plain pointer to it, which would dangle after the
    // deletion.
    CancelSponsor(SPONSOR_ALL);
    CSessionManager::GetInstance()->DeleteSession(this, restoreIdle);  // this session is gone now
    // The deletion may have removed a sponsor as well, so each pointer is looked up in the list
    // before it is used.
    for (CSingleSession* sponsor : sponsors)
        if (sponsor != nullptr && Listed(sponsor)) sponsor->HoldSession(false, HOLD_ORDINARY, false);
}

void CSingleSession::RefreshSession() {
    if (m_pRoutine != nullptr) m_pRoutine->RefreshRoutine();
}

bool CSingleSession::OnTimer(TIMER_ID id, bool& refresh) { return m_pRoutine && m_pRoutine->OnTimer(id, refresh); }

bool CSingleSession::OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    return m_pRoutine && m_pRoutine->OnSIPMsg(msg, refresh);
}

CBaseSession* CSingleSession::GetSessionByCallID(int callId) { return BeHaveThisCallID(callId) ? this : nullptr; }

void CSingleSession::BeforeDelSession() {
    CCallInfo* callInfo = GetCallInfo();
    if (callInfo != nullptr && callInfo->m_bAddToCallLog) {
        // SaveCallLog copies the duration from the record, so it has to be set first.
        callInfo->SetCallDuration(GetTalkDurationSec());
        SaveCallLog(callInfo, std::string(), std::string());
    }
    if (m_pRoutine != nullptr) m_pRoutine->StopTalkBeforeDelete();
    CBaseSession::BeforeDelSession();
}

void CSingleSession::SaveCallLog(CCallInfo* callInfo, std::string forwardName, std::string forwardNumber) {
    if (callInfo == nullptr || !callInfo->m_bAddToCallLog || callInfo->m_pAccount == nullptr ||
        callInfo->m_iCallType == 0)
        return;
    // Sent before the pickup and switch checks, so the missed-call URL goes out even when no
    // history entry is stored.
    if (callInfo->m_iCallType == CT_MISSED) callInfo->SendActionURL(AUMissedCall, nullptr);
    CallLogAddItemData item;
    item.iType = callInfo->m_iCallType;
    item.iTime = callInfo->m_iStartTime;
    item.iDuration = callInfo->m_iDuration;
    const SipUserInfo& remote = callInfo->m_tRemoteInfo;
    const SipUserInfo& original = callInfo->m_tOriginalRemoteInfo;
    TALK_LOG(LOGSINK_NORMAL, "Callout Type [%d]\n", callInfo->m_iCallOutType);
    const bool pickup = callInfo->m_iCallOutType == kCallOutPickup;
    if (pickup) {
        // Returning here also skips SaveCallBackKeys, so a failed pickup leaves neither a history
        // entry nor a changed key.
        if (callInfo->m_bFinished) {
            TALK_LOG(LOGSINK_NORMAL, "Pickup Call Failed! Skip to save call log !!\n");
            return;
        }
        // A pickup may be recorded as a dialled call. If the original number is *97 and the remote
        // one 203, another party was reached and the entry becomes a received call; with *97 in
        // both it stays dialled.
        if (item.iType == CT_DIALED && remote.strNumber != original.strNumber && !remote.strNumber.empty()) {
            TALK_LOG(LOGSINK_NORMAL, "[TALK] Pickup Call. Change [ DialLog ] to [ ReceiveLog ] !!\n");
            item.iType = CT_RECEIVED;
        }
    }
    const CAccount* local = callInfo->m_pLogAccount != nullptr ? callInfo->m_pLogAccount : callInfo->m_pAccount;
    item.strLocalUserName = local->GetUserName();
    item.strLocalServer = local->GetServerName();
    // The original party is preferred when it has a number: original 101 and remote 205 log 101.
    // For a pickup, or with an empty original number, the remote party is logged.
    const SipUserInfo& party = !original.strNumber.empty() && !pickup ? original : remote;
    item.strRemoteNumber = party.strNumber;
    item.strRemoteServer = party.strHost;
    item.strRemoteDisplayName = party.strDisplayName;
    if (item.iType == CT_FORWARDED) {
        item.strForwardName = forwardName;
        item.strForwardNumber = forwardNumber;
        item.strForwardServer = callInfo->m_pAccount->GetServerName();
    }
    // Comes before the switch check, so the keys are updated even while the history is turned off.
    SaveCallBackKeys(item);
    if (configParser_GetConfigInt("SaveCallLogSwitch") != 1) return;
    TALK_LOG(LOGSINK_NORMAL, "CSingleSession::SaveCallHistory [%d][%d]\n", item.iType, item.iDuration);
    CallLog_AddLog(&item);
}

bool CSingleSession::CanBeSetAsNoFocused() { return m_pRoutine == nullptr || m_pRoutine->CanBeSetAsNoFocused(); }

void CSingleSession::HoldSession(bool hold, HOLD_TYPE type, bool inConf) {
    // The cast yields null for a missing routine as well as for one of another kind, so one test
    // covers both; the other talk-only operations use the same pattern.
    if (CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(m_pRoutine)) talk->HoldRoutine(hold, type, inConf);
}

// A session that may not take the focus drops the key before its routine is asked; the two
// handlers below follow the same rule.
bool CSingleSession::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    return IsAllowToSetAsFocused() && m_pRoutine && m_pRoutine->ProcessNoBindDsskey(key, refresh);
}

bool CSingleSession::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    return IsAllowToSetAsFocused() && m_pRoutine && m_pRoutine->ProcessFocusSessionInDsskey(key, refresh);
}

bool CSingleSession::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    return IsAllowToSetAsFocused() && m_pRoutine && m_pRoutine->ProcessUnFocusSessionInDsskey(key, refresh);
}

bool CSingleSession::DialByCurrentSession(const std::string& number, const std::string& name, int account) {
    return m_pRoutine && m_pRoutine->DialByCurrentRoutine(number, name, account);
}

bool CSingleSession::ProcessBeforeCallOut(const std::string& number, CAccount* account) {
    return m_pRoutine && m_pRoutine->ProcessBeforeCallOut(number, account);
}

bool CSingleSession::BeAllowTransferTo() { return m_pRoutine && m_pRoutine->BeAllowTransferTo(); }

bool CSingleSession::IsTalkSession() { return dynamic_cast<CTalkRoutine*>(m_pRoutine) != nullptr; }

bool CSingleSession::IsInTalking() {
    CCallInfo* callInfo = GetCallInfo();
    return IsTalkSession() && callInfo != nullptr && callInfo->m_bTalkStarted;
}

bool CSingleSession::IsInHold() {
    CCallInfo* callInfo = GetCallInfo();
    return callInfo != nullptr && callInfo->m_bLocalHold;
}

bool CSingleSession::IsInHeld() {
    CCallInfo* callInfo = GetCallInfo();
    return callInfo != nullptr && callInfo->m_bRemoteHold;
}

SESSION_STATE CSingleSession::GetSessionState() {
    return m_pRoutine ? m_pRoutine->GetHostSessionState() : m_iSessionState;
}

bool CSingleSession::ProcessChannelKey(int key, bool& refresh) {
    return m_pRoutine && m_pRoutine->ProcessChannelKey(key, refresh);
}

bool CSingleSession::ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) {
    return m_pRoutine && m_pRoutine->ProcessFuncKey(key, text, refresh, passOn);
}

bool CSingleSession::SetRecord(int keyIndex, DssKey_Type type) {
    CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(m_pRoutine);
    if (talk == nullptr) return false;
    const bool done = talk->SetRecord(keyIndex, type);
    CTalklogicManager::GetInstance()->UpdateWnd(0);
    return done;
}

bool CSingleSession::ProcessURLRecord(int, bool success, const char* text) {
    CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(m_pRoutine);
    return talk != nullptr && talk->ProcessURLRecord(success, text, true);
}

bool CSingleSession::SetMute(int mute, bool force) {
    CCallInfo* callInfo = GetCallInfo();
    if (callInfo == nullptr) return false;
    if (!force && (IsInHold() || IsInHeld() || configParser_GetConfigInt("AllowMute") != 1)) return false;
    CTalklogicManager* talk = CTalklogicManager::GetInstance();
    // -1 inverts the current state, 0 unmutes and other values mute. On a muted phone -1 gives
    // false and goes on, while 1 gives true, equals the state and is refused below.
    const bool muted = mute == -1 ? !talk->GetMuteStatus() : mute != 0;
    if (mute != -1 && muted == talk->GetMuteStatus()) return false;
    talk->SetMuteStatus(muted);
    voice_SetMuteVoice(callInfo->m_iCallId, muted);
    talk->SetLight(nullptr);
    callInfo->SendActionURL(muted ? AUMute : AUUnMute, this);
    return true;
}

void CSingleSession::ReStartTalk() {
    CCallInfo* callInfo = GetCallInfo();
    if (callInfo == nullptr) return;
    voice_StopTalk(callInfo->m_iCallId);
    voice_StartTalk(callInfo->m_iCallId, &callInfo->m_tVPMParam, false, 0);
}

void CSingleSession::ResetRecordStatus() {
    CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(m_pRoutine);
    if (talk == nullptr) return;
    if (IsThisOrTopestHostSesssionFocused() || CSessionManager::GetInstance()->GetFocusedSession() == nullptr)
        talk->UpdateRecordStatus(false);
}

bool CSingleSession::ReseizeVideo(ORV_BaseHelper::chRect remote, ORV_BaseHelper::chRect local) {
    CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(m_pRoutine);
    return talk != nullptr && talk->ReseizeVideo(remote, local);
}

bool CSingleSession::ControlSessionVideo(bool on) {
    CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(m_pRoutine);
    return talk != nullptr && talk->ControlLocalVideo(on);
}

bool CSingleSession::FarMute(int, bool mute) {
    CCallInfo* callInfo = GetCallInfo();
    if (!IsTalkSession() || callInfo == nullptr || callInfo->m_bFarMute == mute) return false;
    // Before the talk starts only this flag changes; the voice engine is not called yet.
    callInfo->m_bFarMute = mute;
    if (callInfo->m_bTalkStarted) voice_SetFarMute(callInfo->m_iCallId, &callInfo->m_tVPMParam, mute);
    return true;
}

bool CSingleSession::IsAllowPlayRingTone() {
    const bool allowed = dynamic_cast<CRingingRoutine*>(m_pRoutine) != nullptr || IsTalkSession();
    TALK_LOG(LOGSINK_NORMAL, "CSingleSession::IsAllowPlayRingTone = %d\n", allowed ? 1 : 0);
    return allowed;
}

bool CSingleSession::IsAllowAddToConf() {
    CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(m_pRoutine);
    return talk != nullptr && talk->IsAllowAddToConf();
}

void CSingleSession::SetSponsorSession(SPONSOR_TYPE type, CSingleSession* sponsor) {
    if (IsLinkType(type)) m_pSponsorSession[type] = sponsor;
}

CSingleSession* CSingleSession::GetSponsorSession(SPONSOR_TYPE type) const {
    return IsLinkType(type) ? m_pSponsorSession[type] : nullptr;
}

// A link is stored on one side only, in the follower's sponsor slot; the sponsor keeps nothing and
// finds its follower by searching.
void CSingleSession::SetFollowSession(SPONSOR_TYPE type, CSingleSession* follow) {
    if (follow != nullptr) follow->SetSponsorSession(type, this);
}

// Walks the manager's session list, so a follower outside that list is not found. Entries that are
// not single sessions fail the cast and are skipped.
CSingleSession* CSingleSession::GetFollowSession(SPONSOR_TYPE type) const {
    if (!IsLinkType(type)) return nullptr;
    for (CBaseSession* session : CSessionManager::GetInstance()->GetSessionList()) {
        CSingleSession* single = dynamic_cast<CSingleSession*>(session);
        if (single != nullptr && single->GetSponsorSession(type) == this) {
            TALK_LOG(LOGSINK_NORMAL, "[TALK][CSingleSession::GetFollowSession] Follow Session Found\n");
            return single;
        }
    }
    return nullptr;
}

void CSingleSession::CancelSponsor(SPONSOR_TYPE type) {
    if (type == SPONSOR_ALL) {
        CancelSponsor(SPONSOR_TRAN);
        CancelSponsor(SPONSOR_CONF);
        return;
    }
    CSingleSession* follow = GetFollowSession(type);
    if (follow == nullptr) return;
    // Only the follower's slot is cleared; this session's own sponsor stays set. The refresh comes
    // afterwards so that the follower is refreshed without the link.
    follow->SetSponsorSession(type, nullptr);
    follow->RefreshSession();
}

// If A sponsors this session and C follows it, next gets A as its sponsor and C gets next. This
// session's own sponsor slot is left unchanged.
void CSingleSession::FwdSponsorOrFollow(SPONSOR_TYPE type, CSingleSession* next) {
    if (next == nullptr || !IsLinkType(type)) return;
    // Looked up before next is relinked: when next itself is the follower, writing its slot would
    // break the link this search depends on.
    CSingleSession* follow = GetFollowSession(type);
    next->SetSponsorSession(type, GetSponsorSession(type));
    // When next is the follower, relinking it here would make it its own sponsor.
    if (follow != nullptr && follow != next) follow->SetSponsorSession(type, next);
}

// Works from either end of the pair: a session with a sponsor has that sponsor transferred to
// itself, and a session without one is transferred to its follower. Without a talk routine on the
// transferred call nothing happens.
void CSingleSession::TranCurrentSession() {
    if (!InTransfer()) return;
    CSingleSession* transferred = GetSponsorSession(SPONSOR_TRAN);
    CSingleSession* target = this;
    if (transferred == nullptr) {
        transferred = this;
        target = GetFollowSession(SPONSOR_TRAN);
    }
    CTalkRoutine* talk = dynamic_cast<CTalkRoutine*>(transferred->GetRoutine());
    if (target == nullptr || talk == nullptr) return;
    // The target's state decides the kind: a talking target gets an attended transfer, and one in
    // another state, such as ringing, a semi-attended one.
    if (target->GetRoutine() != nullptr && target->GetRoutine()->GetRoutineState() == ROUTINE_TALKING)
        talk->AttendedTransfer(target);
    else
        talk->SemiAttendedTransfer(target);
}

bool CSingleSession::InLocalConf() const { return dynamic_cast<CLocalConfSession*>(m_pHostSession) != nullptr; }

bool CSingleSession::IsFirstSubInConf() const {
    const auto* conference = dynamic_cast<const CLocalConfSession*>(m_pHostSession);
    return conference != nullptr && conference->GetFirstSub() == this;
}

bool CSingleSession::InTransfer() const {
    return GetSponsorSession(SPONSOR_TRAN) != nullptr || GetFollowSession(SPONSOR_TRAN) != nullptr;
}

bool CSingleSession::InPreConf() const {
    return GetSponsorSession(SPONSOR_CONF) != nullptr || GetFollowSession(SPONSOR_CONF) != nullptr;
}

bool CSingleSession::BeMulticastPage() const {
    CCallInfo* callInfo = GetCallInfo();
    return callInfo != nullptr && callInfo->m_iCallType == CT_MULTICAST_PAGE;
}

// For a multicast page the call id carries the priority, and 0 marks a page out. The record needs
// no second null check because BeMulticastPage has already made it.
bool CSingleSession::BePageOut() const { return BeMulticastPage() && GetCallInfo()->m_iCallId == 0; }

// The call type is not checked: for an ordinary call this returns its plain call id, so the result
// means a priority only when BeMulticastPage holds.
int CSingleSession::GetMulticastPriority() const {
    CCallInfo* callInfo = GetCallInfo();
    return callInfo != nullptr ? callInfo->m_iCallId : 0;
}

bool CSingleSession::BeHaveThisCallID(int callId) const { return m_pRoutine && m_pRoutine->BeHaveThisCallID(callId); }

void CSingleSession::StopHoldButUnstopSession() {
    CCallInfo* callInfo = GetCallInfo();
    if (callInfo == nullptr || !callInfo->m_bHoldMediaOnly) return;
    TALK_LOG(LOGSINK_NORMAL, "[Talklogic] CSingleSession::StopHoldButUnstopSession()!!\n");
    // A record can only come from a routine, so the check of callInfo above also covers
    // m_pRoutine.
    m_pRoutine->StopTalk(callInfo, false);
}
