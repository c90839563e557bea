// The worker thread of the background jobs.
#include "TaskActionThread.h"

#include <cinttypes>
#include <cstdio>

#include "TaskActionCallbackBase.h"
#include "TaskActionLog.h"
#include "orv_misc.h"

using ORV_MsgQueueHelper::chThreadLocal;
using ORV_MsgQueueHelper::msgObject;

namespace NS_TA {
namespace {

// Executes posted jobs one after another on a thread of its own. PostAction takes a reference and
// queues the job as a message; TryThreadMessage runs it, hands it back and drops that reference.
// Jobs of the newest-only type carry rising tags, and one overtaken by a later post is dropped
// without a callback.
constexpr LRESULT kIdleTickMs = 50;

}  // namespace

CTaskActionThread::CTaskActionThread() : chThreadLocal(GenerateThreadName(TNGW_BY_TICK_COUNT).c_str()) {}

std::string CTaskActionThread::GenerateThreadName(ThreadNameGeneratedWay way) {
    if (way != TNGW_BY_TICK_COUNT) return std::string();
    char name[32];
    // An 11-character number makes 26 bytes with the terminator, so the name fits.
    std::snprintf(name, sizeof name, "%d_gethostbyname", static_cast<int32_t>(orvGetTickCount()));
    return name;
}

bool CTaskActionThread::PostAction(CTaskAction* job) {
    if (!job || job->IsSync()) return false;
    m_bIdle.store(false);
    // Taken before posting, as the worker may finish and release the job before the post returns.
    job->AddRef();
    const WPARAM tag = job->GetRequestType() == m_nNewestOnlyType.load() ? m_nLastTag.fetch_add(1) + 1 : 0;
    if (msgPostMsgToThread(GetThreadHandle(), TM_TASK_ACTION_DONE, tag, reinterpret_cast<LPARAM>(job)) == 1) {
        WPARAM newest = m_nNewestTag.load();
        // Raises the mark only: tag 3 arriving after 4 leaves 4. A refused post never gets here,
        // so it displaces no older job.
        while (tag > newest && !m_nNewestTag.compare_exchange_weak(newest, tag)) {
        }
        return true;
    }
    TA_LOG(LOGSINK_WARNING, "TaskAction: %s refused the job 0x%" PRIxPTR "\n", GetThreadName(),
           reinterpret_cast<uintptr_t>(job));
    job->Release();
    return false;
}

int CTaskActionThread::TryThreadMessage(msgObject& msg) {
    if (msg.message == TM_IDLE) {
        msg.ReplyMessage(kIdleTickMs);
        return 1;
    }
    if (msg.message != TM_TASK_ACTION_DONE) return 0;
    TA_LOG(LOGSINK_NORMAL, "TaskAction: TryThreadMessage taskaction is 0x%" PRIxPTR "\n",
           static_cast<uintptr_t>(msg.lParam));
    auto* job = reinterpret_cast<CTaskAction*>(msg.lParam);
    if (!job) return 0;
    // With newest tag 4, a job tagged 3 is dropped and 4 runs; tag 0 is exempt.
    if (msg.wParam != 0 && msg.wParam < m_nNewestTag.load()) {
        TA_LOG(LOGSINK_NORMAL, "TaskAction: a newer job of type %d is queued, 0x%" PRIxPTR " dropped\n",
               job->GetRequestType(), reinterpret_cast<uintptr_t>(job));
        job->Release();
        return 1;
    }
    TA_LOG(LOGSINK_NORMAL, "TaskAction: Exec.\n");
    const bool done = job->Exec();
    CTaskActionCallbackBase::HandBack(job);
    job->Release();
    m_bIdle.store(true);
    return done ? 1 : 0;
}

}  // namespace NS_TA
