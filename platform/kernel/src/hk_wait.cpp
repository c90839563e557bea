// Wait queues and completions: one host mutex and condition for all sleepers, each waiting for
// its queue's wake-up count to move, a signal or its time-out.
#include <climits>

#include "hk_clock.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_task.h"
#include "hk_wait.h"

namespace {

// Sleepers on queues and completions share one mutex and one condition, and each wake-up notifies
// all of them to recheck their own state. A queue is just a counter: the caller reads it with
// hk_wait_begin, tests its own condition, and then passes the value to hk_wait_sleep, which
// returns once the counter has moved. Reading before testing is what keeps a wake-up in between
// from being lost. Completions add a count of completions not yet consumed.
constexpr int kERESTARTSYS = 512;
// Marks a completion as finished for good: waiters do not count it down, and further completes
// leave it alone.
constexpr unsigned int kCompleteAll = UINT_MAX / 2;

}  // namespace

std::mutex& hk::wait_mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& hk::wait_changed() {
    static std::condition_variable* changed = new std::condition_variable;
    return *changed;
}

long hk::deadline_after(long timeout) {
    // -1 stands for no deadline. At jiffy 1000 a timeout of 50 gives 1050.
    return timeout < 0 ? -1 : static_cast<long>(hk_jiffies() + static_cast<unsigned long>(timeout));
}

long hk::jiffies_left(long deadline) { return deadline - static_cast<long>(hk_jiffies()); }

// May return early, after at most 5 ms for timed sleeps or on a wake-up meant for another queue,
// so callers loop and test everything again.
void hk::wait_a_while(std::unique_lock<std::mutex>& lock, long deadline) {
    // Timed sleeps look at jiffies again now and then: a warp may have moved them on.
    constexpr auto kWarpPoll = std::chrono::milliseconds(5);
    if (deadline < 0) {
        wait_changed().wait(lock);
        return;
    }
    auto until = until_jiffy(static_cast<unsigned long>(deadline));
    wait_changed().wait_for(lock, until < kWarpPoll ? until : kWarpPoll);
}

extern "C" void hk_wait_init(wait_queue_head_t* q) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    q->wakeups = 0;
}

extern "C" unsigned long hk_wait_begin(wait_queue_head_t* q) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    return q->wakeups;
}

extern "C" int hk_wait_sleep(wait_queue_head_t* q, unsigned long seen, int interruptible, long timeout) {
    hk_might_sleep("wait_event");
    task_struct* self = hk_current();
    long deadline = hk::deadline_after(timeout);
    std::unique_lock<std::mutex> lock(hk::wait_mutex());
    for (;;) {
        // A wake-up is tested first, so it wins over a signal or an expired time-out. If seen is 4
        // and the counter is already 5, this returns without sleeping.
        if (q->wakeups != seen) return 0;
        if (interruptible && hk::signal_pending_locked(self)) return -kERESTARTSYS;
        // A timeout of 0 ends here on the first pass and returns 1.
        if (deadline >= 0 && hk::jiffies_left(deadline) <= 0) return 1;
        hk::wait_a_while(lock, deadline);
    }
}

extern "C" void hk_wake_up(wait_queue_head_t* q) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    ++q->wakeups;
    hk::wait_changed().notify_all();
}

extern "C" void hk_completion_init(completion* x) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    x->done = 0;
    x->wait.wakeups = 0;
}

extern "C" void hk_complete(completion* x, int all) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    // A single complete adds one for one waiter to consume, unless the completion is already
    // finished for good.
    if (all)
        x->done = kCompleteAll;
    else if (x->done != kCompleteAll)
        ++x->done;
    ++x->wait.wakeups;
    hk::wait_changed().notify_all();
}

extern "C" long hk_wait_for_completion(completion* x, int interruptible, long timeout) {
    hk_might_sleep("wait_for_completion");
    task_struct* self = hk_current();
    long deadline = hk::deadline_after(timeout);
    std::unique_lock<std::mutex> lock(hk::wait_mutex());
    for (;;) {
        if (x->done > 0) {
            // Each waiter uses up one completion, so two completes release two waiters.
            if (x->done != kCompleteAll) --x->done;
            if (deadline < 0) return 0;
            long left = hk::jiffies_left(deadline);
            // At least 1, because 0 means timed out: a completion seen exactly at the deadline has
            // 0 jiffies left and returns 1.
            return left > 0 ? left : 1;
        }
        if (interruptible && hk::signal_pending_locked(self)) return -kERESTARTSYS;
        if (deadline >= 0 && hk::jiffies_left(deadline) <= 0) return 0;
        hk::wait_a_while(lock, deadline);
    }
}
