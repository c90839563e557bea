// The session of a call that the far end transfers (see BeTransferredSession.h).
#include "BeTransferredSession.h"

#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DsskeyBindManager.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// Screen actions.
enum : int {
    // These values are compared with eAction in OnActionEvent; an action without a case there is
    // returned as not handled.
    kActionEnd = 6,
    kActionNewCall = 7,
    kActionHold = 12,
    kActionResume = 13,
    kActionMute = 15,
    kActionCallPark = 19,
    kActionVideoOn = 21,
    kActionVideoOff = 22,
    kActionScreenMark = 26,
    kActionDoorCamera = 27,
    kActionOpenDoor = 28,
    kActionToggleHold = 33,
};
// wParam of the end action sent by a phone message rather than the user.
constexpr uint32_t kEndByPhoneMessage = 2;
// The redraw reason of a hold or resume.
constexpr UPDATE_REASON kUpdateHold = 2;

}  // namespace

// The name is set directly, so the talk screens are not called here; a later ChangeUI to another
// dialog does tell them. Both calls are attached afterwards through AddTalkSession and
// AddRingbackSession, which is why the methods check for null.
CBeTransferredSession::CBeTransferredSession() {
    m_iSessionState = SESSION_BE_TRANSFERRED;
    m_strDlgName = "CDlgTalkingUI";
}

// ---- Delegation ----

void CBeTransferredSession::OnFocusEvent(bool focused) {
    m_bFocused = focused;
    // One call alone hears of the group's focus; ChangeCurrentSession passes it on when the
    // current call changes.
    if (CSingleSession* current = Current()) current->OnFocusEvent(focused);
}

bool CBeTransferredSession::OnTimer(TIMER_ID id, bool& refresh) {
    // The new call's session sees the timer only if the old call's session did not handle it.
    if (m_pTalkSession != nullptr && m_pTalkSession->OnTimer(id, refresh)) return true;
    return m_pRingbackSession != nullptr && m_pRingbackSession->OnTimer(id, refresh);
}

// Returns the direct sub-session even when the id was found deeper inside it, because OnSIPMsg
// compares the result with m_pTalkSession to choose the handler.
CBaseSession* CBeTransferredSession::GetSessionByCallID(int callId) {
    if (m_pTalkSession != nullptr && m_pTalkSession->GetSessionByCallID(callId) != nullptr) return m_pTalkSession;
    if (m_pRingbackSession != nullptr && m_pRingbackSession->GetSessionByCallID(callId) != nullptr)
        return m_pRingbackSession;
    return nullptr;
}

// IsInHold, IsInHeld and GetDataToUI build on this record, so their answers change with the
// current call. Without a current session it is null, and both hold queries say false.
CCallInfo* CBeTransferredSession::GetCallInfoAsSub() {
    CSingleSession* current = Current();
    return current ? current->GetCallInfo() : nullptr;
}

bool CBeTransferredSession::SetMute(int mute, bool force) {
    return m_pTalkSession != nullptr && m_pTalkSession->SetMute(mute, force);
}

bool CBeTransferredSession::SetRecord(int keyIndex, DssKey_Type type) {
    // A negative key index is refused here and does not reach the old call.
    return keyIndex >= 0 && m_pTalkSession != nullptr && m_pTalkSession->SetRecord(keyIndex, type);
}

bool CBeTransferredSession::ProcessURLRecord(int request, bool success, const char* text) {
    return m_pTalkSession != nullptr && m_pTalkSession->ProcessURLRecord(request, success, text);
}

bool CBeTransferredSession::ControlSessionVideo(bool on) {
    return m_pTalkSession != nullptr && m_pTalkSession->ControlSessionVideo(on);
}

void CBeTransferredSession::ResetRecordStatus() {
    if (m_pTalkSession != nullptr) m_pTalkSession->ResetRecordStatus();
}

void CBeTransferredSession::ReStartTalk() {
    if (m_bCurrentTalk && m_pTalkSession != nullptr) m_pTalkSession->ReStartTalk();
}

bool CBeTransferredSession::FarMute(int callId, bool mute) {
    return m_bCurrentTalk && m_pTalkSession != nullptr && m_pTalkSession->FarMute(callId, mute);
}

bool CBeTransferredSession::ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) {
    CSingleSession* current = Current();
    return current != nullptr && current->ProcessFuncKey(key, text, refresh, passOn);
}

// ---- Queries ----

bool CBeTransferredSession::IsInTalking() {
    // While the new call is current the result is false, whatever that call's state.
    // ChangeCurrentSession relies on this when it decides whether to take the focus.
    CCallInfo* callInfo = m_bCurrentTalk && m_pTalkSession ? m_pTalkSession->GetCallInfo() : nullptr;
    return callInfo != nullptr && callInfo->m_bTalkStarted;
}

bool CBeTransferredSession::IsInHold() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bLocalHold;
}

bool CBeTransferredSession::IsInHeld() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bRemoteHold;
}

bool CBeTransferredSession::IsAllowPlayRingTone() {
    TALK_LOG(LOGSINK_NORMAL, "CBeTransferredSession::IsAllowPlayRingTone = %d\n", IsCurrentTalk() ? 1 : 0);
    return IsCurrentTalk();
}

void* CBeTransferredSession::GetDataToUI() {
    m_dataTalking.iTalkingType = 3;
    m_dataTalking.bAllowTran = false;
    m_dataTalking.bAllowConf = false;
    CCallInfo* callInfo = GetCallInfoAsSub();
    m_dataTalking.pCallInfo = callInfo;
    // The encryption mark has two sources: the old call reports its SRTP state, the new call its
    // TLS state. Without a call record the earlier mark stays in place.
    if (callInfo != nullptr) m_dataTalking.bSRTP = m_bCurrentTalk ? callInfo->IsSRTPEncrypt() : callInfo->IsTLSEncrypt();
    // The record is a member that each call refills, so the pointer is valid while the group lives
    // and its contents change with the next request.
    return &m_dataTalking;
}

bool CBeTransferredSession::ProcessBeforeCallOut(const std::string&, CAccount*) {
    // The hold covers both calls, and the call-out is allowed whether or not a call was there to
    // hold.
    HoldSession(true, HOLD_ORDINARY, false);
    return true;
}

// ---- SIP messages ----

bool CBeTransferredSession::OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    // wParam carries the call id; a message for a call outside this group is left for others to
    // handle.
    CBaseSession* sub = GetSessionByCallID(static_cast<int>(msg.wParam));
    if (sub == nullptr) return false;
    if (sub == m_pTalkSession) return OnSIPMsgTalkSession(msg, refresh);
    return OnSIPMsgRingbackSession(msg, refresh);
}

bool CBeTransferredSession::OnSIPMsgTalkSession(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    if (m_pTalkSession == nullptr) return false;
    // A transfer notice for the old call stops here, unhandled and without redraw, since the group
    // already represents that transfer.
    if (msg.message == PHONE_MSG_CALL_BE_TRANSFERED) {
        refresh = false;
        return false;
    }
    // Other messages may end the call and with it this group: nothing of it is used afterwards.
    const bool remoteHold = msg.message == PHONE_MSG_CALL_REMOTE_HOLD;
    const bool handled = m_pTalkSession->OnSIPMsg(msg, refresh);
    if (remoteHold && handled) {
        CCallInfo* callInfo = m_pTalkSession->GetCallInfo();
        // The record is read after the old session has updated it. A far-end hold sets
        // m_bRemoteHold and makes the new call current; once the flag is false, the old call
        // becomes current again.
        if (callInfo != nullptr) ChangeCurrentSession(!callInfo->m_bRemoteHold);
    }
    return handled;
}

bool CBeTransferredSession::OnSIPMsgRingbackSession(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    if (m_pRingbackSession == nullptr) return false;
    if (msg.message == PHONE_MSG_CALL_ESTABLISHED || msg.message == PHONE_MSG_CALL_SESSION_PROGRESS) {
        // Progress or an answer on the new call first holds the old call and switches the current
        // call; only then does the new call's session process the message, so it already has its
        // focus state.
        if (m_pTalkSession != nullptr) m_pTalkSession->HoldSession(true, HOLD_ORDINARY, true);
        ChangeCurrentSession(false);
    }
    return m_pRingbackSession->OnSIPMsg(msg, refresh);
}

void CBeTransferredSession::ChangeCurrentSession(bool talk) {
    if (talk == m_bCurrentTalk) return;
    // This must precede the test below, because IsInTalking reads the flag.
    m_bCurrentTalk = talk;
    // With the focus on the group, the two calls exchange it: talk = false takes it from the old
    // call and gives it to the new one. Both must exist for this.
    if (IsFocusedSession()) {
        if (m_pTalkSession != nullptr && m_pRingbackSession != nullptr) {
            m_pTalkSession->OnFocusEvent(talk);
            m_pRingbackSession->OnFocusEvent(!talk);
        }
    } else if (m_pHostSession == nullptr && IsInTalking()) {
        // A group without focus claims it only on a switch back to an old call whose media runs.
        // Under a host it leaves the focus alone.
        CSessionManager::GetInstance()->SetFocusSession(this);
    }
}

// ---- Hold ----

void CBeTransferredSession::HoldSession(bool hold, HOLD_TYPE type, bool) {
    // Only a resume goes through the other sessions, and it does so before this group's calls are
    // taken off hold.
    if (!hold) CSessionManager::GetInstance()->HoldAllSession(this);
    CCallInfo* oldCall = nullptr;
    if (m_pTalkSession != nullptr) {
        m_pTalkSession->HoldSession(hold, type, true);
        oldCall = m_pTalkSession->GetCallInfo();
    }
    if (m_pRingbackSession != nullptr) {
        // A ringback tone may be playing while the new call is current, so holding the focused
        // group stops it before the new call's session gets its focus event again.
        if (hold && !m_bCurrentTalk && IsFocusedSession()) {
            voice_StopTone(TONE_RINGBACK);
            m_pRingbackSession->OnFocusEvent(true);
        }
        CCallInfo* newCall = m_pRingbackSession->GetCallInfo();
        if (oldCall != nullptr && newCall != nullptr) {
            // The flag is copied after the old call has processed the request, so IsInHold gives
            // the same answer whichever call is current. The talk state below follows the
            // requested value instead.
            newCall->m_bLocalHold = oldCall->m_bLocalHold;
            newCall->m_eTalkState = hold ? TS_HOLD : TS_TALK;
        }
    }
    // Comes last so that the key binding evaluates the group with both records already updated.
    CDsskeyBindManager::GetInstance()->ProcessAfterBind(this);
}

// ---- Screen actions ----

bool CBeTransferredSession::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr) return false;
    switch (action->eAction) {
        case kActionEnd:
            // An end sent by a phone message does not end a held group; an end with another wParam
            // ends both calls in any state.
            if (action->wParam == kEndByPhoneMessage && IsInHold()) return false;
            ExitSessionAndSub();
            return true;
        case kActionNewCall:
        case kActionCallPark:
        case kActionScreenMark:
        case kActionDoorCamera:
        case kActionOpenDoor:
            // These actions belong to the old call even while the new one is current; without an
            // old call they count as handled.
            return m_pTalkSession == nullptr || m_pTalkSession->OnActionEvent(action, refresh);
        case kActionHold:
        case kActionResume:
        case kActionToggleHold: {
            // A toggle becomes a definite request: if the current call is held, `hold` is false
            // and the group resumes; otherwise it is held.
            const bool hold = action->eAction == kActionToggleHold ? !IsInHold() : action->eAction == kActionHold;
            HoldSession(hold, HOLD_ORDINARY, false);
            // UpdateWnd redraws with the hold reason, so the caller's general redraw is switched
            // off.
            refresh = false;
            CTalklogicManager::GetInstance()->UpdateWnd(kUpdateHold);
            return true;
        }
        case kActionMute:
            // Mute applies only to a current old call; otherwise the action is consumed without
            // effect or redraw.
            if (m_bCurrentTalk && m_pTalkSession != nullptr) return m_pTalkSession->OnActionEvent(action, refresh);
            refresh = false;
            return true;
        case kActionVideoOn:
        case kActionVideoOff: {
            if (!m_bCurrentTalk || m_pTalkSession == nullptr) {
                refresh = false;
                return true;
            }
            const bool handled = m_pTalkSession->OnActionEvent(action, refresh);
            // The pointer is read again after the action rather than assumed to be still set. The
            // video flag is then copied so that both records agree when the current call changes.
            CCallInfo* oldCall = m_pTalkSession != nullptr ? m_pTalkSession->GetCallInfo() : nullptr;
            CCallInfo* newCall = m_pRingbackSession != nullptr ? m_pRingbackSession->GetCallInfo() : nullptr;
            if (oldCall != nullptr && newCall != nullptr) newCall->m_bLocalVideoOn = oldCall->m_bLocalVideoOn;
            return handled;
        }
        default: return false;
    }
}

// ---- Programmable and channel keys ----

bool CBeTransferredSession::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr) return false;
    const int type = key->GetDsskeyType();
    // Other key types are declined without redraw; a line or calling key merely brings the group
    // to the front and leaves its calls as they are.
    if (!IsCallingNonLineDsskeyType(type) && type != DT_LINE) {
        refresh = false;
        return false;
    }
    CSessionManager::GetInstance()->SetFocusSession(this);
    return true;
}

bool CBeTransferredSession::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    // The group also reacts when the focus lies on the topmost session of its host chain.
    if (key == nullptr || !IsThisOrTopestHostSesssionFocused()) return false;
    const int type = key->GetDsskeyType();
    if (IsCallingNonLineDsskeyType(type)) {
        ExitSessionAndSub();  // this group is gone now
        return true;
    }
    if (type != DT_LINE) {
        refresh = false;
        return false;
    }
    HoldSession(!IsInHold(), HOLD_ORDINARY, false);
    CCallInfo* callInfo = GetCallInfoAsSub();
    // The state is read again after the toggle. A resumed group is finished here; a group just put
    // on hold goes on to a dial screen for the same account, ready for another call.
    if (!IsInHold() || callInfo == nullptr) return true;
    return CTalklogicManager::GetInstance()->EnterDialUI(std::string(), callInfo->GetAccountID(), 0);
}

bool CBeTransferredSession::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    if (key == nullptr) return false;
    const int type = key->GetDsskeyType();
    CTalklogicManager* talk = CTalklogicManager::GetInstance();
    // Null for a key that is not a session-binding key. Line and calling keys are then declined,
    // while a prefix key needs nothing but its value.
    auto* bindKey = dynamic_cast<CDssKeyBindSession*>(key);
    if (type == DT_PREFIX) return talk->EnterDialUI(key->GetValue(), -1, 0);
    if (type == DT_LINE) return bindKey != nullptr && talk->EnterDialUI(bindKey, std::string());
    // A page-out has no place on this screen.
    if (type == DT_PAGING) return false;
    if (IsCallingNonLineDsskeyType(type)) return bindKey != nullptr && talk->CallOutByDsskey(bindKey, false);
    refresh = false;
    return false;
}

bool CBeTransferredSession::ProcessChannelKey(int key, bool& refresh) {
    // An exit key ends both calls only when the group is not held; on a held group the key goes to
    // the old call like other channel keys.
    if (IsChannelKeyToExit(key) && !IsInHold()) {
        ExitSessionAndSub();
        return true;
    }
    if (m_pTalkSession != nullptr) return m_pTalkSession->ProcessChannelKey(key, refresh);
    refresh = false;
    return false;
}

// ---- Ending ----

void CBeTransferredSession::ExitSessionAndSub() {
    // Has to run before the loop, which clears m_pTalkSession and would turn this into a no-op.
    ResetRecordStatus();
    // The loop takes the addresses of the members so that each one can be cleared before its
    // session exits.
    for (CSingleSession** sub : {&m_pTalkSession, &m_pRingbackSession}) {
        CSingleSession* session = *sub;
        if (session == nullptr) continue;
        *sub = nullptr;
        // Without a host the exiting session does not call back into OnSubSessionExit, which would
        // dissolve the group and focus the other call halfway through this loop.
        session->SetHostSession(nullptr);
        session->ExitSession(true, true);
    }
    // Both members are null by now, so ExitSession has no calls to release and just deletes the
    // group.
    ExitSession(false, true);
}

// The first parameter is ignored because the calls are not ended here. They must leave the group
// before it is deleted, or they would keep a pointer to a destroyed host.
void CBeTransferredSession::ExitSession(bool, bool restoreIdle) {
    for (CSingleSession* sub : {m_pTalkSession, m_pRingbackSession})
        if (sub != nullptr) sub->SetHostSession(m_pHostSession);
    // Deletes this object, so neither this method nor its callers may touch members afterwards.
    CSessionManager::GetInstance()->DeleteSession(this, restoreIdle);
}

void CBeTransferredSession::OnSubSessionExit(CBaseSession* sub) {
    // A session already detached from the group, as in ExitSessionAndSub, is ignored.
    if (sub == nullptr || sub->GetHostSession() != this) return;
    CSingleSession* remaining = nullptr;
    if (sub == m_pTalkSession) {
        remaining = m_pRingbackSession;
        // Done before the member is cleared, since the call goes through it; `remaining` is null
        // if the group has no new call.
        m_pTalkSession->FwdSponsorOrFollow(SPONSOR_TRAN, remaining);
        // Clearing the member keeps ExitSession from giving the leaving session a new host.
        m_pTalkSession = nullptr;
    } else if (sub == m_pRingbackSession) {
        remaining = m_pTalkSession;
        m_pRingbackSession = nullptr;
    } else {
        return;
    }
    // The bindings move to the remaining call before the group is deleted, because the base
    // destructor removes whatever is still bound to the group.
    CDsskeyBindManager::GetInstance()->ModifySession(this, remaining);
    SetFocusedAfterExit(remaining);
}

void CBeTransferredSession::SetFocusedAfterExit(CSingleSession* remaining) {
    // The focus has to be checked and handed over while the group still exists; a group under a
    // host leaves the focus unchanged.
    if (remaining != nullptr && IsFocusedSession() && m_pHostSession == nullptr)
        CSessionManager::GetInstance()->SetFocusSession(remaining);
    // Runs even when no call remains; a remaining call takes over the group's host, or becomes
    // visible if there is none.
    ExitSession(false, true);
}
