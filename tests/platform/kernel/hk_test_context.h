/* Kernel C code of interrupt and process context (timers, work, tasklets, interrupt lines),
 * called by the layer's tests. */
#ifndef HK_TEST_CONTEXT_H
#define HK_TEST_CONTEXT_H

#ifdef __cplusplus
extern "C" {
#endif

/* What a handler saw when it ran: the times it ran and its context. */
struct test_context_seen {
    int runs;
    int in_irq, in_softirq, atomic, irqs_disabled;
};

/* A timer whose handler records its context; `spin` makes a run wait for test_timer_release. */
void test_timer_arm(unsigned long delay, int spin);
int test_timer_mod(unsigned long delay);
int test_timer_del(void);
int test_timer_del_sync(void);
int test_timer_pending(void);
void test_timer_release(void);
int test_timer_spinning(void);
/* A timer whose handler sleeps (a fault). */
void test_timer_sleeping(void);
void test_timer_seen(struct test_context_seen *seen);

/* Work on a queue of its own; the delayed item requeues itself every `period` while asked to. */
int test_work_start(void);
void test_work_stop(void);
int test_work_queue(void);
int test_work_queue_delayed(unsigned long delay, int requeue_period);
int test_work_cancel_delayed(void);
int test_work_cancel_delayed_sync(void);
void test_work_flush(void);
void test_work_seen(struct test_context_seen *seen, int *delayed_runs);

/* A tasklet counting its runs. */
void test_tasklet_schedule(void);
void test_tasklet_disable(void);
void test_tasklet_enable(void);
void test_tasklet_kill(void);
void test_tasklet_seen(struct test_context_seen *seen);

/* A handler on `irq`; `shared` requests the line as shared. */
int test_irq_request(unsigned int irq, int shared, int which);
void test_irq_free(unsigned int irq, int which);
void test_irq_disable(unsigned int irq);
void test_irq_enable(unsigned int irq);
void test_irq_seen(int which, struct test_context_seen *seen);

void test_context_reset(void);

#ifdef __cplusplus
}
#endif

#endif
