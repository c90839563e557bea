#pragma once
// A worker thread of the background jobs: runs the jobs posted to its queue one after another,
// in the order of posting, and hands each finished job back to its callback object.
#include <atomic>
#include <string>

#include "TaskAction.h"
#include "orv_thread.h"

namespace NS_TA {

enum ThreadNameGeneratedWay {
    TNGW_BY_TICK_COUNT = 1,  // "<tick count>_gethostbyname"
};

class CTaskActionThread : public ORV_MsgQueueHelper::chThreadLocal {
public:
    // A worker under a provisional name; the manager names it before launching it.
    CTaskActionThread();

    // TM_IDLE: replied with 50 (the next tick in 50 ms); 1. TM_TASK_ACTION_DONE with a job: runs
    // it, hands it back, drops the worker's reference and marks the worker idle; Exec()'s result.
    // Anything else: 0.
    int TryThreadMessage(ORV_MsgQueueHelper::msgObject& msg) override;

    // The low 32 bits of the base library's tick count, then "_gethostbyname"; "" for other ways.
    static std::string GenerateThreadName(ThreadNameGeneratedWay way);

    // Queues an asynchronous job: the worker is busy from now on and holds a reference on the job.
    // False for a null or synchronous job, and when the queue refuses the message (the reference
    // goes again then).
    bool PostAction(CTaskAction* job);

    // A hint for the choice of a general worker: no job of its own in hand.
    bool IsIdle() const { return m_bIdle.load(); }

    // From now on, of the jobs of this request type queued here only the newest runs: one taken
    // while a newer one of the type is queued is dropped (its reference released, as a refused post
    // does, and not handed back).
    void RunOnlyNewestOf(int requestType) { m_nNewestOnlyType.store(requestType); }

private:
    std::atomic<bool> m_bIdle{true};
    std::atomic<int> m_nNewestOnlyType{-1};
    std::atomic<WPARAM> m_nLastTag{0};    // the tag given to the last job of that type posted
    std::atomic<WPARAM> m_nNewestTag{0};  // the newest tag whose job the queue took
};

}  // namespace NS_TA
