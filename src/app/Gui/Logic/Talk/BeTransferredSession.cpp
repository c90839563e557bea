// The session of a call that the far end transfers (see BeTransferredSession.h).
#include "BeTransferredSession.h"

#include "CallInfo.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"

CBeTransferredSession::CBeTransferredSession() {
    m_iSessionState = SESSION_BE_TRANSFERRED;
    m_strDlgName = "CDlgTalkingUI";
}

void CBeTransferredSession::OnFocusEvent(bool focused) {
    m_bFocused = focused;
    if (CSingleSession* current = Current()) current->OnFocusEvent(focused);
}

void CBeTransferredSession::ExitSession(bool, bool restoreIdle) {
    CSessionManager::GetInstance()->DeleteSession(this, restoreIdle);
}

CBaseSession* CBeTransferredSession::GetSessionByCallID(int callId) {
    if (m_pTalkSession != nullptr && m_pTalkSession->GetSessionByCallID(callId) != nullptr) return m_pTalkSession;
    if (m_pRingbackSession != nullptr && m_pRingbackSession->GetSessionByCallID(callId) != nullptr)
        return m_pRingbackSession;
    return nullptr;
}

CCallInfo* CBeTransferredSession::GetCallInfoAsSub() {
    CSingleSession* current = Current();
    return current ? current->GetCallInfo() : nullptr;
}

bool CBeTransferredSession::IsInTalking() {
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
