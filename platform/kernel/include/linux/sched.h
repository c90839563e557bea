/* Scheduling: the current task, its signals and state, sleeps and wake-ups. */
#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

#include <limits.h>
#include <linux/capability.h>
#include <linux/jiffies.h>
#include <hk/hk_task.h>

/* Maps the kernel's task states, sleeps and wake-ups onto the host layer's tasks. A sleeper sets
   its state and then calls schedule_timeout or schedule, and wake_up_process ends the sleep from
   another context. */
#define TASK_RUNNING HK_TASK_RUNNING
#define TASK_INTERRUPTIBLE HK_TASK_INTERRUPTIBLE
#define TASK_UNINTERRUPTIBLE HK_TASK_UNINTERRUPTIBLE
#define TASK_COMM_LEN HK_TASK_COMM_LEN

#define MAX_SCHEDULE_TIMEOUT LONG_MAX

#define current hk_current()

static inline int signal_pending(struct task_struct *task)
{
    return hk_signal_pending(task);
}

/* Set the state before testing the awaited condition, so that a wake-up between the test and the
   sleep is not lost. Both spellings are the same call. */
#define set_current_state(state) hk_set_current_state(state)
#define __set_current_state(state) hk_set_current_state(state)

static inline long schedule_timeout(long timeout)
{
    return hk_schedule_timeout(timeout);
}

static inline long schedule_timeout_interruptible(long timeout)
{
    /* The state is set here, so callers need not do it as they must for schedule_timeout. */
    hk_set_current_state(TASK_INTERRUPTIBLE);
    return hk_schedule_timeout(timeout);
}

static inline long schedule_timeout_uninterruptible(long timeout)
{
    hk_set_current_state(TASK_UNINTERRUPTIBLE);
    return hk_schedule_timeout(timeout);
}

static inline void schedule(void)
{
    hk_schedule_timeout(MAX_SCHEDULE_TIMEOUT);
}

static inline int wake_up_process(struct task_struct *task)
{
    return hk_wake_up_process(task);
}

#endif
