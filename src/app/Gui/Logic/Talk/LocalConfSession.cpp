// The local conference (see LocalConfSession.h).
#include "LocalConfSession.h"

#include <vector>

#include "CallInfo.h"
#include "CommonFunctions.h"
#include "SessionManager.h"

namespace {

std::vector<CBaseSession*> PartiesOf(const CLocalConfSession* conference) {
    std::vector<CBaseSession*> parties;
    for (CBaseSession* session : CSessionManager::GetInstance()->GetSessionList())
        if (session->GetHostSession() == conference) parties.push_back(session);
    return parties;
}

}  // namespace

CLocalConfSession::CLocalConfSession() {
    m_iSessionState = SESSION_LOCAL_CONF;
    m_strDlgName = "CDlgConferenceUI";
}

CLocalConfSession::~CLocalConfSession() { CancelTimer(m_iHoldGuardTimer); }

void CLocalConfSession::OnFocusEvent(bool focused) {
    m_bFocused = focused;
    if (CBaseSession* first = GetFirstSub()) first->OnFocusEvent(focused);
}

void CLocalConfSession::ExitSession(bool, bool restoreIdle) {
    for (CBaseSession* party : PartiesOf(this)) party->SetHostSession(nullptr);
    CSessionManager::GetInstance()->DeleteSession(this, restoreIdle);
}

CBaseSession* CLocalConfSession::GetSessionByCallID(int callId) {
    for (CBaseSession* party : PartiesOf(this))
        if (CBaseSession* found = party->GetSessionByCallID(callId)) return found;
    return nullptr;
}

CCallInfo* CLocalConfSession::GetCallInfoAsSub() {
    CBaseSession* first = GetFirstSub();
    return first ? first->GetCallInfoAsSub() : nullptr;
}

bool CLocalConfSession::IsInTalking() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bTalkStarted;
}

bool CLocalConfSession::IsInHold() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bLocalHold;
}

bool CLocalConfSession::IsInHeld() {
    CCallInfo* callInfo = GetCallInfoAsSub();
    return callInfo != nullptr && callInfo->m_bRemoteHold;
}

void CLocalConfSession::AfterSessionCreate() { HoldSession(false, HOLD_ORDINARY, false); }

int CLocalConfSession::GetCountOfConfParty() const { return static_cast<int>(PartiesOf(this).size()); }

CBaseSession* CLocalConfSession::GetFirstSub() const {
    const std::vector<CBaseSession*> parties = PartiesOf(this);
    return parties.empty() ? nullptr : parties.front();
}

bool CLocalConfSession::IsOneSessionTalkingAtLeast() const {
    for (CBaseSession* party : PartiesOf(this)) {
        CCallInfo* callInfo = party->GetCallInfoAsSub();
        if (callInfo != nullptr && callInfo->m_eTalkState == TS_TALK) return true;
    }
    return false;
}
