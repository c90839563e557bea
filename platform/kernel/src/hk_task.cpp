// Tasks of process context: one per test thread and per kernel thread, with pending signals,
// sleeping by task state and the kernel threads' start and stop.
#include <climits>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "hk_alloc.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_task.h"

// Gives each thread a task, made for a test thread by its first hk_current and for a kernel thread
// by hk_kthread_create. Flags and state are guarded by the shared wait mutex, and a wake, signal
// or stop notifies so that sleepers look again. A kernel thread waits until it is started, runs
// its function and publishes the result; hk_kthread_stop then joins it and frees its task.
struct hk_task_node {
    bool signal = false;
    // Kernel threads only.
    bool kthread = false;
    bool started = false;
    bool should_stop = false;
    bool exited = false;
    int result = 0;
    int (*fn)(void*) = nullptr;
    void* data = nullptr;
    std::thread thread;
};

namespace {

constexpr int kEINTR = 4;

// The task's hk pointer leads to the node beside it, so the two are made and freed as one.
struct Owned {
    task_struct task{};
    hk_task_node node;
};

thread_local task_struct* t_current = nullptr;
// The test thread's own task, freed with the thread.
thread_local std::unique_ptr<Owned> t_owned;

std::set<Owned*>& kthreads() {
    static std::set<Owned*>* instance = new std::set<Owned*>;
    return *instance;
}

// Guarded by the wait mutex, which callers of name_task must hold.
int g_next_pid = 1;

void name_task(task_struct* task, const char* name) {
    std::snprintf(task->comm, sizeof task->comm, "%s", name ? name : "");
    task->pid = g_next_pid++;
}

// Either value means no deadline, and hk_schedule_timeout then returns it unchanged.
bool timeless(long timeout) { return timeout < 0 || timeout == LONG_MAX; }

void kthread_body(Owned* owned) {
    t_current = &owned->task;
    hk_task_node& node = owned->node;
    {
        std::unique_lock<std::mutex> lock(hk::wait_mutex());
        while (!node.started) hk::wait_changed().wait(lock);
        // hk_kthread_stop sets started as well, so a thread stopped before it got going leaves
        // here with -4 and never calls its function.
        if (node.should_stop) {
            node.result = -kEINTR;
            node.exited = true;
            hk::wait_changed().notify_all();
            return;
        }
    }
    int result = node.fn(node.data);
    if (hk_in_atomic()) hk_fault("kernel thread %s returned atomic", owned->task.comm);
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    node.result = result;
    node.exited = true;
    hk::wait_changed().notify_all();
}

}  // namespace

bool hk::signal_pending_locked(task_struct* task) { return task && task->hk->signal; }

extern "C" task_struct* hk_current(void) {
    if (t_current) return t_current;
    t_owned.reset(new Owned);
    t_owned->task.hk = &t_owned->node;
    t_owned->task.state = HK_TASK_RUNNING;
    {
        std::lock_guard<std::mutex> lock(hk::wait_mutex());
        name_task(&t_owned->task, "test");
    }
    t_current = &t_owned->task;
    return t_current;
}

extern "C" void hk_task_signal(task_struct* task, int) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    // The signal number is ignored. The flag stays set until the task itself calls hk_signal_take.
    task->hk->signal = true;
    hk::wait_changed().notify_all();
}

extern "C" int hk_signal_pending(task_struct* task) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    return hk::signal_pending_locked(task) ? 1 : 0;
}

extern "C" void hk_signal_take(void) {
    task_struct* self = hk_current();
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    self->hk->signal = false;
}

extern "C" void hk_set_current_state(long state) {
    task_struct* self = hk_current();
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    // Set this before testing the condition to sleep on: a wake between the test and
    // hk_schedule_timeout puts the state back to running, and the sleep ends at once instead of
    // missing it.
    self->state = state;
}

extern "C" long hk_schedule_timeout(long timeout) {
    hk_might_sleep("schedule_timeout");
    task_struct* self = hk_current();
    long deadline = timeless(timeout) ? -1 : hk::deadline_after(timeout);
    std::unique_lock<std::mutex> lock(hk::wait_mutex());
    while (self->state != HK_TASK_RUNNING) {
        // A signal ends only an interruptible sleep, while a stop request ends a sleep in any
        // state, even one begun after the stop.
        if (self->state == HK_TASK_INTERRUPTIBLE && self->hk->signal) break;
        if (self->hk->should_stop) break;
        if (deadline >= 0 && hk::jiffies_left(deadline) <= 0) break;
        hk::wait_a_while(lock, deadline);
    }
    self->state = HK_TASK_RUNNING;
    if (deadline < 0) return timeout;
    long left = hk::jiffies_left(deadline);
    // Returns the jiffies not slept: a timeout of 100 ended after 30 gives 70, and one that ran
    // out gives 0.
    return left > 0 ? left : 0;
}

extern "C" int hk_wake_up_process(task_struct* task) {
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    // A new kernel thread is already in the running state, so its first wake is recognised by
    // started.
    int was_sleeping = task->state != HK_TASK_RUNNING || (task->hk->kthread && !task->hk->started);
    task->state = HK_TASK_RUNNING;
    task->hk->started = true;
    hk::wait_changed().notify_all();
    return was_sleeping;
}

extern "C" task_struct* hk_kthread_create(int (*fn)(void*), void* data, const char* name) {
    hk_might_sleep("kthread_create");
    // Counts as one allocation, which hk_kthread_stop gives back.
    if (hk::alloc_take()) return nullptr;
    auto* owned = new Owned;
    owned->task.hk = &owned->node;
    owned->task.state = HK_TASK_RUNNING;
    owned->node.kthread = true;
    owned->node.fn = fn;
    owned->node.data = data;
    {
        std::lock_guard<std::mutex> lock(hk::wait_mutex());
        name_task(&owned->task, name);
        kthreads().insert(owned);
    }
    // The host thread begins at once but waits in kthread_body until hk_wake_up_process or
    // hk_kthread_stop sets started.
    owned->node.thread = std::thread(kthread_body, owned);
    return &owned->task;
}

extern "C" int hk_kthread_stop(task_struct* task) {
    hk_might_sleep("kthread_stop");
    Owned* owned = nullptr;
    {
        std::unique_lock<std::mutex> lock(hk::wait_mutex());
        // Found by comparing addresses, so an unknown task is never dereferenced.
        for (Owned* candidate : kthreads())
            if (&candidate->task == task) owned = candidate;
        if (!owned) {
            hk_fault("kthread_stop of a task that is no kernel thread");
            return -kEINTR;
        }
        // The wait below has no time limit, so a running function must return by itself or watch
        // hk_kthread_should_stop.
        owned->node.should_stop = true;
        owned->node.started = true;
        task->state = HK_TASK_RUNNING;
        hk::wait_changed().notify_all();
        while (!owned->node.exited) hk::wait_changed().wait(lock);
        kthreads().erase(owned);
    }
    // exited only says that the result is stored; the join makes sure the thread is done with its
    // task before the delete. The task pointer is dead after this call.
    owned->node.thread.join();
    int result = owned->node.result;
    delete owned;
    hk::alloc_release();
    return result;
}

extern "C" int hk_kthread_should_stop(void) {
    task_struct* self = hk_current();
    std::lock_guard<std::mutex> lock(hk::wait_mutex());
    return self->hk->should_stop ? 1 : 0;
}

void hk::check_quiescent_tasks() {
    std::lock_guard<std::mutex> lock(wait_mutex());
    // A thread whose function has returned stays in the set until it is stopped, so it is reported
    // too.
    for (const Owned* owned : kthreads())
        hk_fault("kernel thread %s still running", owned->task.comm);
}
