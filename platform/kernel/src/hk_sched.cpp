// The interrupt/softirq thread: handlers of raised lines, then softirqs, under the global lock;
// and settling, the wait until nothing is left to run now.
#include <thread>
#include <vector>

#include "hk_alloc.h"
#include "hk_fault.h"
#include "hk_gpio.h"
#include "hk_interrupt.h"
#include "hk_internal.h"
#include "hk_lock.h"

namespace {

// Runs raised interrupt lines and softirqs on one detached thread, started by the first reported
// change. Raisers set a pending flag or softirq bit under the scheduler mutex and notify; the
// thread takes the softirq bits, releases the mutex, runs the lines in number order and then the
// softirqs, and looks again. Handlers run without the mutex, so they can raise or disable lines
// themselves, while the running flags let other threads wait for them.
constexpr int kEINVAL = 22, kEBUSY = 16, kENOMEM = 12;
constexpr unsigned long kIrqShared = 0x80;  // IRQF_SHARED
constexpr auto kSettlePoll = std::chrono::milliseconds(5);

struct Action {
    irq_handler_t handler;
    unsigned long flags;
    // Kept as a pointer, so the string must live as long as the action; the leftover check prints
    // it.
    const char* name;
    void* dev_id;
    bool internal;  // the layer's own, no allocation of a driver
};

struct Line {
    std::vector<Action> actions;
    int depth = 0;  // disable count
    // A flag and no counter: several raises before the handlers run give one run. A raise on a
    // disabled line stays here until the line is enabled.
    bool pending = false;
    bool running = false;
};

// Leaked on purpose: the thread outlives static destruction.
struct Sched {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool running = false;
    unsigned softirqs = 0;
    Line lines[HK_IRQ_LINES];
};

Sched& sched() {
    static Sched* instance = new Sched;
    return *instance;
}

thread_local bool t_irq_thread = false;
// The counters are per thread, so hk_in_irq and hk_in_softirq are true only for code called from a
// handler; a test thread asking at the same moment gets 0.
thread_local int t_hardirq = 0;
thread_local int t_softirq = 0;

// A disabled line must not count as work: run_line leaves it pending, and the thread and hk_settle
// would loop on it without end.
bool line_pending_locked() {
    for (const Line& line : sched().lines)
        if (line.pending && line.depth == 0 && !line.actions.empty()) return true;
    return false;
}

bool work_now_locked() {
    return line_pending_locked() || sched().softirqs != 0 || hk::timer_due_locked() ||
           hk::tasklet_runnable_locked();
}

void run_line(unsigned irq) {
    std::vector<Action> actions;
    {
        std::lock_guard<std::mutex> lock(sched().mutex);
        Line& line = sched().lines[irq];
        if (!line.pending || line.depth > 0) return;
        // Cleared before the handlers run, so a raise during them sets it again and leads to
        // another pass.
        line.pending = false;
        line.running = true;
        // The handlers are called from a copy, because the list can change while the mutex is
        // released.
        actions = line.actions;
    }
    unsigned long flags = hk_irq_save();
    ++t_hardirq;
    for (const Action& action : actions) action.handler(static_cast<int>(irq), action.dev_id);
    hk::devices_tick();
    --t_hardirq;
    hk_irq_restore(flags);
    std::lock_guard<std::mutex> lock(sched().mutex);
    sched().lines[irq].running = false;
    hk::sched_changed_locked();
}

// The order is fixed: timers, transmit, receive, tasklets. A softirq raised by one of these is not
// in bits and waits for the next pass.
void run_softirqs(unsigned bits) {
    hk_preempt_disable();
    ++t_softirq;
    if (bits & hk::SOFTIRQ_TIMER) hk::timer_run_due();
    if (bits & hk::SOFTIRQ_NET_TX) hk::net_tx_action();
    if (bits & hk::SOFTIRQ_NET_RX) hk::net_rx_action();
    if (bits & hk::SOFTIRQ_TASKLET) hk::tasklet_run();
    --t_softirq;
    hk_preempt_enable();
}

void irq_thread() {
    t_irq_thread = true;
    std::unique_lock<std::mutex> lock(sched().mutex);
    for (;;) {
        while (!work_now_locked()) {
            // With a timer armed the wait ends at its expiry at the latest; otherwise only a
            // notify ends it.
            unsigned long expires;
            if (hk::timer_next_locked(&expires))
                sched().changed.wait_for(lock, hk::until_jiffy(expires));
            else
                sched().changed.wait(lock);
        }
        // Set under the same hold of the mutex that takes the softirq bits, so hk_settle cannot
        // see the work gone before it has been done.
        sched().running = true;
        unsigned bits = sched().softirqs;
        sched().softirqs = 0;
        // Due timers and runnable tasklets are found by asking, so they run even if nobody raised
        // their bit.
        if (hk::timer_due_locked()) bits |= hk::SOFTIRQ_TIMER;
        if (hk::tasklet_runnable_locked()) bits |= hk::SOFTIRQ_TASKLET;
        lock.unlock();
        for (unsigned irq = 0; irq < HK_IRQ_LINES; ++irq) run_line(irq);
        run_softirqs(bits);
        lock.lock();
        sched().running = false;
        hk::sched_changed_locked();
    }
}

bool gpio_line(unsigned int irq) {
    return irq >= HK_GPIO_IRQ_BASE && irq < HK_GPIO_IRQ_BASE + HK_GPIO_LINES;
}

bool valid_line(unsigned int irq) {
    if (irq < HK_IRQ_LINES) return true;
    hk_fault("no interrupt line %u", irq);
    return false;
}

}  // namespace

std::mutex& hk::sched_mutex() { return sched().mutex; }

void hk::sched_changed_locked() {
    // The caller holds the mutex, so the thread is started once, and it cannot look at the state
    // before the caller lets go.
    if (!sched().started) {
        sched().started = true;
        std::thread(irq_thread).detach();
    }
    sched().changed.notify_all();
}

void hk::sched_wait(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout) {
    // The mutex is released while waiting and the wait can end early, so callers test their
    // condition in a loop.
    sched().changed.wait_for(lock, timeout);
}

void hk::raise_softirq_locked(unsigned bits) {
    sched().softirqs |= bits;
    sched_changed_locked();
}

bool hk::on_irq_thread() { return t_irq_thread; }

extern "C" int hk_request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags,
                              const char* name, void* dev_id) {
    if (irq >= HK_IRQ_LINES || !handler) return -kEINVAL;
    {
        std::lock_guard<std::mutex> lock(sched().mutex);
        Line& line = sched().lines[irq];
        // Sharing needs the flag on both sides. Looking at the first action is enough, since any
        // action added to a line in use carries the flag.
        if (!line.actions.empty() &&
            (!(flags & kIrqShared) || !(line.actions[0].flags & kIrqShared)))
            return -kEBUSY;
        // Stands for the allocation of the action and is given back by hk_free_irq; a refusal here
        // leaves the line unchanged.
        if (hk::alloc_take()) return -kENOMEM;
        line.actions.push_back({handler, flags, name, dev_id, false});
    }
    // A GPIO line's interrupt takes its edges from the trigger flags and is unmasked.
    if (gpio_line(irq)) hk_gpio_irq_startup(irq - HK_GPIO_IRQ_BASE, flags);
    return 0;
}

void hk::irq_attach(unsigned int irq, irq_handler_t handler, const char* name) {
    std::lock_guard<std::mutex> lock(sched().mutex);
    // Marked internal, so hk_free_irq passes over it and the leftover check does not report it; no
    // allocation is counted either.
    sched().lines[irq].actions.push_back({handler, kIrqShared, name, nullptr, true});
}

extern "C" void hk_free_irq(unsigned int irq, void* dev_id) {
    if (!valid_line(irq)) return;
    std::unique_lock<std::mutex> lock(sched().mutex);
    Line& line = sched().lines[irq];
    for (auto it = line.actions.begin(); it != line.actions.end(); ++it) {
        if (it->dev_id != dev_id || it->internal) continue;
        line.actions.erase(it);
        hk::alloc_release();
        bool unused = line.actions.empty();
        // Like the kernel, wait for a handler running on the line (not from the handler itself).
        while (line.running && !t_irq_thread) hk::sched_wait(lock, kSettlePoll);
        lock.unlock();
        if (unused && gpio_line(irq)) hk_gpio_irq_shutdown(irq - HK_GPIO_IRQ_BASE);
        return;
    }
    hk_fault("free_irq of line %u with an unknown device", irq);
}

extern "C" void hk_disable_irq(unsigned int irq, int wait) {
    if (!valid_line(irq)) return;
    std::unique_lock<std::mutex> lock(sched().mutex);
    Line& line = sched().lines[irq];
    // Disables nest: after two of them the line runs again only after two enables. Waiting is
    // skipped on the interrupt thread, which would be waiting for itself.
    ++line.depth;
    while (wait && line.running && !t_irq_thread) hk::sched_wait(lock, kSettlePoll);
}

extern "C" void hk_synchronize_irq(unsigned int irq) {
    if (!valid_line(irq)) return;
    std::unique_lock<std::mutex> lock(sched().mutex);
    while (sched().lines[irq].running && !t_irq_thread) hk::sched_wait(lock, kSettlePoll);
}

extern "C" void hk_enable_irq(unsigned int irq) {
    if (!valid_line(irq)) return;
    std::lock_guard<std::mutex> lock(sched().mutex);
    Line& line = sched().lines[irq];
    if (line.depth == 0) {
        hk_fault("enable_irq of line %u that is not disabled", irq);
        return;
    }
    --line.depth;
    // Wakes the thread, as a raise kept while the line was disabled may now be due.
    hk::sched_changed_locked();
}

extern "C" int hk_irq_line_enabled(unsigned int irq) {
    if (!valid_line(irq)) return 0;
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().lines[irq].depth == 0 ? 1 : 0;
}

extern "C" void hk_irq_raise(unsigned int irq) {
    if (!valid_line(irq)) return;
    std::lock_guard<std::mutex> lock(sched().mutex);
    sched().lines[irq].pending = true;
    hk::sched_changed_locked();
}

extern "C" int hk_in_irq(void) { return t_hardirq > 0; }

extern "C" int hk_in_softirq(void) { return t_softirq > 0; }

extern "C" void hk_settle(void) {
    if (hk_in_atomic() || t_irq_thread) {
        hk_fault("settle while atomic or in interrupt context");
        return;
    }
    std::unique_lock<std::mutex> lock(sched().mutex);
    // Timers not yet due and raises on disabled lines do not hold this up. The condition is tested
    // again after about 5 ms even without a notify.
    while (sched().running || work_now_locked() || hk::workqueues_busy_locked())
        sched().changed.wait_for(lock, kSettlePoll);
}

void hk::check_quiescent_sched() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    for (unsigned irq = 0; irq < HK_IRQ_LINES; ++irq)
        for (const Action& action : sched().lines[irq].actions)
            if (!action.internal)
                hk_fault("interrupt line %u still requested by \"%s\"", irq, action.name);
    if (size_t timers = timers_pending_locked()) hk_fault("%zu timers still armed", timers);
}

void hk::sched_reset() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    // This also drops the layer's own actions, which need a new irq_attach. The running flag is
    // cleared too, so the thread has to be idle; hk_reset settles first.
    for (Line& line : sched().lines) line = Line{};
    sched().softirqs = 0;
}
