/* Completions: one side waits until the other says it is done. */
#ifndef _LINUX_COMPLETION_H
#define _LINUX_COMPLETION_H

#include <linux/wait.h>

/* Maps the kernel's completion calls onto one host function that signals and one that waits, with
   arguments choosing the variant. The static initializer starts with nothing done and no wake-ups
   counted; its argument is not used. */
#define COMPLETION_INITIALIZER(work) { 0, { 0 } }
#define DECLARE_COMPLETION(work) struct completion work = COMPLETION_INITIALIZER(work)

static inline void init_completion(struct completion *x)
{
    hk_completion_init(x);
}

#define INIT_COMPLETION(x) init_completion(&(x))

static inline void complete(struct completion *x)
{
    hk_complete(x, 0);
}

static inline void complete_all(struct completion *x)
{
    hk_complete(x, 1);
}

static inline void wait_for_completion(struct completion *x)
{
    hk_wait_for_completion(x, 0, -1);
}

static inline int wait_for_completion_interruptible(struct completion *x)
{
    return (int)hk_wait_for_completion(x, 1, -1);
}

static inline unsigned long wait_for_completion_timeout(struct completion *x, unsigned long timeout)
{
    return (unsigned long)hk_wait_for_completion(x, 0, (long)timeout);
}

static inline long wait_for_completion_interruptible_timeout(struct completion *x,
                                                             unsigned long timeout)
{
    /* Negative means a signal, 0 a time-out and positive a completion, so a plain nonzero test
       would take a signal for success. */
    return hk_wait_for_completion(x, 1, (long)timeout);
}

#endif
