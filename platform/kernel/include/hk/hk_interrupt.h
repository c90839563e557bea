/* Host kernel layer: the interrupt/softirq thread, interrupt lines, tasklets, and settling. */
#ifndef HK_INTERRUPT_H
#define HK_INTERRUPT_H

#include "hk_atomic.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One thread stands for interrupt context: it runs the handlers of raised lines, then the
 * softirqs (due timers, network transmit and receive, tasklets), each holding the global lock of
 * hk_lock.h, so process context that masks interrupts or disables bottom halves excludes them.
 */

typedef int irqreturn_t;
#define IRQ_NONE 0
#define IRQ_HANDLED 1
typedef irqreturn_t (*irq_handler_t)(int irq, void *dev_id);

/* Lines 100 and above are the GPIO lines' (hk_gpio.h). */
#define HK_IRQ_LINES 192

/* 0, -EINVAL for a bad line or handler, -EBUSY when an unshared line is taken, -ENOMEM. */
int hk_request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
                   void *dev_id);
void hk_free_irq(unsigned int irq, void *dev_id);
/* Masking of one line: disable waits for a running handler, raises meanwhile stay pending. */
void hk_disable_irq(unsigned int irq, int wait);
void hk_enable_irq(unsigned int irq);
/* 1 while the line is not disabled. */
int hk_irq_line_enabled(unsigned int irq);
/* Waits until no handler of the line runs (not from a handler itself). */
void hk_synchronize_irq(unsigned int irq);
/* A device asserts its line: the line's handlers run on the interrupt thread. */
void hk_irq_raise(unsigned int irq);

int hk_in_irq(void);
int hk_in_softirq(void);

struct tasklet_struct {
    struct tasklet_struct *next;
    unsigned long state; /* bit 0 scheduled, bit 1 running */
    atomic_t count;      /* disabled while above 0 */
    void (*func)(unsigned long);
    unsigned long data;
};

#define HK_TASKLET_STATE_SCHED 0
#define HK_TASKLET_STATE_RUN 1

/* Queues a tasklet whose scheduled bit the caller has just set. */
void hk_tasklet_enqueue(struct tasklet_struct *t);
/* A tasklet enabled again: it runs if it was scheduled meanwhile. */
void hk_tasklet_enabled(struct tasklet_struct *t);
/* Waits until the tasklet is neither scheduled nor running (process context). */
void hk_tasklet_kill(struct tasklet_struct *t);
void hk_tasklet_unlock_wait(struct tasklet_struct *t);

/* Waits until nothing is left to run now: no raised line, softirq, due timer, runnable tasklet
 * or queued work (timers and delayed work due later do not count). */
void hk_settle(void);

#ifdef __cplusplus
}
#endif

#endif
