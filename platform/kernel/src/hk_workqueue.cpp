// Work queues: one thread each running queued items in order; delayed work through timers.
#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <thread>

#include "hk_clock.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_workqueue.h"

// Each queue owns a detached thread that pops items in order and calls their functions with the
// mutex released. An item's hk.pending is set while it sits in a queue or its delay timer is
// armed, and hk.wq names its latest target. Delayed work arms a timer whose function moves the
// item to that queue. A null queue means the shared one, started on first use. All this state is
// guarded by hk::sched_mutex(), and flush, cancel and destroy wait on it in short polls until the
// worker has moved on.
struct workqueue_struct {
    std::string name;
    std::deque<work_struct*> queue;
    work_struct* current = nullptr;
    std::thread::id thread;
    bool stop = false;
    bool exited = false;
    bool counted = true;  // a kernel allocation of the caller (not the shared queue)
};

namespace {

constexpr auto kPoll = std::chrono::milliseconds(5);

struct Queues {
    std::set<workqueue_struct*> all;
    workqueue_struct* shared = nullptr;
};

Queues& queues() {
    static Queues* instance = new Queues;
    return *instance;
}

// Null except on worker threads. It lets destroy, flush and cancel detect that they would be
// waiting for the very item that calls them.
thread_local workqueue_struct* t_queue = nullptr;

void worker(workqueue_struct* wq) {
    t_queue = wq;
    std::unique_lock<std::mutex> lock(hk::sched_mutex());
    for (;;) {
        while (wq->queue.empty() && !wq->stop) hk::sched_wait(lock, std::chrono::seconds(1));
        // Tested after the wait, so a stopped queue still runs what it holds and the thread leaves
        // once it is empty.
        if (wq->queue.empty()) break;
        work_struct* work = wq->queue.front();
        wq->queue.pop_front();
        // Cleared before the call, so the function can queue its own item again.
        work->hk.pending = 0;
        wq->current = work;
        lock.unlock();
        // The function may free its item, so work is not read after this; current is compared as
        // an address.
        work->func(work);
        if (hk_in_atomic()) hk_fault("work item returned atomic");
        lock.lock();
        wq->current = nullptr;
        hk::sched_changed_locked();
    }
    // Once this is set and the mutex released, hk_destroy_workqueue deletes the queue, so the
    // thread must not touch wq afterwards.
    wq->exited = true;
    hk::sched_changed_locked();
}

workqueue_struct* start_queue(const char* name, bool counted) {
    auto* wq = new workqueue_struct;
    wq->name = name ? name : "";
    wq->counted = counted;
    // Callers hold the scheduler mutex, which the new thread needs before it looks at its queue,
    // so the queue is listed in all before any item runs.
    std::thread thread(worker, wq);
    wq->thread = thread.get_id();
    thread.detach();
    queues().all.insert(wq);
    return wq;
}

workqueue_struct* target_locked(workqueue_struct* wq) {
    if (wq) return wq;
    // Created uncounted, so the shared queue is neither reported as left over nor released as a
    // caller's allocation.
    if (!queues().shared) queues().shared = start_queue("events", false);
    return queues().shared;
}

bool queue_locked(workqueue_struct* wq, work_struct* work) {
    // An item already waiting is refused, which keeps it from being queued twice. One being
    // cancelled is refused too, so it cannot requeue itself behind the canceller's back.
    if (work->hk.pending || work->hk.canceling) return false;
    work->hk.pending = 1;
    work->hk.wq = target_locked(wq);
    static_cast<workqueue_struct*>(work->hk.wq)->queue.push_back(work);
    hk::sched_changed_locked();
    return true;
}

// The delay timer of delayed work: the item moves to its queue.
void delayed_work_due(unsigned long data) {
    auto* dwork = reinterpret_cast<delayed_work*>(data);
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    auto* wq = static_cast<workqueue_struct*>(dwork->work.hk.wq);
    // The timer may have expired just before a cancel took the mutex. Pushing the item now would
    // bring it back after its cancellation.
    if (dwork->work.hk.canceling) return;
    // The queue may have been destroyed during the delay, so its address is looked up before it is
    // dereferenced.
    if (!queues().all.count(wq)) {
        hk_fault("delayed work due on a destroyed work queue");
        return;
    }
    wq->queue.push_back(&dwork->work);
    hk::sched_changed_locked();
}

// Looks at every queue because hk.wq names just the latest target: an item requeued elsewhere can
// still be running on its former queue.
bool running_locked(const work_struct* work) {
    for (const workqueue_struct* wq : queues().all)
        if (wq->current == work) return true;
    return false;
}

bool idle_locked(const workqueue_struct* wq) { return wq->queue.empty() && !wq->current; }

bool known_locked(workqueue_struct* wq) {
    if (queues().all.count(wq)) return true;
    hk_fault("unknown work queue %p", static_cast<void*>(wq));
    return false;
}

}  // namespace

bool hk::workqueues_busy_locked() {
    for (const workqueue_struct* wq : queues().all)
        if (!idle_locked(wq)) return true;
    return false;
}

extern "C" workqueue_struct* hk_create_workqueue(const char* name) {
    hk_might_sleep("create_workqueue");
    // Counts the queue as an allocation, which hk_destroy_workqueue gives back.
    if (hk::alloc_take()) return nullptr;
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    return start_queue(name, true);
}

extern "C" void hk_destroy_workqueue(workqueue_struct* wq) {
    hk_might_sleep("destroy_workqueue");
    std::unique_lock<std::mutex> lock(hk::sched_mutex());
    if (!known_locked(wq)) return;
    if (t_queue == wq) {
        hk_fault("work queue \"%s\" destroyed by its own work", wq->name.c_str());
        return;
    }
    // The queue stays listed until its thread has exited, so items still being drained remain
    // visible to cancel and flush.
    wq->stop = true;
    hk::sched_changed_locked();
    while (!wq->exited) hk::sched_wait(lock, kPoll);
    queues().all.erase(wq);
    if (queues().shared == wq) queues().shared = nullptr;
    // Copied out because wq is gone by the time it is needed.
    bool counted = wq->counted;
    lock.unlock();
    delete wq;
    if (counted) hk::alloc_release();
}

extern "C" int hk_queue_work(workqueue_struct* wq, work_struct* work) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    if (wq && !known_locked(wq)) return 0;
    return queue_locked(wq, work) ? 1 : 0;
}

extern "C" int hk_queue_delayed_work(workqueue_struct* wq, delayed_work* dwork,
                                     unsigned long delay) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    if (wq && !known_locked(wq)) return 0;
    // Without a delay the timer is left out and the item goes straight to its queue.
    if (delay == 0) return queue_locked(wq, &dwork->work) ? 1 : 0;
    if (dwork->work.hk.pending || dwork->work.hk.canceling) return 0;
    // Set for the whole delay, so hk_work_pending reports 1 and a second queueing is refused
    // before the timer has fired.
    dwork->work.hk.pending = 1;
    dwork->work.hk.wq = target_locked(wq);
    dwork->timer.function = delayed_work_due;
    dwork->timer.data = reinterpret_cast<unsigned long>(dwork);
    // At jiffy 1000 a delay of 25 makes the timer due at 1025. The timer code uses the same mutex,
    // already held here.
    hk::timer_add_locked(&dwork->timer, hk_jiffies() + delay);
    return 1;
}

extern "C" int hk_cancel_delayed_work(delayed_work* dwork) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    // Succeeds only while the timer is armed. Once the item has moved to its queue or is running,
    // this returns 0 and leaves it there.
    if (!hk::timer_del_locked(&dwork->timer)) return 0;
    dwork->work.hk.pending = 0;
    return 1;
}

extern "C" int hk_cancel_work_sync(work_struct* work, timer_list* timer) {
    hk_might_sleep("cancel_work_sync");
    std::unique_lock<std::mutex> lock(hk::sched_mutex());
    if (t_queue && t_queue->current == work) {
        hk_fault("work item cancels itself synchronously");
        return 0;
    }
    // Stays set across the waits below, which release the mutex, so neither the item nor its timer
    // can queue it again meanwhile.
    work->hk.canceling = 1;
    bool was = timer && hk::timer_del_locked(timer);
    // The item's last queue may be destroyed already.
    auto* wq = static_cast<workqueue_struct*>(work->hk.wq);
    if (queues().all.count(wq)) {
        auto found = std::find(wq->queue.begin(), wq->queue.end(), work);
        if (found != wq->queue.end()) {
            wq->queue.erase(found);
            was = true;
        }
    }
    // Waits for the timer's function as well as the item, since a timer already taken off the list
    // may still be about to enter delayed_work_due.
    while (running_locked(work) || (timer && hk::timer_running_locked(timer)))
        hk::sched_wait(lock, kPoll);
    // Also covers a timer function that gave up because of canceling and left pending set. After
    // this the item can be queued again.
    work->hk.pending = 0;
    work->hk.canceling = 0;
    // 1 means the item was caught while waiting, on its timer or in its queue; one that was merely
    // running gives 0.
    return was ? 1 : 0;
}

extern "C" void hk_flush_workqueue(workqueue_struct* wq) {
    hk_might_sleep("flush_workqueue");
    // Waits until the queue is wholly idle, so items added during the flush are waited for too.
    std::unique_lock<std::mutex> lock(hk::sched_mutex());
    wq = target_locked(wq);
    if (!known_locked(wq)) return;
    if (t_queue == wq) {
        hk_fault("work queue \"%s\" flushed by its own work", wq->name.c_str());
        return;
    }
    while (!idle_locked(wq)) hk::sched_wait(lock, kPoll);
}

extern "C" int hk_work_pending(const work_struct* work) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    return work->hk.pending;
}

void hk::check_quiescent_workqueues() {
    std::lock_guard<std::mutex> lock(sched_mutex());
    // Reports leftover queues without stopping them; the shared queue is skipped because it is not
    // counted.
    for (const workqueue_struct* wq : queues().all)
        if (wq->counted) hk_fault("work queue \"%s\" not destroyed", wq->name.c_str());
}

// Queues a test left behind keep their idle threads; their items may be freed already.
void hk::workqueues_reset() {
    std::lock_guard<std::mutex> lock(sched_mutex());
    for (workqueue_struct* wq : queues().all) wq->queue.clear();
}
