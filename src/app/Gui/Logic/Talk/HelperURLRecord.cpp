// The answers of URL-record requests (see HelperURLRecord.h).
#include "HelperURLRecord.h"

#include "BaseSession.h"
#include "SessionManager.h"
#include "TalkLog.h"
#include "TaskActionInterface.h"

CHelperURLRecord* GetHelperURLRecordInstance() {
    // Never destroyed: a callback object must go on its own thread, which ends before the process.
    static CHelperURLRecord* helper = new CHelperURLRecord;
    return helper;
}

void CHelperURLRecord::SetRecordCallID(NS_TA::CNetworkFileAction* job, int callId) {
    if (job == nullptr || callId == -1) return;
    // The job's address is the key, so recording the same job again replaces its call id.
    m_mapRecordCallID[job] = callId;
}

void CHelperURLRecord::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    TALK_LOG(LOGSINK_NORMAL, "CHelperURLRecord::OnTaskActionCallback\n");
    if (job == nullptr || job->GetRequestType() != NS_TA::TA_REQUEST_NETWORK_FILE) return;
    auto* fileJob = dynamic_cast<NS_TA::CNetworkFileAction*>(job);
    if (fileJob == nullptr) return;
    const auto entry = m_mapRecordCallID.find(fileJob);
    if (entry != m_mapRecordCallID.end()) {
        const int callId = entry->second;
        // The entry goes before the session is told, so the handler may record a new job without
        // disturbing this one. It also keeps a later job at the same address from finding an old
        // call id.
        m_mapRecordCallID.erase(entry);
        CBaseSession* session = CSessionManager::GetInstance()->GetSessionByCallID(callId);
        if (session != nullptr) {
            // The second value is the outcome, 1 for success and 0 for failure, and the third is
            // the call id.
            ORV_MsgQueueHelper::msgObject msg(0, fileJob->IsOperationSucceed() ? 1 : 0, callId, nullptr, 0, nullptr);
            session->OnURLRecrdMsg(msg);
        }
    }
    // The job is given back even when no call was recorded or its session has ended. This stays
    // last, because the outcome above is read from the job.
    TaskAction_DestroyNetworkFileAction(fileJob);
}
