// Call state 14, a call that comes back (see RecallRoutine.h).
#include "RecallRoutine.h"

#include "SessionManager.h"
#include "SingleSession.h"
#include "TalklogicManager.h"

namespace {

constexpr int kActionBack = 6;

}  // namespace

void CRecallRoutine::AfterRoutineCreate(void* data) {
    TakeUserInfo(data, sizeof(sipua_ext_user_info_t));
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (sessions->IsAllSessionRinging()) {
        voice_StopTone(TONE_ANY);
        voice_SwitchChannel(CHANNEL_RING);
    }
    GetIncomingCallRing(UserInfo());
    GetCallWaitingToneType(UserInfo());
    if (sessions->IsNeedPlayCallWaitingTone()) PlayCallWaitingTone();
}

bool CRecallRoutine::OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool&) {
    if (msg.message != PHONE_MSG_CALL_FINISHED) return false;
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(false, true);
    return true;
}

bool CRecallRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action->eAction != kActionBack) return CRingingRoutine::OnActionEvent(action, refresh);
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(true, true);
    return true;
}

bool CRecallRoutine::AnswerIncomingCall(bool switchChannel, CALL_AV_TYPE) {
    StopRing();
    if (switchChannel && CSessionManager::GetInstance()->IsAllSessionRinging()) voice_SwitchChannel(m_eAnswerChannel);
    CSingleSession* session = m_pCallSession;
    if (session == nullptr) return true;
    CTalklogicManager::GetInstance()->ProcessBeforeAnswerCall(session);
    session->EnterRoutine(ROUTINE_TALKING, m_pCallInfo, nullptr, false);
    session->HoldSession(false, HOLD_ORDINARY, false);
    return true;
}

bool CRecallRoutine::RefuseIncomingCall(bool) {
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(true, true);
    return true;
}

void CRecallRoutine::EndCall() { CBaseRoutine::EndCall(); }
