// The callback base: hand-back of finished jobs to the calling thread, and the links between jobs
// and their callback objects that keep a destroyed callback object from being reached.
#include "TaskActionCallbackBase.h"

#include <mutex>
#include <vector>

#include "TaskActionLog.h"
#include "TaskActionThreadManager.h"

using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::chThreadLocal;
using ORV_MsgQueueHelper::msgObject;

namespace NS_TA {
namespace {

// Guards every job's callback pointer, the callback objects' job sets, hand-backs and calling
// threads. Never held while a job is released or a callback runs.
std::mutex& links_mutex() {
    // Allocated once and never deleted, so that jobs and callback objects destroyed during static
    // destruction can still lock it.
    static auto* mutex = new std::mutex;
    return *mutex;
}

void release_refused(CTaskAction* job) {
    if (job) job->Release();
}

}  // namespace

CTaskActionCallbackBase::CTaskActionCallbackBase() {
    CTaskActionThreadManager::GetInstance();
    chThreadLocal* thread = chProcessLocal::GetCurrentLocalThread();
    std::lock_guard<std::mutex> lock(links_mutex());
    m_pCallingThread = thread;
}

CTaskActionCallbackBase::~CTaskActionCallbackBase() {
    std::vector<CTaskAction*> queued;
    {
        std::lock_guard<std::mutex> lock(links_mutex());
        // Stored directly and not through Link, which would lock the mutex a second time and erase
        // from the set being walked.
        for (CTaskAction* job : m_jobs) job->m_pCallback.store(nullptr);
        m_jobs.clear();
        // Copied out so that the releases run after the lock is gone: a last release deletes the
        // job, whose destructor locks the same mutex through Link.
        queued.assign(m_handedBack.begin(), m_handedBack.end());
        m_handedBack.clear();
        m_pCallingThread = nullptr;
    }
    for (CTaskAction* job : queued) job->Release();
}

int CTaskActionCallbackBase::TryThreadMessage(msgObject& msg) {
    if (msg.message != TM_TASK_ACTION_DONE || msg.lParam == 0) return 0;
    auto* job = reinterpret_cast<CTaskAction*>(msg.lParam);
    {
        std::lock_guard<std::mutex> lock(links_mutex());
        auto found = m_handedBack.find(job);
        if (found == m_handedBack.end()) return 0;  // not a hand-back of this object
        // Erasing by iterator removes a single entry; a job queued twice keeps the other one for
        // its second message.
        m_handedBack.erase(found);
    }
    TA_LOG(LOGSINK_NORMAL, "TaskAction: Begin to Call back!\n");
    // The hand-back's reference keeps the job alive during this call, even when the handler gives
    // up the requester's own reference.
    OnTaskActionCallback(job);
    job->Release();
    return 1;
}

void CTaskActionCallbackBase::SetCallBackThread(void* thread) {
    TA_CHECK(thread != nullptr, "m_pCallingThread != __null");
    std::lock_guard<std::mutex> lock(links_mutex());
    m_pCallingThread = static_cast<chThreadLocal*>(thread);
}

void CTaskActionCallbackBase::SendMessageToCallingThread(CTaskAction* job) {
    if (!job) return;
    CTaskAction* refused;
    {
        std::lock_guard<std::mutex> lock(links_mutex());
        refused = QueueHandBack(job);
    }
    release_refused(refused);
}

void CTaskActionCallbackBase::HandBack(CTaskAction* job) {
    CTaskAction* refused = nullptr;
    {
        std::lock_guard<std::mutex> lock(links_mutex());
        // Read under the lock that the callback object's destructor also takes, so the object
        // found here cannot detach its jobs until the message is queued.
        CTaskActionCallbackBase* callback = job->m_pCallback.load();
        if (!callback) return;
        TA_LOG(LOGSINK_NORMAL, "TaskAction: Send message to call back base.\n");
        refused = callback->QueueHandBack(job);
    }
    release_refused(refused);
}

CTaskAction* CTaskActionCallbackBase::QueueHandBack(CTaskAction* job) {
    if (!m_pCallingThread) return nullptr;
    // The reference and the set entry must exist before the message is sent, because the calling
    // thread may receive it at once; its lookup then waits for the lock.
    job->AddRef();
    TA_LOG(LOGSINK_NORMAL, "TaskAction: Send message to calling thread.\n");
    auto handedBack = m_handedBack.insert(job);
    if (m_pCallingThread->SendProxyMessage(TM_TASK_ACTION_DONE, 0, reinterpret_cast<LPARAM>(job), this))
        return nullptr;
    // Undoes the entry but returns the job unreleased, since a last release under the held lock
    // would run Link and lock again.
    m_handedBack.erase(handedBack);
    return job;
}

void CTaskActionCallbackBase::Link(CTaskAction* job, CTaskActionCallbackBase* callback) {
    std::lock_guard<std::mutex> lock(links_mutex());
    CTaskActionCallbackBase* previous = job->m_pCallback.load();
    if (previous == callback) return;
    if (previous) previous->m_jobs.erase(job);
    if (callback) callback->m_jobs.insert(job);
    job->m_pCallback.store(callback);
}

}  // namespace NS_TA
