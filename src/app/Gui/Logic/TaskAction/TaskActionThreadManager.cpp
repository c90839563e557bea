// The worker-thread manager: creation of the workers, choice of a worker and the running of jobs.
#include "TaskActionThreadManager.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "TaskActionLog.h"
#include "orvmsghandler.h"

using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::msgObject;

namespace NS_TA {
namespace {

// ExecAction runs a synchronous job on the caller's thread; an asynchronous one goes through a
// table from its request type to a kind of worker, then into the queue of one running worker of
// that kind. The workers sit in one vector whose first two places are fixed, so the special
// workers must be added before the general ones, as GetInstance does. Creation and removal share a
// recursive mutex, and a separate ready flag lets later calls skip it. A configuration handler is
// registered for as long as the instance lives.
constexpr MSGID BROAD_MSG_CONFIG_CHANGE = 0x10007;
constexpr WPARAM ST_RING = 57;

constexpr const char* kLdapWorker = "ThreadPostLDAP";
constexpr const char* kContactSearchWorker = "ThreadLocalContactSearch";
constexpr const char* kGeneralWorkerPrefix = "RandThread_";
constexpr size_t kLdapIndex = 0;
constexpr size_t kContactSearchIndex = 1;
constexpr size_t kFirstGeneralIndex = 2;
constexpr int kDefaultGeneralWorkers = 3;
constexpr int kMaxGeneralWorkers = 20;

constexpr const char* kCertDir = "/config/certs/";
constexpr const char* kServerCert = "/config/certs/server/WebServer.pem";

// Which worker runs a request type (the index is the request type).
enum class WorkerKind { None, Ldap, ContactSearch, General };
// The rows must stay in the numeric order of the request types. A type beyond the last row counts
// as None, so its asynchronous jobs are refused until a row is added.
constexpr WorkerKind kWorkerOfRequest[] = {
    WorkerKind::None,           // 0
    WorkerKind::General,        // TA_REQUEST_LOCAL_FILE
    WorkerKind::General,        // TA_REQUEST_NETWORK_FILE
    WorkerKind::Ldap,           // TA_REQUEST_LDAP
    WorkerKind::General,        // TA_REQUEST_RING_FILE
    WorkerKind::ContactSearch,  // TA_REQUEST_LOCAL_CONTACT_SEARCH
    WorkerKind::ContactSearch,  // TA_REQUEST_SUPER_SEARCH
    WorkerKind::General,        // TA_REQUEST_SUPER_SEARCH_DATA
    WorkerKind::General,        // TA_REQUEST_REMOTE_CONTACT_SEARCH
    WorkerKind::General,        // TA_REQUEST_XML_BROWSER
    WorkerKind::General,        // TA_REQUEST_LOCAL_CONTACT_SAVE
    WorkerKind::General,        // TA_REQUEST_SIP_PICTURE
    WorkerKind::General,        // TA_REQUEST_PRESENCE
};

// The range is checked before the table is read: with 13 rows, type 12 is the last one looked up,
// while 13 and -1 give None.
WorkerKind worker_of_request(int requestType) {
    constexpr int kTypes = sizeof kWorkerOfRequest / sizeof kWorkerOfRequest[0];
    return requestType >= 0 && requestType < kTypes ? kWorkerOfRequest[requestType] : WorkerKind::None;
}

time_t wall_clock_seconds() { return time(nullptr); }

std::atomic<CTaskActionThreadManager::SecondsSource> g_seconds{wall_clock_seconds};

// Held while the instance is made or removed; recursive, so that the set-up may reach the instance.
std::recursive_mutex& instance_mutex() {
    // Allocated once and not freed, so the mutex can still be locked while static objects are
    // being destroyed at process exit.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Set once the instance is complete: callers that see it need no lock.
std::atomic<bool> g_instance_ready{false};

}  // namespace

std::atomic<CTaskActionThreadManager*> CTaskActionThreadManager::m_pTaskActionThreadManager{nullptr};

CTaskActionThreadManager* CTaskActionThreadManager::GetInstance() {
    if (g_instance_ready.load()) return m_pTaskActionThreadManager.load();
    std::lock_guard<std::recursive_mutex> lock(instance_mutex());
    if (CTaskActionThreadManager* existing = m_pTaskActionThreadManager.load()) return existing;
    auto* manager = new CTaskActionThreadManager;
    // Stored before the set-up runs: a GetInstance call made by the set-up on this thread passes
    // the recursive lock and must find this instance, or it would build a second one.
    m_pTaskActionThreadManager.store(manager);
    manager->CreateSpecialThread();
    manager->InitThreadList(-1);
    manager->InitDownloadLib(kCertDir, kServerCert);
    // Raised last. Until then other threads fail the quick test and wait on the mutex, so they do
    // not see a worker list that is still growing.
    g_instance_ready.store(true);
    return manager;
}

void CTaskActionThreadManager::RemoveInstance() {
    std::lock_guard<std::recursive_mutex> lock(instance_mutex());
    // Lowered before the pointer is emptied, so a GetInstance call that starts after this waits on
    // the mutex until the old instance is gone, then builds a new one.
    g_instance_ready.store(false);
    CTaskActionThreadManager* manager = m_pTaskActionThreadManager.exchange(nullptr);
    if (!manager) return;
    manager->ClearThreadList();
    delete manager;
}

CTaskActionThreadManager::CTaskActionThreadManager() {
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnConfigChange);
}

CTaskActionThreadManager::~CTaskActionThreadManager() {
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnConfigChange);
}

// A worker whose launch fails keeps its place. Removing it would shift the later ones, and after a
// failed LDAP launch the contact search worker would sit at index 0.
bool CTaskActionThreadManager::AddWorker(const char* name) {
    m_threadList.push_back(std::make_unique<CTaskActionThread>());
    CTaskActionThread* worker = m_threadList.back().get();
    worker->SetThreadName(name);
    if (chProcessLocal::LaunchLocalThread(worker)) return true;
    TA_LOG(LOGSINK_WARNING, "TaskAction: launch of %s failed\n", name);
    return false;
}

bool CTaskActionThreadManager::CreateSpecialThread() {
    // This order yields the indexes that kLdapIndex and kContactSearchIndex stand for, provided
    // the list is empty beforehand.
    AddWorker(kLdapWorker);
    AddWorker(kContactSearchWorker);
    // A burst of keystrokes leads to one search with the last key.
    m_threadList[kContactSearchIndex]->RunOnlyNewestOf(TA_REQUEST_LOCAL_CONTACT_SEARCH);
    return true;
}

bool CTaskActionThreadManager::InitThreadList(int count) {
    if (count <= 0) count = kDefaultGeneralWorkers;
    if (count > kMaxGeneralWorkers) count = kMaxGeneralWorkers;
    // The &= below does not short-circuit, so the remaining workers are still created after one
    // launch has failed.
    bool launched = true;
    for (int i = 0; i < count; ++i)
        launched &= AddWorker((kGeneralWorkerPrefix + std::to_string(i + 1)).c_str());
    return launched;
}

CTaskActionThread* CTaskActionThreadManager::RunningWorker(size_t index) const {
    if (index >= m_threadList.size()) return nullptr;
    CTaskActionThread* worker = m_threadList[index].get();
    // A zero handle marks a worker that does not run; callers then get null instead of a worker
    // that would not take the job up.
    return worker && worker->GetThreadHandle() != 0 ? worker : nullptr;
}

// Returns the first idle worker in list order; the busy ones passed on the way are kept as the
// fallback. IsIdle is only a hint: another thread may post to the same worker in the meantime, and
// the job then waits its turn in that queue.
CTaskActionThread* CTaskActionThreadManager::ChooseGeneralWorker() const {
    std::vector<CTaskActionThread*> running;
    for (size_t index = kFirstGeneralIndex; index < m_threadList.size(); ++index) {
        CTaskActionThread* worker = RunningWorker(index);
        if (!worker) continue;
        if (worker->IsIdle()) return worker;
        running.push_back(worker);
    }
    // With one candidate there is nothing to draw, and with none the modulo below would divide by
    // zero.
    if (running.size() <= 1) return running.empty() ? nullptr : running.front();
    // Reseeded before each draw, so every choice within one second lands on the same worker.
    srand(static_cast<unsigned>(g_seconds.load()()));
    // For example, a draw of 7 with three running workers picks index 1 of the busy list.
    return running[static_cast<size_t>(rand()) % running.size()];
}

CTaskActionThread* CTaskActionThreadManager::GetIdleTaskThread(int requestType) {
    switch (worker_of_request(requestType)) {
        case WorkerKind::Ldap: return RunningWorker(kLdapIndex);
        // Local contact search and super search share this worker, so they run one after another;
        // the newest-only rule set in CreateSpecialThread covers just the former.
        case WorkerKind::ContactSearch: return RunningWorker(kContactSearchIndex);
        case WorkerKind::General: return ChooseGeneralWorker();
        case WorkerKind::None: break;
    }
    return nullptr;
}

bool CTaskActionThreadManager::ExecAction(CTaskAction* job) {
    if (!job) return false;
    if (job->IsSync()) {
        // This reference keeps the job alive through Exec() even if its other holders let go
        // meanwhile. The result is saved first because Release() may drop the last reference.
        job->AddRef();
        const bool done = job->Exec();
        job->Release();
        return done;
    }
    CTaskActionThread* worker = GetIdleTaskThread(job->GetRequestType());
    if (!worker) {
        TA_LOG(LOGSINK_WARNING, "TaskAction: no worker runs request type %d\n", job->GetRequestType());
        return false;
    }
    // No reference is taken on this path: PostAction takes the worker's own and gives it back when
    // the queue refuses.
    return worker->PostAction(job);
}

bool CTaskActionThreadManager::ClearThreadList() {
    for (std::unique_ptr<CTaskActionThread>& worker : m_threadList) {
        // The thread is shut down before its object is deleted, because a running worker uses that
        // object.
        chProcessLocal::ShutdownLocalThread(worker.get());
        worker.reset();
    }
    m_threadList.clear();
    return true;
}

int CTaskActionThreadManager::OnConfigChange(msgObject& msg) {
    if (msg.wParam == ST_RING) GetInstance()->reload_distinct_ring();
    return 1;
}

void CTaskActionThreadManager::SetSecondsSource(SecondsSource source) {
    // A null is never stored, since ChooseGeneralWorker calls the source without testing it.
    g_seconds.store(source ? source : wall_clock_seconds);
}

}  // namespace NS_TA
