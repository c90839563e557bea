/* Interrupt context: handlers of interrupt lines, tasklets, bottom halves and local masking. */
#ifndef _LINUX_INTERRUPT_H
#define _LINUX_INTERRUPT_H

#include <asm/atomic.h>
#include <linux/bitops.h>
#include <linux/bottom_half.h>
#include <linux/irqflags.h>
#include <hk/hk_interrupt.h>

/* Gives drivers the kernel's interrupt calls over the host layer. Requests for interrupt lines
   pass straight through, while tasklets keep their state in the struct: the SCHED bit says that
   one is queued, and the count says how many disables are outstanding. Each disable therefore
   needs its own enable. */
#define IRQF_DISABLED 0x00000020
#define IRQF_SAMPLE_RANDOM 0x00000040
#define IRQF_SHARED 0x00000080
#define IRQF_TRIGGER_RISING 0x00000001
#define IRQF_TRIGGER_FALLING 0x00000002

static inline int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags,
                              const char *name, void *dev_id)
{
    return hk_request_irq(irq, handler, flags, name, dev_id);
}

static inline void free_irq(unsigned int irq, void *dev_id)
{
    hk_free_irq(irq, dev_id);
}

static inline void disable_irq(unsigned int irq)
{
    /* As in Linux, this form waits for a running handler, so that handler must not call it on its
       own line; disable_irq_nosync is for that case. */
    hk_disable_irq(irq, 1);
}

static inline void disable_irq_nosync(unsigned int irq)
{
    hk_disable_irq(irq, 0);
}

static inline void synchronize_irq(unsigned int irq)
{
    hk_synchronize_irq(irq);
}

static inline void enable_irq(unsigned int irq)
{
    hk_enable_irq(irq);
}

#define in_irq() hk_in_irq()
#define in_softirq() hk_in_softirq()
#define in_interrupt() (hk_in_irq() || hk_in_softirq())

/* Tasklets. */
enum { TASKLET_STATE_SCHED = HK_TASKLET_STATE_SCHED, TASKLET_STATE_RUN = HK_TASKLET_STATE_RUN };

#define DECLARE_TASKLET(name, func, data) \
    struct tasklet_struct name = { NULL, 0, ATOMIC_INIT(0), func, data }
/* The count starts at 1, as after one disable, so one tasklet_enable must come before it can run. */
#define DECLARE_TASKLET_DISABLED(name, func, data) \
    struct tasklet_struct name = { NULL, 0, ATOMIC_INIT(1), func, data }

static inline void tasklet_init(struct tasklet_struct *t, void (*func)(unsigned long),
                                unsigned long data)
{
    /* Overwrites the state without looking at it, so the tasklet must be neither queued nor
       running. */
    t->next = NULL;
    t->state = 0;
    atomic_set(&t->count, 0);
    t->func = func;
    t->data = data;
}

static inline void tasklet_schedule(struct tasklet_struct *t)
{
    /* Test and set are one atomic step: only the caller that finds the bit clear enqueues, so an
       item is not linked twice and repeated calls merge into one run. */
    if (!test_and_set_bit(TASKLET_STATE_SCHED, &t->state))
        hk_tasklet_enqueue(t);
}

#define tasklet_hi_schedule(t) tasklet_schedule(t)

static inline void tasklet_disable_nosync(struct tasklet_struct *t)
{
    atomic_inc(&t->count);
}

static inline void tasklet_disable(struct tasklet_struct *t)
{
    /* The count goes up first to hold off new runs, then a run under way is waited for; in the
       other order one could start in between. */
    tasklet_disable_nosync(t);
    hk_tasklet_unlock_wait(t);
}

static inline void tasklet_enable(struct tasklet_struct *t)
{
    /* Lowered before the host is told, so that it sees the new count. */
    atomic_dec(&t->count);
    hk_tasklet_enabled(t);
}

static inline void tasklet_kill(struct tasklet_struct *t)
{
    hk_tasklet_kill(t);
}

#endif
