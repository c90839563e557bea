// Call state 10, the conference bridge being called (see NetworkConfConnectRoutine.h).
#include "NetworkConfConnectRoutine.h"

#include "CallInfo.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "ua/core/sipua_msg_ids.h"

namespace {
// The conference type of an account that meets on the server.
constexpr int kConfTypeNetwork = 2;
}  // namespace

void CNetworkConfConnectRoutine::AfterRoutineCreate(void*) {
    if (m_pCallInfo != nullptr) m_pCallInfo->m_bAddToCallLog = false;
}

void CNetworkConfConnectRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CNetworkConfConnectRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
}

bool CNetworkConfConnectRoutine::OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    CCallInfo* callInfo = m_pCallInfo;
    CSingleSession* session = m_pCallSession;
    if (callInfo == nullptr || session == nullptr) return false;
    switch (msg.message) {
        case PHONE_MSG_CALL_RINGBACK:
            refresh = false;
            return true;
        case PHONE_MSG_CALL_ESTABLISHED:
        case PHONE_MSG_CALL_SESSION_PROGRESS:
            ProcessBeforeEnterTalk();
            StartTalkBySIPMsgParam(msg, callInfo);
            // Replaces this routine: nothing of it is used afterwards.
            if (callInfo->GetConfType() == kConfTypeNetwork)
                session->EnterRoutine(ROUTINE_NETWORKCONF, callInfo, nullptr, true);
            return true;
        case PHONE_MSG_CALL_FAIL: {
            // The failure may delete this routine: only the manager is asked afterwards.
            const int focusedBefore = session->GetLastSessionID();
            if (!CConnectingRoutine::OnSIPMsg(msg, refresh)) return false;
            CSessionManager* sessions = CSessionManager::GetInstance();
            sessions->ShowSessionAddToConf();
            // The call that talked before takes up its media again; it takes the focus when the
            // conference call left none.
            CBaseSession* focused = sessions->GetFocusedSession();
            auto* before = dynamic_cast<CSingleSession*>(
                sessions->GetSession(focused != nullptr ? focused->GetLastSessionID() : focusedBefore));
            if (before == nullptr || before->GetRoutine() == nullptr || before->GetCallInfo() == nullptr) return true;
            if (focused == nullptr) sessions->SetFocusSession(before);
            before->GetRoutine()->StartTalk(before->GetCallInfo());
            return true;
        }
        default:
            return CConnectingRoutine::OnSIPMsg(msg, refresh);
    }
}
