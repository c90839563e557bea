// Tasklets: scheduled ones run in order on the interrupt thread's tasklet softirq.
#include <algorithm>
#include <deque>

#include "hk_fault.h"
#include "hk_interrupt.h"
#include "hk_internal.h"

namespace {

// Tasklets wait in one of two queues until the softirq runs them. Scheduling appends to runnable
// and raises the softirq, and hk::tasklet_run then pops from the front and calls each function
// with the mutex released. A tasklet found disabled at that point is parked in held until
// hk_tasklet_enabled moves it back. The queues and the running pointer belong to
// hk::sched_mutex(), while a tasklet's state bits and disable count are read and written
// atomically. Killing and unlock-waiting watch these from other threads.
constexpr auto kKillPoll = std::chrono::milliseconds(5);

struct Tasklets {
    std::deque<tasklet_struct*> runnable;
    std::deque<tasklet_struct*> held;  // scheduled while disabled
    const tasklet_struct* running = nullptr;
};

// Never freed, so a thread still running at process exit finds the queues intact.
Tasklets& tasklets() {
    static Tasklets* instance = new Tasklets;
    return *instance;
}

bool bit(const tasklet_struct* t, int nr) {
    return (__atomic_load_n(&t->state, __ATOMIC_SEQ_CST) >> nr) & 1;
}

void clear(tasklet_struct* t, int nr) { __atomic_fetch_and(&t->state, ~(1ul << nr), __ATOMIC_SEQ_CST); }

void set(tasklet_struct* t, int nr) { __atomic_fetch_or(&t->state, 1ul << nr, __ATOMIC_SEQ_CST); }

bool disabled(const tasklet_struct* t) { return __atomic_load_n(&t->count.counter, __ATOMIC_SEQ_CST) > 0; }

bool queued_locked(const tasklet_struct* t) {
    auto& ts = tasklets();
    return std::find(ts.runnable.begin(), ts.runnable.end(), t) != ts.runnable.end() ||
           std::find(ts.held.begin(), ts.held.end(), t) != ts.held.end();
}

}  // namespace

bool hk::tasklet_runnable_locked() { return !tasklets().runnable.empty(); }

void hk::tasklet_run() {
    std::unique_lock<std::mutex> lock(sched_mutex());
    while (!tasklets().runnable.empty()) {
        tasklet_struct* t = tasklets().runnable.front();
        tasklets().runnable.pop_front();
        // The count is tested here because the tasklet may have been disabled after it was queued.
        // SCHED stays set while it is held, which is how hk_tasklet_kill knows there is something
        // to drop.
        if (disabled(t)) {
            tasklets().held.push_back(t);
            continue;
        }
        tasklets().running = t;
        set(t, HK_TASKLET_STATE_RUN);
        // SCHED goes before the call, so the function can schedule its own tasklet again; the new
        // entry joins the back of runnable and this loop picks it up.
        clear(t, HK_TASKLET_STATE_SCHED);
        // The function may call hk_tasklet_enqueue, which takes this same non-recursive mutex.
        lock.unlock();
        t->func(t->data);
        devices_tick();
        lock.lock();
        clear(t, HK_TASKLET_STATE_RUN);
        tasklets().running = nullptr;
        sched_changed_locked();
    }
}

extern "C" void hk_tasklet_enqueue(tasklet_struct* t) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    if (queued_locked(t)) return;
    tasklets().runnable.push_back(t);
    hk::raise_softirq_locked(hk::SOFTIRQ_TASKLET);
}

extern "C" void hk_tasklet_enabled(tasklet_struct* t) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    auto& held = tasklets().held;
    auto found = std::find(held.begin(), held.end(), t);
    // Disabling nests: when the count drops from 2 to 1 the tasklet stays held, and it moves when
    // the count reaches 0.
    if (found == held.end() || disabled(t)) return;
    held.erase(found);
    tasklets().runnable.push_back(t);
    hk::raise_softirq_locked(hk::SOFTIRQ_TASKLET);
}

// On the interrupt thread this returns at once, because running is cleared by that same thread and
// a wait there would never end.
extern "C" void hk_tasklet_unlock_wait(tasklet_struct* t) {
    std::unique_lock<std::mutex> lock(hk::sched_mutex());
    while (tasklets().running == t && !hk::on_irq_thread()) hk::sched_wait(lock, kKillPoll);
}

extern "C" void hk_tasklet_kill(tasklet_struct* t) {
    if (hk::on_irq_thread()) {
        hk_fault("tasklet_kill in interrupt context");
        return;
    }
    std::unique_lock<std::mutex> lock(hk::sched_mutex());
    // Waits until the tasklet is neither scheduled nor running. A runnable one is left to run; a
    // held one is removed here, since its SCHED bit would otherwise stay set and keep the loop
    // going.
    while (bit(t, HK_TASKLET_STATE_SCHED) || tasklets().running == t) {
        // A disabled tasklet never runs: killing drops it from the queue.
        auto& held = tasklets().held;
        auto found = std::find(held.begin(), held.end(), t);
        if (found != held.end()) {
            held.erase(found);
            clear(t, HK_TASKLET_STATE_SCHED);
            continue;
        }
        hk::sched_wait(lock, kKillPoll);
    }
}

void hk::tasklets_reset() {
    std::lock_guard<std::mutex> lock(sched_mutex());
    tasklets().runnable.clear();
    tasklets().held.clear();
}
