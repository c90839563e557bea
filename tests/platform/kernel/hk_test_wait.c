/* Wait queues, completions and kernel threads from kernel C code. */
#include <linux/completion.h>
#include <linux/err.h>
#include <linux/kthread.h>
#include <linux/sched.h>
#include <linux/wait.h>

#include "hk_test_wait.h"

/* Lets tests drive a wait queue, a completion and a round-counting kernel thread. The flag and the
   count are accessed atomically because different threads set and read them. There is one thread
   handle, so test_kthread_stop needs a successful test_kthread_start before it. */
static DECLARE_WAIT_QUEUE_HEAD(test_queue);
static int test_flag;
static DECLARE_COMPLETION(test_done);
static struct task_struct *test_thread;
static int test_rounds;

void test_wait_reset(void)
{
    __atomic_store_n(&test_flag, 0, __ATOMIC_SEQ_CST);
    init_completion(&test_done);
    __atomic_store_n(&test_rounds, 0, __ATOMIC_SEQ_CST);
}

void test_wait_set_flag(void)
{
    /* The flag is set before the wake-up, so a woken waiter finds its condition true; the other
       way round it could go back to sleep. */
    __atomic_store_n(&test_flag, 1, __ATOMIC_SEQ_CST);
    wake_up_interruptible(&test_queue);
}

long test_wait_flag(long timeout)
{
    return wait_event_interruptible_timeout(test_queue, __atomic_load_n(&test_flag, __ATOMIC_SEQ_CST),
                                            timeout);
}

void test_completion_complete(void)
{
    complete(&test_done);
}

long test_completion_wait(long timeout)
{
    return wait_for_completion_interruptible_timeout(&test_done, timeout);
}

static int test_thread_fn(void *data)
{
    (void)data;
    while (!kthread_should_stop()) {
        schedule_timeout_interruptible(10);
        __atomic_add_fetch(&test_rounds, 1, __ATOMIC_SEQ_CST);
    }
    return __atomic_load_n(&test_rounds, __ATOMIC_SEQ_CST);
}

int test_kthread_start(void)
{
    test_thread = kthread_run(test_thread_fn, NULL, "test/%d", 1);
    return IS_ERR(test_thread) ? (int)PTR_ERR(test_thread) : 0;
}

int test_kthread_rounds(void)
{
    return __atomic_load_n(&test_rounds, __ATOMIC_SEQ_CST);
}

int test_kthread_stop(void)
{
    return kthread_stop(test_thread);
}

int test_kthread_never_run(void)
{
    /* Unlike kthread_run, kthread_create does not wake the new thread, so the stop reaches it
       first. */
    struct task_struct *task = kthread_create(test_thread_fn, NULL, "idle");

    return IS_ERR(task) ? (int)PTR_ERR(task) : kthread_stop(task);
}
