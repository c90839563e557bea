// Call state 7, an answered call: entry, hold and resume, media restart, SIP events, screen actions,
// channel keys, swap, new calls and conferences, and the talking screen's record.
#include "TalkRoutine.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "Account.h"
#include "ActionURInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DsskeyBindManager.h"
#include "MulticastPage.h"
#include "NetworkConfRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orv_trace.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using ORV_MsgQueueHelper::msgObject;

// Timer lengths (ms).
constexpr int kPreDTMFDelayMs = 200;
// Armed by a resume outside a local conference. While it runs a further resume is refused, so
// resume, hold, resume within 300 ms leaves the call held.
constexpr int kHoldGuardMs = 300;
constexpr int kHoldAlertDefaultMs = 30000;
// The hold alert's beep: its length and channel.
constexpr int kHoldAlertToneMs = 300;

// The conference types of an account.
constexpr int kConfTypeLocal = 0;
constexpr int kConfTypeNetwork = 2;
// The bridged-line type whose public and private holds have messages of their own.
constexpr int kBLATypeWithHoldKinds = 1;
constexpr HOLD_TYPE kHoldPublic = 1;
constexpr HOLD_TYPE kHoldPrivate = 2;
// The audio direction of a media record that only receives.
constexpr int32_t kAudioReceiveOnly = 2;
// The entry screen of a park number.
constexpr uint32_t kDialTypePark = 6;

// Screen actions.
enum : int {
    kActionTextChange = 2,
    kActionPark = 3,
    kActionEnd = 6,
    kActionNewCall = 7,
    kActionAnswer = 8,
    kActionRefuse = 9,
    kActionHold = 12,
    kActionResume = 13,
    kActionSwap = 14,
    kActionMute = 15,
    kActionTransfer = 16,
    kActionConference = 17,
    kActionReseizeVideo = 19,
    kActionVideoOn = 21,
    kActionVideoOff = 22,
    kActionDismiss = 23,
    kActionScreenMark = 26,
    kActionDoorCamera = 27,
    kActionOpenDoor = 28,
    kActionGroupListening = 30,
    kActionTogglePublicHold = 31,
    kActionTogglePrivateHold = 32,
    kActionToggleHold = 33,
    kActionParkAlso = 42,
    kActionGroupPark = 43,
    kActionFlash = 45,
    kActionDismissAlso = 48,
};
// The hang-up of the web pages: it leaves a held call alone.
constexpr uint32_t kEndFromWeb = 2;

// The talk window's partial redraws.
constexpr UPDATE_REASON kUpdateMute = 1;
constexpr UPDATE_REASON kUpdateHold = 2;
constexpr UPDATE_REASON kUpdateVideo = 3;

// Null for a null session as well as for one of another kind, so callers test the result once.
CSingleSession* Single(CBaseSession* session) { return dynamic_cast<CSingleSession*>(session); }

// The text a screen action carries.
std::string ActionText(const DataUI2Logic* action) {
    // The cast is unchecked: a sender of a text action must let pData point to a std::string or
    // leave it null, which reads as empty text.
    const auto* text = static_cast<const std::string*>(action->pData);
    return text != nullptr ? *text : std::string();
}

}  // namespace

// A timer field holds its length in ms while the timer is armed and -1 while it is idle. The other
// timer fields get their -1 in the class; this one has no default there, so it must be set here.
CTalkRoutine::CTalkRoutine() : m_iPreDTMFDelayTimer(kPreDTMFDelayMs) { m_eRoutineState = ROUTINE_TALKING; }

// The qualified name shows that only this class's version runs: in a destructor the part of a
// derived routine, such as the network conference's, is already gone.
CTalkRoutine::~CTalkRoutine() { CTalkRoutine::CancelAllTimers(); }

// A timer added to the class needs a line here and a branch in OnTimer, otherwise it could outlive
// the routine whose field identifies it.
void CTalkRoutine::CancelAllTimers() {
    CBaseRoutine::CancelAllTimers();
    CancelTimer(m_iRecordTipTimer);
    CancelTimer(m_iHoldAlertTimer);
    CancelTimer(m_iHoldGuardTimer);
    CancelTimer(m_iBlindTranTimer);
    CancelTimer(m_iTranFailedAlertTimer);
    CancelTimer(m_iPreDTMFDelayTimer);
    CancelTimer(m_iBlindTranDelayTimer);
    CancelTimer(m_iKeyTranDelayTimer);
    CancelTimer(m_iHoldTranTimer);
    CancelTimer(m_iTranDTMFTimer);
}

// ---- Entry and exit ----

void CTalkRoutine::AfterRoutineCreate(void*) {
    voice_SwitchEHSStatus();
    // Must come before IsAllowConf below, which demands TS_TALK. A call that enters with either
    // hold flag set therefore gets no automatic conference.
    SetTalkState();
    if (m_pCallInfo != nullptr) m_pCallInfo->SetOriginalRemoteInfo();
    CTalklogicManager::GetInstance()->StopAutoRedial();
    // The automatic DTMF is not sent at entry but 200 ms later, when OnTimer calls SendAutoDTMF.
    SetPreDTMFDelayTimer();
    if (m_pCallInfo != nullptr && m_pCallInfo->m_bConfOnAnswer) {
        // Cleared before the attempt, so a conference asked for at dialling is tried once; if it
        // is not allowed now, the request is dropped.
        m_pCallInfo->m_bConfOnAnswer = false;
        if (IsAllowConf()) EstablishConf();
    }
}

void CTalkRoutine::BeforeRoutineDestroy(bool replaced) {
    CBaseRoutine::BeforeRoutineDestroy(replaced);
    // TS_HOLD is left out because HoldRoutine has already dealt with the media when the call was
    // put on hold.
    if (m_pCallInfo != nullptr && (m_pCallInfo->m_eTalkState == TS_TALK || m_pCallInfo->m_eTalkState == TS_HELD))
        StopTalk(m_pCallInfo, false);
    if (IsTranFailed()) ExitTransFailedAlert();
    SettleConsultation();  // the transferred call is gone: the target has had its time
}

void CTalkRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CTalkRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
    UpdateRecordStatus(focused);
}

bool CTalkRoutine::ProcessBeforeCallOut(const std::string&, CAccount*) {
    // The flag is tested first so that a call already held does not run into HoldRoutine's
    // refusal. The new call is never blocked here: the result is true whatever the hold returns.
    if (m_pCallInfo != nullptr && !m_pCallInfo->m_bLocalHold) HoldRoutine(true, HOLD_ORDINARY, false);
    return true;
}

void CTalkRoutine::SetTalkState() {
    if (m_pCallInfo == nullptr) return;
    // The local hold wins over the remote one. With both flags set the state is TS_HOLD, and it
    // becomes TS_HELD only when this side resumes.
    m_pCallInfo->m_eTalkState = m_pCallInfo->m_bLocalHold ? TS_HOLD : m_pCallInfo->m_bRemoteHold ? TS_HELD : TS_TALK;
}

bool CTalkRoutine::IsDoorStation() const {
    // Contact types 1 and 2 count as door stations. Their media is not restarted on a resume, and
    // ReStartTalk sets up the network for them first.
    return m_pCallInfo != nullptr && (m_pCallInfo->m_iContactType == 1 || m_pCallInfo->m_iContactType == 2);
}

// ---- Hold and resume ----

bool CTalkRoutine::HoldRoutine(bool hold, HOLD_TYPE type, bool inConf) {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return false;
    // Refuses a change to the state the call already has. The exception is a call whose hold is
    // media-only: a real hold may still follow, since the far end has to be told.
    if ((hold && callInfo->m_bLocalHold && !callInfo->m_bHoldMediaOnly) || (!hold && !callInfo->m_bLocalHold)) {
        orvErrorMessage(false, "TalkRoutine", 927, "[TALK] Current Routine is already hold or unhold!");
        return false;
    }
    const bool inLocalConf = m_pCallSession != nullptr && m_pCallSession->InLocalConf();
    // With the local hold flag set, a request that got this far is a resume or the hold after a
    // media-only one. It arms the guard, and while the guard runs the next such request is
    // refused; -1 means that it is idle. A local conference skips this, as its parties change
    // together.
    if (!inLocalConf && callInfo->m_bLocalHold) {
        if (m_iHoldGuardTimer != -1) return false;
        m_iHoldGuardTimer = kHoldGuardMs;
        SetTimer(m_iHoldGuardTimer);
    }
    // Only one call may talk, so the others are held before this one resumes. The parties of a
    // local conference skip this, or each resumed party would put the previous one on hold again.
    if (!hold && !inConf) CSessionManager::GetInstance()->HoldAllSession(m_pCallSession);
    if (m_pCallSession != nullptr && m_pCallSession->BeMulticastPage()) return HoldPagingTalk(hold);

    // The message goes out while m_bLocalHold still has its old value; the flag, the state and the
    // media follow.
    SignalHold(hold, type);
    callInfo->m_bLocalHold = hold;
    if (hold) {
        callInfo->m_eTalkState = TS_HOLD;
        // Inside a local conference the single party's media is not stopped here; only its started
        // flag falls, so that a later ReStartTalk does not take the media for running.
        if (inLocalConf)
            callInfo->m_bTalkStarted = false;
        else
            StopTalk(callInfo, true);
        // All parties of a conference are held together, so only the first of them arms the alert;
        // otherwise each party would beep.
        if (!inConf || (m_pCallSession != nullptr && m_pCallSession->IsFirstSubInConf())) SetHoldAlertTimer();
    } else {
        // The far end still holds the call: the resume ends only the local hold, and no media
        // starts.
        if (callInfo->m_bRemoteHold) {
            callInfo->m_eTalkState = TS_HELD;
        } else {
            callInfo->m_eTalkState = TS_TALK;
            if (!IsDoorStation()) RestartResumedMedia();
        }
        CancelHoldAlertTimer();
    }
    callInfo->SendActionURL(hold ? AUHold : AUUnHold, m_pCallSession);
    // Skipped for conference parties, for which this routine runs once per party.
    if (!inConf) CDsskeyBindManager::GetInstance()->ProcessAfterBind(m_pCallSession);
    CTalklogicManager::GetInstance()->SetLight(nullptr);
    return true;
}

// Tells the far end of the change and touches neither the flags nor the media, which are
// HoldRoutine's part. A type that is not ordinary, public or private sends nothing.
void CTalkRoutine::SignalHold(bool hold, HOLD_TYPE type) {
    CCallInfo* callInfo = m_pCallInfo;
    if (type == HOLD_ORDINARY) {
        CTalklogicManager* manager = CTalklogicManager::GetInstance();
        // With this setting, a call that the far end already holds gets no hold message when an
        // intercom call caused the change. The intercom mark is used up here, so the next change
        // is signalled normally.
        if (configParser_GetConfigInt("NotHoldByIntercomCall") != 0 && manager->GetCallInIntercom() &&
            callInfo->m_bRemoteHold) {
            manager->SetCallInIntercom(false);
            return;
        }
        callInfo->SendHoldMsg(hold);
        return;
    }
    if (type != kHoldPublic && type != kHoldPrivate) return;
    // Public and private hold exist only for one bridged-line type; on other lines both become an
    // ordinary hold message.
    if (callInfo->GetBLAType() != kBLATypeWithHoldKinds) {
        callInfo->SendHoldMsg(hold);
        return;
    }
    // Room for the longest text: 17 characters of prefix, up to 11 for a 32-bit number with its
    // sign, and the terminating zero make 29.
    char text[32];
    std::snprintf(text, sizeof text, "appearance-index=%d", callInfo->m_iBLAIndex);
    TALK_LOG(LOGSINK_NORMAL, "[TALK] HoldRoutine:[hold:%d] [str:%s]\n", hold ? 1 : 0, text);
    if (callInfo->m_pAccount == nullptr) return;
    // The length counts the terminating zero: index 3 gives "appearance-index=3", 18 characters,
    // passed as 19.
    callInfo->m_pAccount->PostSIPClientThreadMsgEx(type == kHoldPublic ? SIP_MSG_BLA_PUBLIC_HOLD
                                                                       : SIP_MSG_BLA_PRIVATE_HOLD,
                                                   static_cast<unsigned>(callInfo->m_iCallId), hold ? 1 : 0,
                                                   static_cast<int>(std::strlen(text) + 1), text);
}

void CTalkRoutine::RestartResumedMedia() {
    CCallInfo* callInfo = m_pCallInfo;
    // What may still run is stopped first, and the parameters are built anew because they can have
    // changed while the call was held.
    StopTalk(callInfo, false);
    callInfo->SetVPMParam();
    voice_StartTalk(callInfo->m_iCallId, &callInfo->m_tVPMParam, !callInfo->m_bLocalVideoOn, callInfo->GetAccountID());
    // voice_StartTalk is called directly here, so the flag is set by hand. ReStartTalk reads it to
    // tell whether equal parameters mean that nothing has to be done.
    callInfo->m_bTalkStarted = true;
    CTalklogicManager::GetInstance()->ProcessBeforeAnswerCall(m_pCallSession);
}

// HoldRoutine hands a page over after its own checks and after holding the other calls, so a
// direct caller gets neither. No SIP message is sent.
bool CTalkRoutine::HoldPagingTalk(bool hold) {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr || m_pCallSession == nullptr || !m_pCallSession->BeMulticastPage()) {
        TALK_LOG(LOGSINK_WARNING, "[TALK] Not Paging Talking !\n");
        return false;
    }
    callInfo->m_bLocalHold = hold;
    if (hold) {
        callInfo->m_eTalkState = TS_HOLD;
        // SP_HOLD applies just to the stop that follows and is taken back right after it; left in
        // place, the final end of the page would also count as a hold.
        callInfo->m_eStopPageType = SP_HOLD;
        StopTalk(callInfo, false);
        callInfo->m_eStopPageType = SP_OTHER;
        SetHoldAlertTimer();
    } else {
        callInfo->m_eTalkState = TS_TALK;
        StopTalk(callInfo, false);
        // The page is switched back to talking before the voice starts. The stored media
        // parameters are used as they are, without the rebuilding an ordinary resume does.
        CMulticastPage::GetInstance()->PagingTalkSwitch(callInfo->m_iCallId, true);
        voice_StartTalk(callInfo->m_iCallId, &callInfo->m_tVPMParam, false, 0);
        callInfo->m_bTalkStarted = true;
        CTalklogicManager::GetInstance()->ProcessBeforeAnswerCall(m_pCallSession);
        CancelHoldAlertTimer();
    }
    callInfo->SendActionURL(hold ? AUHold : AUUnHold, m_pCallSession);
    CDsskeyBindManager::GetInstance()->ProcessAfterBind(m_pCallSession);
    return true;
}

// ---- Hold alert and the automatic DTMF's delay ----

void CTalkRoutine::SetHoldAlertTimer() {
    // With the switch at 0 no timer is armed, and the field stays idle.
    if (configParser_GetConfigInt("PlayHoldToneSwitch") == 0) return;
    // A delay of 0 (or a negative one) repeats the alert every 30 s; a huge one is cut to fit.
    const int delay = configParser_GetConfigInt("PlayHoldToneDelay");
    // A delay of 10 gives 10001 ms. The largest delay that is multiplied is 2147482, giving
    // 2147482001, which still fits an int; from 2147483 on the value is INT_MAX - 1. No result can
    // be -1, the mark of an idle timer.
    m_iHoldAlertTimer = delay <= 0 ? kHoldAlertDefaultMs : delay >= INT_MAX / 1000 ? INT_MAX - 1 : delay * 1000 + 1;
    SetTimer(m_iHoldAlertTimer);
}

void CTalkRoutine::CancelHoldAlertTimer() { CancelTimer(m_iHoldAlertTimer); }

// Asked at each tick and not when the timer is armed: a held call in the background stays silent,
// and its beeps come back once it is shown again. A conference party is judged by its host as
// well, since the host may be the session with the focus.
bool CTalkRoutine::IsPlayHoldAlert() const {
    if (m_pCallSession == nullptr) return false;
    if (m_pCallSession->IsFocusedSession() && !m_pCallSession->IsHide()) return true;
    const CBaseSession* host = m_pCallSession->GetHostSession();
    return host != nullptr && host->IsFocusedSession() && !host->IsHide();
}

void CTalkRoutine::SetPreDTMFDelayTimer() {
    // The length is written again before each start because a cancelled timer no longer holds it.
    m_iPreDTMFDelayTimer = kPreDTMFDelayMs;
    SetTimer(m_iPreDTMFDelayTimer);
}

void CTalkRoutine::CancelPreDTMFDelayTimer() { CancelTimer(m_iPreDTMFDelayTimer); }

// ---- Media restart ----

bool CTalkRoutine::ReStartTalk(const VOICE_PARAM* param) {
    CCallInfo* callInfo = m_pCallInfo;
    if (param == nullptr || callInfo == nullptr) return false;
    // Media that already runs with these parameters is left alone, which avoids a gap in the
    // sound. A call whose talk has not started, or whose media alone is on hold, is restarted even
    // when the parameters are equal.
    if (callInfo->m_bTalkStarted && !callInfo->m_bHoldMediaOnly && IsRunningMedia(*callInfo, *param)) return false;
    TALK_LOG(LOGSINK_NORMAL, "VoiceParam Changed!\n");
    // Stopping comes before the copy, so the old media is stopped while the call still has the
    // parameters it was started with.
    StopTalk(callInfo, false);
    callInfo->m_tVPMParam = *param;
    // A non-zero result counts as success and is remembered in the call; the talk is started in
    // either case.
    if (IsDoorStation() && voice_SetupNetwork(callInfo->m_iCallId, &callInfo->m_tVPMParam) != 0)
        callInfo->m_bNetworkSetup = true;
    StartTalk(callInfo);
    return true;
}

// ---- SIP events ----

bool CTalkRoutine::ReadOfferedMedia(const msgObject& msg, VOICE_PARAM& param) {
    // The caller may use param only when this returns true; otherwise it keeps its former
    // parameters or makes its own.
    if (ReadVoiceParam(msg, param)) return true;
    if (msg.GetExtraSize() > 0)
        TALK_LOG(LOGSINK_WARNING, "CTalkRoutine: no whole media record (%d bytes), taken as none\n",
                 msg.GetExtraSize());
    return false;
}

bool CTalkRoutine::OnSIPMsg(msgObject& msg, bool& refresh) {
    bool handled = false;
    // Any message but a transfer result ends a transfer-failed alert and counts as handled, even
    // if the switch has no case for it. Cases that assign handled themselves replace this value.
    if (msg.message != PHONE_MSG_TRANSFER_RESULT && IsTranFailed()) {
        ExitTransFailedAlert();
        handled = true;
    }
    CCallInfo* callInfo = m_pCallInfo;
    VOICE_PARAM param;
    switch (msg.message) {
        case PHONE_MSG_CALL_ESTABLISHED_PREVIEW:
            refresh = false;
            TALK_LOG(LOGSINK_NORMAL, "CRoutineTalk: PHONE_MSG_CALL_ESTABLISHED_PREVIEW\n");
            if (ReadOfferedMedia(msg, param)) handled = ReStartTalk(&param);
            break;
        case PHONE_MSG_CALL_RINGBACK:
            handled = true;
            refresh = false;
            ProcessRingbackSIPMsg(msg);
            break;
        case PHONE_MSG_CALL_ESTABLISHED:
        case PHONE_MSG_CALL_SESSION_PROGRESS: {
            refresh = false;
            if (callInfo == nullptr) break;
            const bool whole = ReadOfferedMedia(msg, param);
            // A call on hold at either end keeps the new parameters without starting media, which
            // would make a held call audible.
            if (callInfo->m_eTalkState != TS_TALK) {
                if (whole) callInfo->m_tVPMParam = param;
                TALK_LOG(LOGSINK_NORMAL, "reveived PHONE_MSG_CALL_ESTABLISHED, but not in TS_TALK!\n");
                return false;
            }
            voice_StopTone(TONE_ANY);
            if (whole) {
                // The media type is noted before the restart because the restart may change it.
                // Only a changed type needs the whole screen drawn again; new parameters of the
                // same type do not.
                const int kind = callInfo->m_iMediaType;
                handled = ReStartTalk(&param);
                if (callInfo->m_iMediaType != kind) refresh = true;
            }
            break;
        }
        case PHONE_MSG_CALL_REMOTE_HOLD: {
            handled = true;
            const bool held = msg.lParam != 0;
            // A repeated hold or resume message changes nothing, but it still counts as handled.
            if (callInfo == nullptr || callInfo->m_bRemoteHold == held) break;
            callInfo->m_bRemoteHold = held;
            CTalklogicManager::GetInstance()->SetLight(nullptr);
            // Under a local hold only the flag is noted. HoldRoutine reads it on the resume and
            // then goes to TS_HELD instead of TS_TALK.
            if (callInfo->m_bLocalHold) break;
            if (!held) {
                // No media restarts here. The state lets a following PHONE_MSG_CALL_ESTABLISHED
                // past its TS_TALK check, and that message brings the parameters.
                callInfo->m_eTalkState = TS_TALK;
                break;
            }
            callInfo->m_eTalkState = TS_HELD;
            const bool whole = ReadOfferedMedia(msg, param);
            // A party of a local conference keeps the parameters for later; its own media is not
            // restarted.
            if (m_pCallSession != nullptr && m_pCallSession->InLocalConf()) {
                if (whole) callInfo->m_tVPMParam = param;
                break;
            }
            // Without a media record the call goes on with its present parameters, changed to
            // receive only, so that this side stops sending while music or an announcement can
            // still be heard.
            if (!whole) {
                param = callInfo->m_tVPMParam;
                param.iAudioSendRecv = kAudioReceiveOnly;
            }
            ReStartTalk(&param);
            break;
        }
        case PHONE_MSG_CALL_FAIL: {
            handled = true;
            std::string text = GetCodeShowInfo(msg);
            // May replace or delete this routine, so only local variables are used from here to
            // the return. The callee takes a writable buffer, hence the local copy of the text.
            ProcessAfterCallFinished(&text[0], true, true, true);
            break;
        }
        case PHONE_MSG_CALL_FORWARDED:
        case PHONE_MSG_CALLEE_ID: {
            sipua_user_info_t party;
            // Without a party record null is passed on, and the callee decides whether anything
            // was replaced.
            handled = ReplaceRemoteInfo(callInfo, ReadParty(msg, party) ? &party : nullptr);
            break;
        }
        case PHONE_MSG_CALL_BE_TRANSFERED:
            handled = true;
            BeTransferred(msg);
            break;
        case PHONE_MSG_CALL_REPLACED:
            handled = true;
            if (callInfo != nullptr) ProcessReplaced(msg);
            break;
        case PHONE_MSG_CALL_FINISHED:
            handled = true;
            ProcessFinished();
            break;
        case PHONE_MSG_CLICK_TO_DIAL:
            if (callInfo == nullptr) break;
            // A non-zero lParam asks for a hold, zero for a resume. A request that matches the
            // present state is left unhandled, which also avoids HoldRoutine's refusal.
            if (msg.lParam != 0 && callInfo->m_eTalkState != TS_HOLD) {
                HoldRoutine(true, HOLD_ORDINARY, false);
                handled = true;
            } else if (msg.lParam == 0 && callInfo->m_eTalkState == TS_HOLD) {
                HoldRoutine(false, HOLD_ORDINARY, false);
                handled = true;
            }
            break;
        case PHONE_MSG_I_FRAME_SYNC_REQUEST:
            if (callInfo != nullptr) voice_ResendIFrame(callInfo->m_iCallId);
            break;
        case PHONE_MSG_TRANSFER_RESULT:
            // A result that belongs to no transfer posted by this routine is ignored.
            if (!m_bTransferRequested) break;
            handled = true;
            ProcessTransferResult(msg, refresh);
            break;
        default:
            break;
    }
    return handled;
}

void CTalkRoutine::ProcessReplaced(msgObject& msg) {
    CCallInfo* callInfo = m_pCallInfo;
    sipua_user_info_t party;
    // The party is updated even when the call id stays the same; only a new id goes on to move the
    // media.
    if (ReadParty(msg, party)) callInfo->SetRemoteInfo(&party, false);
    const int callId = static_cast<int>(msg.lParam);
    if (callId == callInfo->m_iCallId) return;
    // The hold flag belonged to the former party; the new one starts without it.
    callInfo->m_bRemoteHold = false;
    // Must run before the id changes: afterwards it would address the new call and leave the old
    // one's media running.
    StopTalk(callInfo, false);
    callInfo->m_iCallId = callId;
    // A call held here takes only the new id. Its media starts on the resume, which reads the id
    // from the call info.
    if (callInfo->m_bLocalHold) return;
    // The host learns of the new id before the media starts on it.
    if (m_pCallSession != nullptr && m_pCallSession->GetHostSession() != nullptr)
        m_pCallSession->GetHostSession()->OnSubSessionChanged(m_pCallSession);
    callInfo->m_eTalkState = TS_TALK;
    StartTalk(callInfo);
}

void CTalkRoutine::ProcessFinished() {
    CSingleSession* session = m_pCallSession;
    if (m_pCallInfo == nullptr || session == nullptr) return;
    // After a posted transfer the end of the call means success: it is reported as such and the
    // session closes without a finished screen.
    if (m_bTransferRequested) {
        m_pCallInfo->SendActionURL(AUTransferFinished, session);
        session->ExitSession(true, true);
        return;
    }
    // Read beforehand, since the finished state replaces this routine.
    std::string duration = session->GetTalkDuration();
    // Replaces or deletes this routine: nothing of it is used afterwards.
    ProcessAfterCallFinished(&duration[0], false, false, !m_pCallInfo->m_bInNetworkConf);
    // The end of this call may have given the focus to a network conference that was held for it;
    // that conference is resumed. The session is fetched anew from the manager because this
    // routine may be gone.
    CSingleSession* focused = Single(CSessionManager::GetInstance()->GetFocusedSession());
    auto* conference = focused != nullptr ? dynamic_cast<CNetworkConfRoutine*>(focused->GetRoutine()) : nullptr;
    if (conference != nullptr) conference->HoldRoutine(false, HOLD_ORDINARY, false);
}

// ---- Timers ----

bool CTalkRoutine::OnTimer(TIMER_ID id, bool& refresh) {
    // Timers repeat until cancelled, as the hold alert's does on purpose, so a branch meant to run
    // once has to cancel its timer. An id of no field here returns false.
    if (id == TimerId(m_iRecordTipTimer)) {
        CancelTimer(m_iRecordTipTimer);
        if (m_pCallInfo != nullptr) m_pCallInfo->m_iURLRecordResult = 0;
    } else if (id == TimerId(m_iHoldAlertTimer)) {
        refresh = false;
        // A transfer-failed alert has its own sound, so the hold alert ends for good instead of
        // beeping into it. Otherwise the timer runs on, even while the call is not shown.
        if (IsTranFailed())
            CancelHoldAlertTimer();
        else if (IsPlayHoldAlert())
            voice_PlayToneInTalk(TONE_HOLD_ALERT, kHoldAlertToneMs, CHANNEL_HANDFREE);
    } else if (id == TimerId(m_iHoldGuardTimer)) {
        refresh = false;
        CancelTimer(m_iHoldGuardTimer);
    } else if (id == TimerId(m_iTranFailedAlertTimer)) {
        TransFailedAlertExpired(refresh);
    } else if (id == TimerId(m_iBlindTranTimer)) {
        refresh = false;
        // Cancelled before the session ends, since ending it may delete this routine together with
        // the field.
        CancelTimer(m_iBlindTranTimer);
        if (m_pCallSession != nullptr) m_pCallSession->ExitSession(true, true);
    } else if (id == TimerId(m_iPreDTMFDelayTimer)) {
        SendAutoDTMF();
        CancelPreDTMFDelayTimer();
    } else if (id == TimerId(m_iBlindTranDelayTimer)) {
        BlindTransferDelayExpired();
    } else if (id == TimerId(m_iKeyTranDelayTimer)) {
        refresh = false;
        KeyTransferDelayExpired();
    } else if (id == TimerId(m_iHoldTranTimer)) {
        HoldTransferDelayExpired();
    } else if (id == TimerId(m_iTranDTMFTimer)) {
        refresh = false;
        TransferDTMFGapExpired();
    } else {
        return false;
    }
    return true;
}

// ---- Screen actions ----

bool CTalkRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr) return false;
    CCallInfo* callInfo = m_pCallInfo;
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    switch (action->eAction) {
        case kActionTextChange: {
            refresh = false;
            const std::string text = ActionText(action);
            return OnTextChange(text.c_str());
        }
        case kActionPark:
        case kActionParkAlso:
            // The same key serves twice: the first press opens the number entry, the second parks
            // the call to what was entered.
            if (m_bPrePark)
                ParkToNumber(ActionText(action));
            else
                EstablishPark();
            return true;
        case kActionEnd:
            // Inside the park entry the end key only closes the entry; the call goes on.
            if (m_bPrePark) {
                ExitPrePark();
                return true;
            }
            // Returned as not done, so a hang-up from the web pages leaves a held call in place.
            if (callInfo != nullptr && callInfo->m_bLocalHold && action->wParam == kEndFromWeb) return false;
            if (m_pCallSession != nullptr) m_pCallSession->ExitSession(true, true);
            return true;
        case kActionNewCall:
            EstablishNewDial(false);
            return true;
        case kActionAnswer:
        case kActionRefuse:
            if (action->eAction == kActionAnswer) refresh = false;
            if (m_pCallSession != nullptr) m_pCallSession->ProcessIncomingCall(action->eAction == kActionAnswer);
            return true;
        case kActionHold:
        case kActionResume:
        case kActionTogglePublicHold:
        case kActionTogglePrivateHold:
        case kActionToggleHold: {
            // The three toggles follow the local hold: on a talking call they give hold = true, on
            // a held one false, which is a resume. Without a call they also give false, and
            // HoldRoutine refuses.
            const bool hold = action->eAction == kActionHold ||
                              (action->eAction != kActionResume && callInfo != nullptr && !callInfo->m_bLocalHold);
            const HOLD_TYPE type = action->eAction == kActionTogglePublicHold    ? kHoldPublic
                                   : action->eAction == kActionTogglePrivateHold ? kHoldPrivate
                                                                                 : HOLD_ORDINARY;
            const bool done = HoldRoutine(hold, type, false);
            // Only the hold part of the window is redrawn, so the full refresh is switched off,
            // also when the change was refused.
            refresh = false;
            manager->UpdateWnd(kUpdateHold);
            return done;
        }
        case kActionSwap:
            SwapToAnother();
            return true;
        case kActionMute: {
            const bool done = m_pCallSession != nullptr && m_pCallSession->SetMute(-1, false);
            refresh = false;
            manager->UpdateWnd(kUpdateMute);
            return done;
        }
        case kActionTransfer:
            // In this mode the digits of "TransferDTMF" stand in for the transfer, and IsAllowTran
            // is not asked.
            if (configParser_GetConfigInt("EnableDTMFReplaceTran") != 0) {
                SendTranDTMF();
                refresh = false;
                return true;
            }
            if (IsAllowTran()) {
                EstablishTran();
                return true;
            }
            refresh = false;
            return false;
        case kActionConference:
            if (IsAllowConf()) {
                EstablishConf();
                return true;
            }
            refresh = false;
            return false;
        case kActionReseizeVideo: {
            refresh = false;
            TALK_LOG(LOGSINK_NORMAL, "TALK_ACTION_RESEIZE_VIDEO\n");
            const auto* rects = static_cast<const ORV_BaseHelper::chRect*>(action->pData);
            // pData must point to two rectangles in a row, the remote picture first and then the
            // local one.
            return rects != nullptr && ReseizeVideo(rects[0], rects[1]);
        }
        case kActionVideoOn:
        case kActionVideoOff: {
            // The camera is not switched while either side holds the call; the action still counts
            // as done.
            if (callInfo == nullptr || callInfo->m_bLocalHold || callInfo->m_bRemoteHold) return true;
            const bool done = ControlLocalVideo(action->eAction == kActionVideoOn);
            refresh = false;
            manager->UpdateWnd(kUpdateVideo);
            return done;
        }
        case kActionDismiss:
        case kActionDismissAlso:
            // One action clears both kinds of failure, since a transfer alert and a park failure
            // can each be on the screen.
            if (IsTranFailed()) ExitTransFailedAlert();
            ExitParkFailed();
            return true;
        case kActionScreenMark:
            refresh = false;
            if (callInfo != nullptr) callInfo->m_bTalkScreenMark = action->wParam != 0;
            return true;
        case kActionDoorCamera:
            refresh = false;
            SetMobotixControl(static_cast<int>(action->wParam));
            return true;
        case kActionOpenDoor:
            refresh = false;
            OpenDoor();
            return true;
        case kActionGroupListening:
            if (callInfo == nullptr || callInfo->m_eTalkState != TS_TALK) {
                refresh = false;
                return false;
            }
            voice_SwitchChannel(CHANNEL_GROUP);
            return true;
        case kActionGroupPark:
            GroupCallPark();
            return true;
        case kActionFlash:
            refresh = false;
            return callInfo != nullptr && callInfo->m_pAccount != nullptr &&
                   callInfo->m_pAccount->SendOEMFlash(callInfo->m_iCallId);
        default:
            return false;
    }
}

// ---- Channel keys ----

bool CTalkRoutine::ProcessChannelKey(int key, bool& refresh) {
    const bool held = m_pCallInfo != nullptr && m_pCallInfo->m_bLocalHold;
    // An exit key never ends a call held here; such a key falls through to the channel handling
    // below.
    if (!held && IsChannelKeyToExit(key)) {
        if (m_pCallSession != nullptr) {
            // With the setting on, hanging up during an attended transfer completes it instead of
            // ending the call.
            if (m_pCallSession->InTransfer() && configParser_GetConfigInt("OnhookAttendTranSwitch") != 0)
                m_pCallSession->TranCurrentSession();
            else
                m_pCallSession->ExitSession(true, true);
        }
        // If other sessions are left, the channel is chosen anew for them. Ending the session may
        // have deleted this routine, so no member is used any more.
        if (CSessionManager::GetInstance()->GetSessionListSize(true) > 0) voice_SwitchChannel(CHANNEL_AUTO);
        return true;
    }
    refresh = false;
    switch (key) {
        case PHONE_KEY_HANDSET_ON_HOOK:
            voice_SwitchChannel(CHANNEL_AUTO);
            return true;
        case PHONE_KEY_EHS_ON_HOOK:
            return true;
        case PHONE_KEY_HANDFREE:
            // In call center mode the key goes to the base class instead.
            if (voice_IsCallCenterMode()) break;
            // Group listening opens only when the handset and hands-free states are both on and
            // the call talks; otherwise the key is swallowed without effect.
            if (voice_GetHandsetStatus() && voice_GetHandfreeStatus() && m_pCallInfo != nullptr &&
                m_pCallInfo->m_eTalkState == TS_TALK) {
                TALK_LOG(LOGSINK_NORMAL, "CTalkRoutine : Open GroupListening\n");
                voice_SwitchChannel(CHANNEL_GROUP);
            }
            return true;
        default:
            break;
    }
    return CBaseRoutine::ProcessChannelKey(key, refresh);
}

// ---- Swap, new call, conference ----

CSingleSession* CTalkRoutine::OtherTalkSession() const {
    if (m_pCallSession == nullptr) return nullptr;
    CSingleSession* other = Single(m_pCallSession->GetAnotherSession());
    // Routines derived from this class pass too, so the other session may be a network conference.
    // A session that is still dialling or ringing gives null.
    return other != nullptr && dynamic_cast<CTalkRoutine*>(other->GetRoutine()) != nullptr ? other : nullptr;
}

bool CTalkRoutine::IsAllowSwap() {
    return CSessionManager::GetInstance()->GetSessionListSize(false) == 2 && m_pCallInfo != nullptr &&
           m_pCallInfo->m_eTalkState == TS_TALK && IsAllowConf();
}

void CTalkRoutine::SwapToAnother() {
    if (!IsAllowSwap()) return;
    CSingleSession* other = OtherTalkSession();
    if (other == nullptr) return;
    // The resume of the other call holds this one through HoldAllSession, so no separate hold is
    // needed. The cast relies on the check in OtherTalkSession.
    static_cast<CTalkRoutine*>(other->GetRoutine())->HoldRoutine(false, HOLD_ORDINARY, false);
    CSessionManager::GetInstance()->SetFocusSession(other);
}

void CTalkRoutine::EstablishNewDial(bool bConf) {
    if (m_pCallSession == nullptr || m_pCallSession->BeMulticastPage()) return;
    CSessionManager* sessions = CSessionManager::GetInstance();
    // Null spares no session, so this call is held as well.
    sessions->HoldAllSession(nullptr);
    auto* session = new CSingleSession;
    if (!sessions->AddSession(session, nullptr)) return;  // deleted by the manager
    auto* callInfo = new CCallInfo;
    callInfo->m_pAccount = GetBindAccount();
    // The link must exist before the dialling starts: it is what marks the new call as one that
    // joins this conference.
    if (bConf) session->SetSponsorSession(SPONSOR_CONF, m_pCallSession);
    // The routine takes over the call info only when it is entered; after a refusal it is still
    // owned here and has to be deleted.
    if (!session->EnterRoutine(ROUTINE_DIALING, callInfo, nullptr, true)) delete callInfo;
    sessions->SetFocusSession(session);
}

bool CTalkRoutine::IsAllowConf() {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr || callInfo->m_eTalkState != TS_TALK || m_bTransferRequested ||
        (m_pCallSession != nullptr && m_pCallSession->BeMulticastPage()))
        return false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    const int count = sessions->GetSessionListSize(false);
    // A single call may always ask for a conference, because EstablishConf then dials the second
    // party first.
    if (count == 1) return true;
    if (!IsAllowAddToConf()) return false;
    // A conference on the server takes exactly two sessions of the same account, and that account
    // needs a conference address.
    if (callInfo->GetConfType() == kConfTypeNetwork) {
        if (count != 2 || m_pCallSession == nullptr) return false;
        CSingleSession* other = Single(m_pCallSession->GetAnotherSession());
        CCallInfo* otherInfo = other != nullptr ? other->GetCallInfo() : nullptr;
        return otherInfo != nullptr && otherInfo->m_pAccount == callInfo->m_pAccount &&
               callInfo->m_pAccount != nullptr && !callInfo->m_pAccount->GetConfURI().empty();
    }
    // A local conference is not offered while a network conference exists.
    if (sessions->IsSessionExist<CNetworkConfRoutine>(nullptr, false)) return false;
    return sessions->IsAllowCreateLocalConf();
}

void CTalkRoutine::EstablishConf() {
    if (m_pCallInfo == nullptr || m_pCallSession == nullptr) return;
    const int count = CSessionManager::GetInstance()->GetSessionListSize(false);
    if (count == 1) {
        EstablishNewDial(true);
        return;
    }
    // With three or more sessions, or when the other one is not in a talk routine, nothing
    // happens.
    CSingleSession* other = count == 2 ? OtherTalkSession() : nullptr;
    if (other == nullptr) return;
    const ROUTINE_STATE own = m_eRoutineState;
    const ROUTINE_STATE others = other->GetRoutine()->GetRoutineState();
    switch (m_pCallInfo->GetConfType()) {
        case kConfTypeNetwork:
            // Two plain calls found a new conference; if one side already is a conference, the
            // other call is added to it. This routine can itself be the conference, since that
            // class derives from this one.
            if (own == ROUTINE_TALKING && others == ROUTINE_TALKING)
                EstablishNetworkConf(other);
            else if (own == ROUTINE_TALKING && others == ROUTINE_NETWORKCONF)
                static_cast<CNetworkConfRoutine*>(other->GetRoutine())->AddToConf(m_pCallSession);
            else if (own == ROUTINE_NETWORKCONF && others == ROUTINE_TALKING)
                static_cast<CNetworkConfRoutine*>(this)->AddToConf(other);
            break;
        case kConfTypeLocal:
            if (others == ROUTINE_TALKING) CSessionManager::GetInstance()->EstablishLocalConf(m_pCallSession);
            break;
        default:
            break;
    }
}

// ---- Permissions ----

bool CTalkRoutine::IsAllowAddToConf() const {
    if (m_pCallSession != nullptr && (m_pCallSession->InTransfer() || m_pCallSession->BeMulticastPage())) return false;
    return m_pCallInfo == nullptr || !m_pCallInfo->m_bRemoteHold;
}

bool CTalkRoutine::IsAllowTran() const {
    if (m_pCallInfo == nullptr || m_pCallInfo->m_bRemoteHold || m_bTransferRequested) return false;
    if (m_pCallSession == nullptr) return true;
    if (m_pCallSession->BeMulticastPage()) return false;
    const CSingleSession* sponsor = m_pCallSession->GetSponsorSession(SPONSOR_TRAN);
    // A host means that the session is a party of a conference. Neither the call that started this
    // one for a transfer nor the one started from it may be such a party.
    if (sponsor != nullptr && sponsor->GetHostSession() != nullptr) return false;
    const CSingleSession* follow = m_pCallSession->GetFollowSession(SPONSOR_TRAN);
    return follow == nullptr || follow->GetHostSession() == nullptr;
}

// ---- The talking screen's record ----

void* CTalkRoutine::GetDataToUI() {
    // Both records are members filled anew at each request: the pointer lasts as long as the
    // routine, and its contents until the next call.
    if (m_bPrePark) {
        m_dataDial.eDialType = kDialTypePark;
        m_dataDial.strNumber = m_strParkNumber;
        m_dataDial.pCallInfo = m_pCallInfo;
        return &m_dataDial;
    }
    const bool inTransfer = m_pCallSession != nullptr && m_pCallSession->InTransfer();
    // Taking part in a transfer (2) wins over a transfer already requested (1); 0 is a plain call.
    m_dataTalking.iTalkingType = inTransfer ? 2 : m_bTransferRequested ? 1 : 0;
    m_dataTalking.bAllowTran = IsAllowTran();
    m_dataTalking.bAllowConf = IsAllowConf();
    m_dataTalking.bAllowSwap = IsAllowSwap();
    m_dataTalking.bTranFailed = IsTranFailed();
    m_dataTalking.pCallInfo = m_pCallInfo;
    // Without a call the flag keeps the value of the last request.
    if (m_pCallInfo != nullptr) m_dataTalking.bSRTP = m_pCallInfo->IsSRTPEncrypt();
    return &m_dataTalking;
}
