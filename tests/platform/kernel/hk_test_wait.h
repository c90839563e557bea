/* Kernel C code for the tests of wait queues, completions and kernel threads. */
#ifndef HK_TEST_WAIT_H
#define HK_TEST_WAIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A flag and the queue its setters wake. */
void test_wait_reset(void);
void test_wait_set_flag(void);
/* wait_event_interruptible_timeout on the flag: its result. */
long test_wait_flag(long timeout);

/* A completion, and the interruptible timed wait for it. */
void test_completion_complete(void);
long test_completion_wait(long timeout);

/* A kernel thread that counts its rounds of 10-jiffy sleeps until it is stopped; stop gives
 * the count it returns. */
int test_kthread_start(void);
int test_kthread_rounds(void);
int test_kthread_stop(void);
/* A thread created and stopped before it ever ran: kthread_stop's result. */
int test_kthread_never_run(void);

#ifdef __cplusplus
}
#endif

#endif
