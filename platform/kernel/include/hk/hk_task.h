/* Host kernel layer: tasks of process context (test threads and kernel threads), their signals,
 * sleeping by task state, and kernel threads. */
#ifndef HK_TASK_H
#define HK_TASK_H

#ifdef __cplusplus
extern "C" {
#endif

#define HK_TASK_COMM_LEN 16

#define HK_TASK_RUNNING 0
#define HK_TASK_INTERRUPTIBLE 1
#define HK_TASK_UNINTERRUPTIBLE 2

struct hk_task_node;

struct task_struct {
    char comm[HK_TASK_COMM_LEN];
    int pid;
    volatile long state;
    struct hk_task_node *hk;
};

/* The calling thread's task (made on first use for a thread of the test). */
struct task_struct *hk_current(void);

/* A signal to the task, pending until the task returns from a system call of the VFS. */
void hk_task_signal(struct task_struct *task, int sig);
int hk_signal_pending(struct task_struct *task);
/* Drops the calling task's pending signals (delivered to user space). */
void hk_signal_take(void);

void hk_set_current_state(long state);
/* Sleeps in the state set before, until woken, a signal (interruptible state), kthread_stop,
 * or `timeout` jiffies (negative: none); the jiffies left, 0 when the time ran out. */
long hk_schedule_timeout(long timeout);
int hk_wake_up_process(struct task_struct *task);

/* Kernel threads: created stopped; NULL when out of memory. Stop wakes the thread, waits for it
 * to return and gives its result. */
struct task_struct *hk_kthread_create(int (*fn)(void *data), void *data, const char *name);
int hk_kthread_stop(struct task_struct *task);
int hk_kthread_should_stop(void);

#ifdef __cplusplus
}
#endif

#endif
