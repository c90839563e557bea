// The call operations every routine shares: media start, hold and stop, ringback and early media,
// the end of a call, far-end transfers, DTMF, channel keys and the release of the call record.
#include <cstring>

#include "Account.h"
#include "ActionURInterface.h"
#include "AutoRedialManager.h"
#include "BaseRoutine.h"
#include "BeTransferredSession.h"
#include "BroadSoftSCAInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DsskeyBindManager.h"
#include "MulticastPage.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orv_misc.h"
#include "orvmsghandler_extra.h"

namespace {

// The voice engine's tone strategy of the local ringback.
constexpr int kRingbackStrategy = 1;
// Pauses after each digit of a DTMF string (ms): in-band and by SIP, and for DTMF type 0.
constexpr int kDTMFPauseMs = 10;
constexpr int kDTMFPauseType0Ms = 200;
// The speaker key in call-centre mode.
constexpr int kSpeakerKey = 0x1000039;
// The finished screen's text after a failed shared-line check.
const char kShareLineUnavailable[] = "Share line unavailable";

// The text ends within the field, and nothing follows its end.
template <std::size_t N>
void Terminate(char (&field)[N]) {
    // The last byte is forced to zero first, which keeps strlen within the field. With N = 8 and
    // "abc", a zero and leftover bytes, the length is 3 and the 5 bytes from offset 3 are cleared.
    // A text that fills the whole field loses its last character.
    field[N - 1] = '\0';
    const std::size_t length = std::strlen(field);
    std::memset(field + length, 0, N - length);
}

// Every text field ends within its width, the rest of it zero: the voice engine gets no bytes
// the SIP program left behind a text.
void TerminateTexts(VOICE_PARAM& param) {
    // Each text field is named here, so one added to VOICE_PARAM needs its own line.
    Terminate(param.szLocalIP);
    Terminate(param.szAudioRemoteIP);
    Terminate(param.szVideoRemoteIP);
    Terminate(param.szAudioEncCodecName);
    Terminate(param.szAudioDecCodecName);
    Terminate(param.szAudioEncCodecPara);
    Terminate(param.szAudioDecCodecPara);
    Terminate(param.szVideoEncCodecName);
    Terminate(param.szVideoDecCodecName);
    Terminate(param.szVideoEncCodecPara);
    Terminate(param.szVideoDecCodecPara);
    Terminate(param.szAudioSRTPEncodeOption);
    Terminate(param.szAudioSRTPDecodeOption);
    Terminate(param.szVideoSRTPEncodeOption);
    Terminate(param.szVideoSRTPDecodeOption);
}

}  // namespace

// ---- Records of the SIP program's messages ----

bool CBaseRoutine::ReadVoiceParam(const ORV_MsgQueueHelper::msgObject& msg, VOICE_PARAM& param) {
    // A longer record is accepted and only the known part copied. On false, param is left
    // untouched, so callers must check the result before reading it.
    if (msg.GetExtraData() == nullptr || msg.GetExtraSize() < static_cast<int>(sizeof(VOICE_PARAM))) return false;
    std::memcpy(&param, msg.GetExtraData(), sizeof(VOICE_PARAM));
    TerminateTexts(param);
    return true;
}

bool CBaseRoutine::IsRunningMedia(CCallInfo& callInfo, const VOICE_PARAM& offered) {
    // Both completed for the voice channel: a record stored as the SIP program sent it (early media
    // taken over from a preview) compares equal to the same media completed at its start.
    const VOICE_PARAM running = callInfo.m_tVPMParam;
    callInfo.SetVPMParam();
    const VOICE_PARAM completed = callInfo.m_tVPMParam;
    // SetVPMParam completes the record's own media field, so the record serves as the workspace
    // for the offered media too. The saved value must be put back before returning, or a mere
    // comparison would change the call.
    callInfo.m_tVPMParam = offered;
    callInfo.SetVPMParam();
    const bool same = VoiceParamCompare(&callInfo.m_tVPMParam, &completed);
    callInfo.m_tVPMParam = running;
    return same;
}

bool CBaseRoutine::ReadParty(const ORV_MsgQueueHelper::msgObject& msg, sipua_user_info_t& party) {
    // Zeroing first means that a short or absent record still leaves a usable, empty party, which
    // BeTransferred relies on when it ignores the result.
    party = sipua_user_info_t{};
    return orvx_msg_extra_record(msg, &party, sizeof party) > 0;
}

// ---- Media ----

void CBaseRoutine::StartTalk(CCallInfo* callInfo) {
    if (callInfo == nullptr) return;
    // The other sessions are held before this call's media starts; this session is passed as the
    // exception.
    CSessionManager::GetInstance()->HoldAllSession(m_pCallSession);
    VOICE_PARAM& param = callInfo->m_tVPMParam;
    // A previewed call already has its talk in the voice engine, so it is reset with the record's
    // parameters instead of being stopped and started. The media type and SetVPMParam are left
    // alone on this path.
    if (callInfo->m_bPreviewMedia) {
        voice_ResetTalk(&param, callInfo->m_iCallId);
        callInfo->m_bPreviewMedia = false;
    } else {
        // On a resume or a change of media the old talk is stopped first, so that the engine
        // starts again with the new parameters.
        if (callInfo->m_bTalkStarted) voice_StopTalk(callInfo->m_iCallId);
        // One non-zero video port is enough: local 0 with remote 5004 gives media type 1, both 0
        // give type 0.
        const bool video = param.iVideoLocalPort != 0 || param.iVideoRemotePort != 0;
        callInfo->m_iMediaType = video ? 1 : 0;
        TALK_LOG(LOGSINK_NORMAL, video ? "Video Call!\n" : "Voice Call!\n");
        // param refers to the record's own field, so what SetVPMParam fills in reaches
        // voice_StartTalk. This call must stay before the start.
        callInfo->SetVPMParam();
        voice_StartTalk(callInfo->m_iCallId, &param, !callInfo->m_bLocalVideoOn, callInfo->GetAccountID());
    }
    callInfo->m_bTalkStarted = true;
    // Far-end mute is kept only within a local conference, where it is applied again to the new
    // talk; elsewhere the flag is dropped.
    if (callInfo->m_bFarMute) {
        if (m_pCallSession != nullptr && m_pCallSession->InLocalConf())
            voice_SetFarMute(callInfo->m_iCallId, &param, true);
        else
            callInfo->m_bFarMute = false;
    }
    callInfo->SendActionURL(AUEstablished, m_pCallSession);
    CTalklogicManager::GetInstance()->ProcessBeforeAnswerCall(m_pCallSession);
}

bool CBaseRoutine::StartTalkBySIPMsgParam(ORV_MsgQueueHelper::msgObject& msg, CCallInfo* callInfo) {
    if (callInfo == nullptr) return false;
    VOICE_PARAM param;
    if (!ReadVoiceParam(msg, param)) {
        TALK_LOG(LOGSINK_WARNING, "CBaseRoutine::StartTalkBySIPMsgParam: no whole media record (%d bytes)\n",
                 msg.GetExtraSize());
        return false;
    }
    // The record is overwritten only once the message has proved whole, so a bad message leaves
    // the stored media and a running talk as they were.
    callInfo->m_tVPMParam = param;
    StartTalk(callInfo);
    return true;
}

void CBaseRoutine::StopTalk(CCallInfo* callInfo, bool holdOnly) {
    if (callInfo == nullptr || !callInfo->m_bTalkStarted) return;
    callInfo->m_bPreviewMedia = false;
    TALK_LOG(LOGSINK_NORMAL, "void CBaseRoutine::StopTalk [%d]\n", holdOnly ? 1 : 0);
    CMulticastPage::GetInstance()->PagingTalkSwitch(callInfo->m_iCallId, false);
    const bool alone = CSessionManager::GetInstance()->GetSessionListSize(false) == 1;
    const bool page = m_pCallSession != nullptr && m_pCallSession->BeMulticastPage();
    // With one session and holdOnly the talk is held and m_bTalkStarted stays true, so the next
    // StartTalk stops it before starting anew. With two sessions, a page, or a call already held
    // this way, the full stop below runs instead.
    if (holdOnly && !callInfo->m_bHoldMediaOnly && alone && !page) {
        callInfo->m_bHoldMediaOnly = true;
        voice_Hold(callInfo->m_iCallId);
        return;
    }
    callInfo->m_bHoldMediaOnly = false;
    callInfo->m_bTalkStarted = false;
    voice_StopTalk(callInfo->m_iCallId);
}

// No record is touched: a record with this call id keeps its m_bTalkStarted flag. Where the record
// is at hand, the other overload keeps the flags in step.
void CBaseRoutine::StopTalk(int callId) {
    CMulticastPage::GetInstance()->PagingTalkSwitch(callId, false);
    voice_StopTalk(callId);
}

void CBaseRoutine::StopTalkBeforeDelete() {
    if (m_pCallInfo == nullptr) return;
    if (m_pCallInfo->m_bNetworkSetup) {
        m_pCallInfo->m_bNetworkSetup = false;
        voice_SetdownNetwork(m_pCallInfo->m_iCallId);
    }
    // holdOnly is false because a lone call would otherwise only be held, leaving its talk in the
    // voice engine after the session has gone.
    if (m_pCallInfo->m_bTalkStarted) StopTalk(m_pCallInfo, false);
}

// ---- Ringback and early media ----

void CBaseRoutine::ProcessRingbackSIPMsg(ORV_MsgQueueHelper::msgObject& msg) {
    // m_bColorRingback records that early media is playing. It decides whether a new message
    // starts something, replaces what is heard or is ignored.
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return;
    if (msg.lParam == 0 || msg.lParam == 2) {
        callInfo->m_bAlternativeRingback = msg.lParam == 2;
        const TONE_TYPE tone = callInfo->m_bAlternativeRingback ? TONE_RINGBACK_QUEUED : TONE_RINGBACK;
        if (callInfo->m_bColorRingback) {
            // With the setting at 0 the early media goes on and the tone request is dropped.
            // Otherwise the media is stopped first, so that tone and media do not sound together.
            if (configParser_GetConfigInt("Deal180After183") == 0) return;
            StopTalk(callInfo, false);
            callInfo->m_bColorRingback = false;
        }
        voice_PlayTone(tone, 0, CHANNEL_AUTO, kRingbackStrategy);
        return;
    }
    if (callInfo->m_bColorRingback) {
        // With this setting on, a further early-media message during early media switches the call
        // to the local ringback tone.
        if (configParser_GetConfigInt("BeChangeSec183to180") != 0) {
            StopTalk(callInfo, false);
            callInfo->m_bColorRingback = false;
            voice_PlayTone(TONE_RINGBACK, 0, CHANNEL_AUTO, kRingbackStrategy);
            return;
        }
        VOICE_PARAM param;
        // A repeat of the running media is ignored, so the sound is not interrupted by a restart.
        // Changed or unreadable media stops the present talk and goes on to the start below.
        if (ReadVoiceParam(msg, param) && IsRunningMedia(*callInfo, param)) return;
        StopTalk(callInfo, false);
    } else {
        // An earlier message may have started the local ringback, which would sound over the early
        // media.
        voice_StopTone(TONE_ANY);
    }
    // The flag takes the result: without a whole media record it becomes false, and the next
    // message is treated as the first one.
    callInfo->m_bColorRingback = StartTalkBySIPMsgParam(msg, callInfo);
}

// ---- The end of a call ----

void CBaseRoutine::ProcessAfterCallFinished(void* data, bool allowRedial, bool busy, bool endCall) {
    CCallInfo* callInfo = m_pCallInfo;
    CSingleSession* session = m_pCallSession;
    if (callInfo == nullptr || session == nullptr) return;
    // With ForceToPlayBusytone 1, BusytoneDelay 0 and a busy party this is false, so the finished
    // screen may follow; with a party that is not busy it is true and the session exits. A
    // non-zero delay makes it false in both cases.
    const bool noBusyTone = (configParser_GetConfigInt("ForceToPlayBusytone") == 0 || !busy) &&
                            configParser_GetConfigInt("BusytoneDelay") == 0;
    // Calls answered automatically by request, calls in a network conference and members of a
    // grouped session exit even when a busy tone would be due.
    const bool leave = noBusyTone || callInfo->m_bAutoAnswerByRequest || callInfo->m_bInNetworkConf ||
                       session->GetHostSession() != nullptr;
    session->CancelSponsor(SPONSOR_ALL);
    // The media is stopped before the branches, because the next routine takes over the same
    // record.
    if (callInfo->m_bTalkStarted) StopTalk(callInfo, false);
    CAutoRedialManager* redial = GetAutoRedialManagerInstance();
    // Each branch replaces or deletes this routine: nothing of it is used afterwards.
    if (allowRedial && redial->BeAllowAutoRedial() && CSessionManager::GetInstance()->GetSessionListSize(true) <= 1) {
        // Redial takes precedence over leave. Once the manager reports the count-down finished,
        // the session exits without a finished screen, even if leave is false.
        if (!redial->BeCountDownFinished())
            session->EnterRoutine(ROUTINE_AUTO_REDIAL, callInfo, data, true);
        else
            session->ExitSession(endCall, true);
    } else if (leave) {
        session->ExitSession(endCall, true);
    } else {
        session->EnterRoutine(ROUTINE_FINISHED, callInfo, data, true);
    }
}

// ---- Far-end transfer ----

bool CBaseRoutine::BeTransferred(ORV_MsgQueueHelper::msgObject& msg) {
    // The old call stays in its own session and the target's call gets a new one; both then become
    // members of a group session, which takes over the old session's place in the host chain, the
    // focus and the key binding.
    CSingleSession* oldSession = m_pCallSession;
    if (m_pCallInfo == nullptr || oldSession == nullptr) return false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    // The focus is read before the session list changes, since the additions below could move it.
    const bool focused = sessions->GetFocusedSession() == oldSession;
    auto* newSession = new CSingleSession;
    if (!sessions->AddSession(newSession, oldSession)) return false;  // deleted by the manager

    auto* callInfo = new CCallInfo;
    // Account, hold and video state carry over from the old call. The call id comes from the
    // message, so the connecting routine is entered without a call-out.
    callInfo->m_pAccount = m_pCallInfo->m_pAccount;
    callInfo->m_bLocalHold = m_pCallInfo->m_bLocalHold;
    callInfo->m_bLocalVideoOn = m_pCallInfo->m_bLocalVideoOn;
    callInfo->m_iCallId = static_cast<int>(msg.lParam);
    callInfo->m_bAddToCallLog = false;
    sipua_user_info_t party;
    ReadParty(msg, party);
    callInfo->SetRemoteInfo(&party, false);
    newSession->EnterRoutine(ROUTINE_CONNECTING, callInfo, nullptr, false);

    auto* group = new CBeTransferredSession;
    if (!sessions->AddSession(group, newSession)) return false;
    // The group must take over the old session's host before that pointer is replaced by the group
    // itself below; in the other order the link to the outer host would be lost.
    if (oldSession->GetHostSession() != nullptr) group->SetHostSession(oldSession->GetHostSession());
    group->AddTalkSession(oldSession);
    group->AddRingbackSession(newSession);
    oldSession->SetHostSession(group);
    newSession->SetHostSession(group);
    if (focused) sessions->SetFocusSession(group);
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    // Keys tied to the old session now follow the group.
    binding->ModifySession(oldSession, group);
    binding->ProcessAfterBind(group);
    return true;
}

// ---- DTMF ----

void CBaseRoutine::SendDTMF(int key, bool) {
    CCallInfo* callInfo = m_pCallInfo;
    // Only voice (0) and video (1) calls send digits.
    if (!IsDigitKey(key) || callInfo == nullptr || (callInfo->m_iMediaType != 0 && callInfo->m_iMediaType != 1))
        return;
    CAccount* account = callInfo->m_pAccount;
    if (account == nullptr) return;
    const DTMF_DIR dir = configParser_GetConfigInt("LocalDtmfTone") != 0 ? DTMF_DIR_REMOTE_AND_LOCAL : DTMF_DIR_REMOTE;
    const int type = account->GetDTMFType();
    // The call's own transport outranks the account's type: with type 3 and transport 1 the digit
    // goes only through the account, while type 3 alone uses both the voice engine and the
    // account.
    if (type == 2 || callInfo->m_iDTMFTransport == 1 || callInfo->m_iDTMFTransport == 2) {
        account->SendDTMF(callInfo->m_iCallId, key);
    } else if (type == 3) {
        voice_SendRemoteDTMF(-1, key, dir);
        account->SendDTMF(callInfo->m_iCallId, key);
    } else if (callInfo->m_bLocalHold || callInfo->m_bRemoteHold) {
        // While either side holds the call, the digit is only played through the voice engine,
        // with no call id, and is not sent to the far end.
        voice_PlayDTMF(key, true);
    } else {
        voice_SendRemoteDTMF(callInfo->m_iCallId, key, dir);
    }
}

void CBaseRoutine::SendDTMF(const std::string& digits, bool) {
    if (m_pCallInfo == nullptr) return;
    const int type = m_pCallInfo->m_pAccount != nullptr ? m_pCallInfo->m_pAccount->GetDTMFType() : -1;
    // The pause adds up on the main thread: "1234" blocks it for 4 x 200 = 800 ms with type 0, and
    // for 40 ms with another type. Skipped characters cost no pause.
    const int pauseMs = type == 0 ? kDTMFPauseType0Ms : kDTMFPauseMs;
    // Reading the bytes as unsigned keeps those above 127 from becoming negative key codes.
    for (unsigned char c : digits) {
        if (!IsDigitKey(c)) {
            TALK_LOG(LOGSINK_WARNING, "CTalkRoutine::SendPreDTMF strPreDTMF Error(%s)\n", digits.c_str());
            continue;
        }
        SendDTMF(c, type != 2 && type != 3);
        orvSleep(pauseMs);
    }
}

// ---- Keys ----

bool CBaseRoutine::ProcessChannelKey(int key, bool& refresh) {
    if (IsChannelKeyToExit(key)) {
        // Exiting may retire this routine, so no member is used after this call. The count that
        // follows therefore covers the sessions that remain, and the channel returns to automatic
        // only if there are some.
        if (m_pCallSession != nullptr) m_pCallSession->ExitSession(true, true);
        if (CSessionManager::GetInstance()->GetSessionListSize(true) > 0) voice_SwitchChannel(CHANNEL_AUTO);
        return true;
    }
    // Moving to the headset is a side effect: the key is still reported as not handled.
    if (voice_IsCallCenterMode() && key == kSpeakerKey && !voice_GetHandfreeStatus())
        voice_SwitchChannel(voice_GetHandsetStatus() ? CHANNEL_2HEADSET : CHANNEL_HEADSET);
    refresh = false;
    return false;
}

// ---- The call record and the shared-line check ----

void CBaseRoutine::DestroyCallInfo() {
    if (m_pCallInfo == nullptr) return;
    // The release needs the record, so it has to come before the delete.
    if (configParser_GetConfigInt("AutoReleaseLineBySrv") == 0) bsSCA_SeizeLine(m_pCallInfo, false);
    delete m_pCallInfo;
    m_pCallInfo = nullptr;
}

void CBaseRoutine::SetInvalidBLATimer() {
    // The field holds the delay of 1 ms when SetTimer is called and identifies the timer
    // afterwards.
    m_iInvalidBLATimer = 1;
    SetTimer(m_iInvalidBLATimer);
}

void CBaseRoutine::CancelInvalidBLATimer() { CancelTimer(m_iInvalidBLATimer); }

void CBaseRoutine::ShowInvalidBLA() {
    // The timer and a refused seizure both lead here; cancelling first keeps a pending timer from
    // showing the failure twice.
    CancelInvalidBLATimer();
    // EnterRoutine takes a non-const data pointer, hence the cast; the text is constant and must
    // not be written to. Being static, it outlives this routine.
    if (m_pCallSession != nullptr)
        m_pCallSession->EnterRoutine(ROUTINE_FINISHED, m_pCallInfo, const_cast<char*>(kShareLineUnavailable), true);
}
