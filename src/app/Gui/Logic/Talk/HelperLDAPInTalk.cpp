// The in-call LDAP look-up of a caller's name (see HelperLDAPInTalk.h).
#include "HelperLDAPInTalk.h"

#include <string>

#include "CallInfo.h"
#include "LdapAction.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"

namespace {

// Set once by GetInstance; main thread only.
CHelperLDAPInTalk* g_helper = nullptr;

// The record of the session's call while its remote number is still `number`; else null.
CCallInfo* SearchedCall(int sessionId, const std::string& number) {
    auto* session = dynamic_cast<CSingleSession*>(CSessionManager::GetInstance()->GetSession(sessionId));
    CCallInfo* callInfo = session != nullptr ? session->GetCallInfo() : nullptr;
    return callInfo != nullptr && callInfo->m_tRemoteInfo.strNumber == number ? callInfo : nullptr;
}

}  // namespace

CHelperLDAPInTalk* CHelperLDAPInTalk::GetInstance() {
    // Never destroyed: a callback object must go on its own thread, which ends before the process.
    if (g_helper == nullptr) g_helper = new CHelperLDAPInTalk;
    return g_helper;
}

void CHelperLDAPInTalk::ForgetSession(int sessionId) {
    if (g_helper != nullptr) g_helper->m_mapSearchInfo.erase(sessionId);
}

void CHelperLDAPInTalk::SetSearchCallInfo(CCallInfo* callInfo, LDAPSearchInfo* info) {
    std::unique_ptr<LDAPSearchInfo> owned(info);
    if (callInfo == nullptr || info == nullptr) return;
    m_mapSearchInfo[info->iSessionID] = std::move(owned);
}

void CHelperLDAPInTalk::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    TALK_LOG(LOGSINK_NORMAL, "CHelperLDAPInTalk::OnTaskActionCallback begin\n");
    if (job == nullptr || job->GetRequestType() != NS_TA::TA_REQUEST_LDAP) return;
    auto* search = dynamic_cast<NS_TA::CLdapAction*>(job);
    if (search == nullptr) return;
    const std::string number = search->GetNumber();
    if (number.empty()) return;
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    bool changed = false;
    for (auto entry = m_mapSearchInfo.begin(); entry != m_mapSearchInfo.end();) {
        LDAPSearchInfo* info = entry->second.get();
        if (info->strNumber != number) {
            ++entry;
            continue;
        }
        CCallInfo* callInfo = SearchedCall(info->iSessionID, number);
        if (callInfo != nullptr && search->IsOperationSucceed() &&
            manager->ProcessLdap(info, callInfo, &search->GetDataList()))
            changed = true;
        entry = m_mapSearchInfo.erase(entry);
    }
    if (changed) manager->UpdateWnd(0);
}
