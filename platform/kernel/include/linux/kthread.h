/* Kernel threads. */
#ifndef _LINUX_KTHREAD_H
#define _LINUX_KTHREAD_H

#include <linux/err.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/sched.h>

/* Formats a thread name, has the host layer create the thread and reports failure as
   ERR_PTR(-ENOMEM), never as null. The new thread still needs wake_up_process, which kthread_run
   adds. A thread function polls kthread_should_stop to learn that kthread_stop was called. */
static inline __attribute__((format(printf, 3, 4))) struct task_struct *
kthread_create(int (*threadfn)(void *data), void *data, const char *namefmt, ...)
{
    char name[TASK_COMM_LEN];
    struct task_struct *task;
    va_list args;

    va_start(args, namefmt);
    /* A name longer than TASK_COMM_LEN - 1 characters is cut, and the result is still terminated. */
    vsnprintf(name, sizeof(name), namefmt, args);
    va_end(args);
    task = hk_kthread_create(threadfn, data, name);
    return task ? task : ERR_PTR(-ENOMEM);
}

/* An error pointer is passed through without a wake-up, so the caller must check the result with
   IS_ERR. */
#define kthread_run(threadfn, data, namefmt, ...) \
    ({ \
        struct task_struct *__k = kthread_create(threadfn, data, namefmt, ##__VA_ARGS__); \
        if (!IS_ERR(__k)) \
            wake_up_process(__k); \
        __k; \
    })

static inline int kthread_stop(struct task_struct *task)
{
    return hk_kthread_stop(task);
}

static inline int kthread_should_stop(void)
{
    return hk_kthread_should_stop();
}

#endif
