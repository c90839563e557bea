/* Kernel C code of interrupt and process context (timers, work, tasklets, interrupt lines),
 * called by the layer's tests. */
#include <asm/atomic.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/preempt.h>
#include <linux/string.h>
#include <linux/timer.h>
#include <linux/workqueue.h>

#include "hk_test_context.h"

/* Shared by the timer, work, tasklet and interrupt callbacks. The run count adds up, while the
   context fields describe only the latest run. */
static void test_record(struct test_context_seen *seen)
{
    seen->runs++;
    seen->in_irq = in_irq();
    seen->in_softirq = in_softirq();
    seen->atomic = in_atomic();
    seen->irqs_disabled = irqs_disabled();
}

/* Timers. */
static struct timer_list test_timer;
static struct test_context_seen timer_seen;
/* A handshake with the callback: timer_spin holds it in its loop, and timer_spinning reports that
   it is there. */
static atomic_t timer_spin, timer_spinning;

static void test_timer_fn(unsigned long data)
{
    test_record(&timer_seen);
    if (data) {
        /* Set before the loop, so another thread can wait until the callback is certainly running. */
        atomic_set(&timer_spinning, 1);
        while (atomic_read(&timer_spin))
            ;
        atomic_set(&timer_spinning, 0);
    }
}

/* The delay is in jiffies. The timer must not be pending, because add_timer is only for an
   inactive one. */
void test_timer_arm(unsigned long delay, int spin)
{
    /* Must come before add_timer: the callback may run as soon as the timer is added, and with the
       flag at 0 it would leave the loop at once. */
    atomic_set(&timer_spin, spin);
    setup_timer(&test_timer, test_timer_fn, (unsigned long)spin);
    test_timer.expires = jiffies + delay;
    add_timer(&test_timer);
}

/* Arms the timer whether or not it is pending; the result is 1 if it was pending and 0 if not. */
int test_timer_mod(unsigned long delay)
{
    return mod_timer(&test_timer, jiffies + delay);
}

/* Does not wait for a callback that is already running; the result tells only whether a pending
   timer was removed. */
int test_timer_del(void)
{
    return del_timer(&test_timer);
}

/* Also waits for a running callback, so with a spinning one it returns only after
   test_timer_release has been called from elsewhere. */
int test_timer_del_sync(void)
{
    return del_timer_sync(&test_timer);
}

int test_timer_pending(void)
{
    return timer_pending(&test_timer);
}

void test_timer_release(void)
{
    atomic_set(&timer_spin, 0);
}

int test_timer_spinning(void)
{
    return atomic_read(&timer_spinning);
}

/* Timer callbacks run in softirq context, where sleeping is forbidden, so this msleep is a fault. */
static void test_timer_sleep_fn(unsigned long data)
{
    (void)data;
    msleep(1);
}

/* Uses the same timer as test_timer_arm, so that timer must be idle first. Expiring at the current
   jiffies makes it due at once. */
void test_timer_sleeping(void)
{
    setup_timer(&test_timer, test_timer_sleep_fn, 0);
    mod_timer(&test_timer, jiffies);
}

void test_timer_seen(struct test_context_seen *seen)
{
    *seen = timer_seen;
}

/* Work. */
static struct workqueue_struct *test_wq;
static struct test_context_seen work_seen;
/* A requeue_period of 0 means that the delayed work runs once and does not queue itself again. */
static int delayed_runs, requeue_period;
static void test_work_fn(struct work_struct *work);
static void test_delayed_fn(struct work_struct *work);
static DECLARE_WORK(test_work, test_work_fn);
static DECLARE_DELAYED_WORK(test_delayed, test_delayed_fn);

static void test_work_fn(struct work_struct *work)
{
    (void)work;
    test_record(&work_seen);
}

static void test_delayed_fn(struct work_struct *work)
{
    (void)work;
    delayed_runs++;
    if (requeue_period)
        queue_delayed_work(test_wq, &test_delayed, (unsigned long)requeue_period);
}

/* Has to succeed before any work is queued, since the other work functions use test_wq without
   checking it. */
int test_work_start(void)
{
    test_wq = create_singlethread_workqueue("test");
    return test_wq != NULL;
}

void test_work_stop(void)
{
    /* Cancelled first and with waiting, because the callback can queue itself again and must not
       do so on a queue being destroyed. */
    cancel_delayed_work_sync(&test_delayed);
    destroy_workqueue(test_wq);
    test_wq = NULL;
}

/* Returns 0 if the work is already pending; it then runs once for both calls. */
int test_work_queue(void)
{
    return queue_work(test_wq, &test_work);
}

int test_work_queue_delayed(unsigned long delay, int period)
{
    /* Set before queueing because the callback reads it. A delay of 5 with a period of 10 gives a
       first run after 5 jiffies and a new one 10 jiffies after each run. */
    requeue_period = period;
    return queue_delayed_work(test_wq, &test_delayed, delay);
}

/* Does not wait for a running callback, which may still queue itself again; the sync form below
   waits and stops that too. */
int test_work_cancel_delayed(void)
{
    return cancel_delayed_work(&test_delayed);
}

int test_work_cancel_delayed_sync(void)
{
    return cancel_delayed_work_sync(&test_delayed);
}

void test_work_flush(void)
{
    /* Waits for work already on the queue. Delayed work whose delay has not yet passed is not
       there and is not waited for. */
    flush_workqueue(test_wq);
}

void test_work_seen(struct test_context_seen *seen, int *runs)
{
    *seen = work_seen;
    *runs = delayed_runs;
}

/* Tasklets. */
static struct test_context_seen tasklet_seen;

static void test_tasklet_fn(unsigned long data)
{
    (void)data;
    test_record(&tasklet_seen);
}

static DECLARE_TASKLET(test_tasklet, test_tasklet_fn, 0);

/* Scheduling again before the tasklet has run has no effect, so two quick calls give one run. */
void test_tasklet_schedule(void)
{
    tasklet_schedule(&test_tasklet);
}

/* Calls nest and need as many enables. A tasklet scheduled meanwhile stays pending and runs after
   the last enable. */
void test_tasklet_disable(void)
{
    tasklet_disable(&test_tasklet);
}

void test_tasklet_enable(void)
{
    tasklet_enable(&test_tasklet);
}

/* Waits for a scheduled run to finish, so the tasklet must not be left disabled while it is
   pending. */
void test_tasklet_kill(void)
{
    tasklet_kill(&test_tasklet);
}

void test_tasklet_seen(struct test_context_seen *seen)
{
    *seen = tasklet_seen;
}

/* Interrupt lines. */
static struct test_context_seen irq_seen[2];

static irqreturn_t test_irq_handler(int irq, void *dev_id)
{
    (void)irq;
    /* dev_id is the record chosen at request time, so two handlers on one shared line count
       separately. */
    test_record(dev_id);
    return IRQ_HANDLED;
}

/* which must be 0 or 1. The address of its record is also the identity of the handler on a shared
   line, so test_irq_free needs the same value. */
int test_irq_request(unsigned int irq, int shared, int which)
{
    return request_irq(irq, test_irq_handler, shared ? IRQF_SHARED : 0, "test", &irq_seen[which]);
}

void test_irq_free(unsigned int irq, int which)
{
    free_irq(irq, &irq_seen[which]);
}

/* Also waits for a running handler to end. Disables nest, so each one needs its own
   test_irq_enable. */
void test_irq_disable(unsigned int irq)
{
    disable_irq(irq);
}

void test_irq_enable(unsigned int irq)
{
    enable_irq(irq);
}

void test_irq_seen(int which, struct test_context_seen *seen)
{
    *seen = irq_seen[which];
}

/* Clears only the records and the requeue period. Armed timers, queued work and requested lines
   stay as they are, so they should be stopped first or they will write new records. */
void test_context_reset(void)
{
    memset(&timer_seen, 0, sizeof(timer_seen));
    memset(&work_seen, 0, sizeof(work_seen));
    memset(&tasklet_seen, 0, sizeof(tasklet_seen));
    memset(irq_seen, 0, sizeof(irq_seen));
    delayed_runs = 0;
    requeue_period = 0;
}
