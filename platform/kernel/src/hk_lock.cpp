// The global lock that stands for the single processor: interrupt masking and preemption.
#include <mutex>

#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"

namespace {

std::mutex g_processor;

// What this thread has done to the processor: masked interrupts, preemption count, and
// whether it therefore holds the global lock.
struct ThreadState {
    bool irqs_off = false;
    int preempt_count = 0;
    bool holds = false;
};
thread_local ThreadState t_state;

void settle() {
    bool wants = t_state.irqs_off || t_state.preempt_count > 0;
    if (wants && !t_state.holds) {
        g_processor.lock();
        t_state.holds = true;
    } else if (!wants && t_state.holds) {
        t_state.holds = false;
        g_processor.unlock();
    }
}

}  // namespace

extern "C" unsigned long hk_irq_save(void) {
    unsigned long previous = t_state.irqs_off ? 1 : 0;
    t_state.irqs_off = true;
    settle();
    return previous;
}

extern "C" void hk_irq_restore(unsigned long flags) {
    t_state.irqs_off = flags != 0;
    settle();
}

extern "C" void hk_irq_disable(void) {
    t_state.irqs_off = true;
    settle();
}

extern "C" void hk_irq_enable(void) {
    t_state.irqs_off = false;
    settle();
}

extern "C" int hk_irqs_disabled(void) { return t_state.irqs_off ? 1 : 0; }

extern "C" void hk_preempt_disable(void) {
    ++t_state.preempt_count;
    settle();
}

extern "C" void hk_preempt_enable(void) {
    if (t_state.preempt_count == 0) {
        hk_fault("preemption enabled more often than disabled");
        return;
    }
    --t_state.preempt_count;
    settle();
}

extern "C" int hk_in_atomic(void) { return t_state.holds ? 1 : 0; }

void hk::processor_wait() {
    if (t_state.holds) return;
    std::lock_guard<std::mutex> lock(g_processor);
}

extern "C" void hk_might_sleep(const char* what) {
    if (t_state.holds)
        hk_fault("%s while atomic (interrupts %s, preemption count %d)", what,
                 t_state.irqs_off ? "masked" : "on", t_state.preempt_count);
}

// Only the resetting thread's own state can be seen; it must not be inside a locked section.
void hk::lock_reset() {
    if (t_state.holds) hk_fault("reset while atomic");
    t_state.irqs_off = false;
    t_state.preempt_count = 0;
    settle();
}
