// Call state 5, an outgoing call whose far end alerts (see RingbackRoutine.h).
#include "RingbackRoutine.h"

#include "CallInfo.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

constexpr int kActionTransfer = 16;
// The voice engine's tone strategies: the ordinary one, and the range "ToneStrategy" may choose
// from after an early-media preview.
constexpr int kStrategyDefault = 1;
constexpr int kStrategyMax = 3;

}  // namespace

void CRingbackRoutine::BeforeRoutineDestroy(bool replaced) {
    CConnectingRoutine::BeforeRoutineDestroy(replaced);
    StopRingbackTone();
    if (m_pCallInfo != nullptr) m_pCallInfo->m_bAlternativeRingback = false;
}

void CRingbackRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CRingbackRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
    if (focused)
        PlayRingbackTone();
    else
        StopRingbackTone();
}

void CRingbackRoutine::PlayRingbackTone() {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return;
    if (callInfo->m_bColorRingback) {
        StartTalk(callInfo);
        return;
    }
    const TONE_TYPE tone = callInfo->m_bAlternativeRingback ? TONE_RINGBACK_QUEUED : TONE_RINGBACK;
    int strategy = kStrategyDefault;
    if (callInfo->m_bPreviewMedia) {
        strategy = configParser_GetConfigInt("ToneStrategy");
        if (strategy < kStrategyDefault || strategy > kStrategyMax) strategy = kStrategyDefault;
        TALK_LOG(LOGSINK_NORMAL, "[PREVIEW TALK] Strategy=%d\n", strategy);
    }
    voice_PlayTone(tone, 0, CHANNEL_AUTO, strategy);
}

void CRingbackRoutine::StopRingbackTone() {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return;
    if (callInfo->m_bColorRingback) {
        StopTalk(callInfo, false);
        callInfo->m_bColorRingback = false;
    } else {
        voice_StopTone(TONE_ANY);
    }
}

bool CRingbackRoutine::OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    if (msg.message != PHONE_MSG_CALL_RINGBACK) return CConnectingRoutine::OnSIPMsg(msg, refresh);
    refresh = false;
    ProcessRingbackSIPMsg(msg);
    return true;
}

bool CRingbackRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr || action->eAction != kActionTransfer) return CConnectingRoutine::OnActionEvent(action, refresh);
    if (!HasTransferSponsor()) return false;
    m_pCallSession->TranCurrentSession();
    return true;
}

void CRingbackRoutine::ExitByChannelKey() {
    if (HasTransferSponsor() && configParser_GetConfigInt("OnhookAttendTranSwitch") != 0)
        m_pCallSession->TranCurrentSession();
    else
        CConnectingRoutine::ExitByChannelKey();
}

bool CRingbackRoutine::CanBeSetAsNoFocused() {
    CSessionManager* sessions = CSessionManager::GetInstance();
    return sessions->GetSessionListSize(true) == 2 && sessions->IsSessionExist<CRingingRoutine>(nullptr, true);
}

bool CRingbackRoutine::ProcessFuncKey(int key, const std::string&, bool& refresh, bool&) {
    if (m_pCallInfo != nullptr && m_pCallInfo->m_bColorRingback) SendDTMF(key, true);
    refresh = false;
    return true;
}
