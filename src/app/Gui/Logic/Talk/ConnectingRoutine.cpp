// Call state 4, an outgoing call waiting for the far end: its SIP events, the cancel action, the
// channel and programmable keys, and the connecting screen's record.
#include "ConnectingRoutine.h"

#include "ActionURInterface.h"
#include "BroadSoftSCAInterface.h"
#include "CallCompletionInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orvmsghandler_extra.h"
#include "toolbelt.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using ORV_MsgQueueHelper::msgObject;

constexpr int kActionCancel = 6;
// PHONE_MSG_CALL_RINGBACK: no early media, and the far end's 182 (queued).
constexpr LPARAM kRingbackLocal = 0;
constexpr LPARAM kRingbackQueued = 2;

// The message's text, or null without extra data (the finished screen then shows no text).
char* TextOrNull(std::string& text) { return text.empty() ? nullptr : &text[0]; }

}  // namespace

// ---- Entry, state, screen data ----

void CConnectingRoutine::AfterRoutineCreate(void*) {
    // The ring channel can still be current from an incoming call's ringing. The ringing is
    // stopped while that channel is selected, and then the channel is chosen again automatically.
    // On another channel nothing has to move.
    if (voice_GetCurrentChannel() == CHANNEL_RING) {
        voice_StopRing();
        voice_SwitchChannel(CHANNEL_AUTO);
    } else {
        voice_SwitchEHSStatus();
    }
    if (m_pCallInfo != nullptr) m_pCallInfo->SetOriginalRemoteInfo();
}

SESSION_STATE CConnectingRoutine::GetHostSessionState() {
    return HasTransferSponsor() ? SESSION_CONNECTING_TRAN : SESSION_CONNECTING;
}

// GetHostSessionState and GetDataToUI both ask here, so the reported state and the screen's
// transfer flag cannot disagree. A routine without a session counts as not transferring.
bool CConnectingRoutine::HasTransferSponsor() const {
    return m_pCallSession != nullptr && m_pCallSession->GetSponsorSession(SPONSOR_TRAN) != nullptr;
}

// Refills one member record on each call and returns its address. The caller gets no ownership,
// must read it as DataConnect, and must not keep it beyond the routine's life. A later call
// overwrites it.
void* CConnectingRoutine::GetDataToUI() {
    m_dataConnect.bTransfer = HasTransferSponsor();
    m_dataConnect.pCallInfo = m_pCallInfo;
    m_dataConnect.bTLS = m_pCallInfo != nullptr && m_pCallInfo->IsTLSEncrypt();
    m_dataConnect.iSessionState = m_pCallSession != nullptr ? m_pCallSession->GetSessionState() : SESSION_NONE;
    return &m_dataConnect;
}

void CConnectingRoutine::DestroyCallInfo() {
    if (m_pCallInfo == nullptr) return;
    // The release takes the record as its argument, so it has to run before the delete. Clearing
    // the pointer afterwards turns a second call into a no-op.
    bsSCA_SeizeLine(m_pCallInfo, false);
    delete m_pCallInfo;
    m_pCallInfo = nullptr;
}

// ---- SIP events ----

bool CConnectingRoutine::OnSIPMsg(msgObject& msg, bool& refresh) {
    // The handlers below use both pointers without testing them, so this check is their shared
    // precondition. A new handler called from elsewhere would need its own.
    if (m_pCallInfo == nullptr || m_pCallSession == nullptr) return false;
    switch (msg.message) {
        case PHONE_MSG_CALL_ESTABLISHED_PREVIEW:
            // Cleared before the result is known, so neither a started nor a refused preview asks
            // for a redraw.
            refresh = false;
            return ProcessPreview(msg);
        case PHONE_MSG_CALL_RINGBACK:
            ProcessRingback(msg);
            return true;
        case PHONE_MSG_CALL_ESTABLISHED:
        case PHONE_MSG_CALL_SESSION_PROGRESS:
            ProcessEstablished(msg);
            return true;
        case PHONE_MSG_CALL_REMOTE_HOLD:
            // Just the value 1 moves the call on. Other values are reported as handled but change
            // nothing.
            if (msg.lParam == 1) {
                m_pCallInfo->m_bRemoteHold = true;
                m_pCallInfo->m_eTalkState = TS_HELD;
                // The held marks are set first because the talk state receives this same record.
                // The call may replace this routine, so the next line uses no member.
                m_pCallSession->EnterRoutine(ROUTINE_TALKING, m_pCallInfo, nullptr, true);
                CTalklogicManager::GetInstance()->ExitOtherModule();
            }
            return true;
        case PHONE_MSG_CALL_FAIL: {
            std::string text = GetCodeShowInfo(msg);
            // The first character of an empty string is its terminator, so a failure without text
            // passes an empty string here, not null. The string must stay a local that outlives
            // the call.
            ProcessAfterCallFinished(&text[0], true, true, true);
            return true;
        }
        case PHONE_MSG_CALL_FORWARDED: {
            sipua_user_info_t party;
            // Without a readable party record a null party is passed on, and ReplaceRemoteInfo
            // decides whether the event counts as handled.
            return ReplaceRemoteInfo(m_pCallInfo, ReadParty(msg, party) ? &party : nullptr);
        }
        case PHONE_MSG_CALL_REPLACED:
            ProcessReplaced(msg);
            return true;
        case PHONE_MSG_CALL_FINISHED: {
            std::string text = orvx_msg_extra_text(msg);
            // An end of call differs from a failure in its first two flags, and it passes null
            // when the message has no text.
            ProcessAfterCallFinished(TextOrNull(text), false, false, true);
            return true;
        }
        case PHONE_MSG_CALLEE_ID:
            return ProcessCalleeId(msg);
        default:
            return false;
    }
}

bool CConnectingRoutine::ProcessPreview(msgObject& msg) {
    VOICE_PARAM param;
    if (!ReadVoiceParam(msg, param)) return false;
    // Media counts as encrypted when both directions name an option. An encode option alone leaves
    // this false, and the preview may go ahead.
    const bool srtp = param.szAudioSRTPEncodeOption[0] != '\0' && param.szAudioSRTPDecodeOption[0] != '\0';
    if (srtp || m_pCallInfo->m_bColorRingback || m_pCallSession->GetHostSession() != nullptr) return false;
    if (!StartTalkBySIPMsgParam(msg, m_pCallInfo)) return false;
    // Set after the media has started, so a failed start leaves no mark of a running preview.
    m_pCallInfo->m_bPreviewMedia = true;
    return true;
}

void CConnectingRoutine::ProcessRingback(msgObject& msg) {
    CCallInfo* callInfo = m_pCallInfo;
    VOICE_PARAM param;
    // Three cases: 2 marks the queued tone and leaves the early-media flag as it was, 0 clears
    // that flag, and another value depends on the record. For example, 1 with a readable record
    // stores the media parameters, while 1 with a short record is treated like 0.
    if (msg.lParam == kRingbackQueued) {
        callInfo->m_bAlternativeRingback = true;
    } else if (msg.lParam != kRingbackLocal && ReadVoiceParam(msg, param)) {
        callInfo->m_bColorRingback = true;
        callInfo->m_tVPMParam = param;
    } else {
        // No early media, or a media record too short to be one.
        callInfo->m_bColorRingback = false;
    }
    m_pCallSession->EnterRoutine(ROUTINE_RINGBACK, callInfo, nullptr, true);
}

void CConnectingRoutine::ProcessEstablished(msgObject& msg) {
    CCallInfo* callInfo = m_pCallInfo;
    CSingleSession* session = m_pCallSession;
    VOICE_PARAM param;
    // The order of the tests matters: the parameters are read only if early media was announced,
    // and compared only if they could be read. When the answer describes the stream that already
    // runs, it continues without a restart.
    const bool continues = callInfo->m_bColorRingback && ReadVoiceParam(msg, param) && IsRunningMedia(*callInfo, param);
    if (continues) {
        callInfo->m_bColorRingback = false;
    } else {
        // This hook runs before hold or new media is dealt with, so an override can still act on
        // what was playing.
        ProcessBeforeEnterTalk();
        // A call put on hold locally before the answer sends the hold message again and starts no
        // media.
        if (callInfo->m_bLocalHold) {
            callInfo->SendHoldMsg(true);
        } else {
            session->OnSubSessionChanged(session);
            StartTalkBySIPMsgParam(msg, callInfo);
        }
    }
    // Replaces this routine: only the locals are used afterwards.
    session->EnterRoutine(ROUTINE_TALKING, callInfo, nullptr, true);
    CSessionManager* sessions = CSessionManager::GetInstance();
    auto* focused = dynamic_cast<CSingleSession*>(sessions->GetFocusedSession());
    // Focus moves to the answered call if the focused session is ringing or is a multicast page.
    // With no focused session, or one of another class, the cast gives null and focus stays where
    // it is.
    if (focused != nullptr &&
        (dynamic_cast<CRingingRoutine*>(focused->GetRoutine()) != nullptr || focused->BeMulticastPage()))
        sessions->SetFocusSession(session);
    CTalklogicManager::GetInstance()->ExitOtherModule();
}

void CConnectingRoutine::ProcessReplaced(msgObject& msg) {
    sipua_user_info_t party;
    if (ReadParty(msg, party)) m_pCallInfo->SetRemoteInfo(&party, false);
    // Running media is stopped while the record still has the old call id. The new id is stored
    // next, because StartTalk works from the record. An unreadable party keeps the former name and
    // number but does not prevent the switch.
    if (m_pCallInfo->m_bTalkStarted) StopTalk(m_pCallInfo, false);
    m_pCallInfo->m_iCallId = static_cast<int>(msg.lParam);
    StartTalk(m_pCallInfo);
}

bool CConnectingRoutine::ProcessCalleeId(msgObject& msg) {
    sipua_user_info_t party;
    if (!ReadParty(msg, party)) return false;
    const std::string name = RecordText(party.display_name);
    // With contacts preferred, or with no name sent, the common replacement routine handles the
    // party. Otherwise the sent fields are copied directly, so the network's name is the one kept.
    if (configParser_GetConfigInt("ContactDisplayFirst") != 0 || name.empty())
        return ReplaceRemoteInfo(m_pCallInfo, &party);
    SipUserInfo& remote = m_pCallInfo->m_tRemoteInfo;
    remote.strNumber = RecordText(party.user);
    remote.strHost = RecordText(party.host);
    remote.strDisplayName = CommonAPI_TrimString(CommonAPI_TrimString(name, "\"", 3), "\t", 3);
    return true;
}

// ---- Actions and keys ----

void CConnectingRoutine::CancelCall() {
    m_pCallInfo->SendActionURL(AUCancelCallOut, nullptr);
    CallCompletion_UnsubscribeByCallId(m_pCallInfo->m_iCallId);
    m_pCallSession->ExitSession(true, true);
}

bool CConnectingRoutine::OnActionEvent(DataUI2Logic* action, bool&) {
    if (action == nullptr || action->eAction != kActionCancel || m_pCallInfo == nullptr || m_pCallSession == nullptr)
        return false;
    CancelCall();
    return true;
}

void CConnectingRoutine::ExitByChannelKey() {
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(true, true);
}

bool CConnectingRoutine::ProcessChannelKey(int key, bool& refresh) {
    if (!IsChannelKeyToExit(key)) return CBaseRoutine::ProcessChannelKey(key, refresh);
    ExitByChannelKey();
    // The exit may have retired this routine, so this step uses no member. The channel is chosen
    // again only when other sessions remain.
    if (CSessionManager::GetInstance()->GetSessionListSize(true) > 0) voice_SwitchChannel(CHANNEL_AUTO);
    return true;
}

bool CConnectingRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    // A key of another type is left to others without a redraw. The earlier return for an
    // unfocused session leaves the refresh flag as the caller set it.
    if (!IsCallingDsskeyType(key->GetDsskeyType())) {
        refresh = false;
        return false;
    }
    m_pCallSession->ExitSession(true, true);
    return true;
}

bool CConnectingRoutine::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !IsCallingDsskeyType(key->GetDsskeyType())) {
        refresh = false;
        return false;
    }
    CSessionManager::GetInstance()->SetFocusSession(m_pCallSession);
    return true;
}
