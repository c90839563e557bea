/* Wait queues: sleeping until a condition holds, woken by whoever changes it. */
#ifndef _LINUX_WAIT_H
#define _LINUX_WAIT_H

#include <linux/errno.h>
#include <linux/jiffies.h>
#include <hk/hk_wait.h>

#define __WAIT_QUEUE_HEAD_INITIALIZER(name) { 0 }
#define DECLARE_WAIT_QUEUE_HEAD(name) wait_queue_head_t name = __WAIT_QUEUE_HEAD_INITIALIZER(name)

#define init_waitqueue_head(q) hk_wait_init(q)
#define wake_up(q) hk_wake_up(q)
#define wake_up_all(q) hk_wake_up(q)
#define wake_up_interruptible(q) hk_wake_up(q)
#define wake_up_interruptible_all(q) hk_wake_up(q)

/* The condition is looked at after the queue's count is taken, so no wake-up is lost. */
#define __hk_wait_event(wq, condition, interruptible) \
    ({ \
        int __ret = 0; \
        for (;;) { \
            unsigned long __seen = hk_wait_begin(&(wq)); \
            if (condition) \
                break; \
            __ret = hk_wait_sleep(&(wq), __seen, (interruptible), -1); \
            if (__ret < 0) \
                break; \
        } \
        __ret; \
    })

#define wait_event(wq, condition) ((void)__hk_wait_event(wq, condition, 0))
#define wait_event_interruptible(wq, condition) __hk_wait_event(wq, condition, 1)

/* The jiffies left (at least 1) once the condition holds, 0 when the time ran out,
 * -ERESTARTSYS on a signal. */
#define __hk_wait_event_timeout(wq, condition, timeout, interruptible) \
    ({ \
        long __deadline = (long)(jiffies + (unsigned long)(timeout)), __ret; \
        for (;;) { \
            unsigned long __seen = hk_wait_begin(&(wq)); \
            long __left = __deadline - (long)jiffies; \
            if (condition) { \
                __ret = __left > 0 ? __left : 1; \
                break; \
            } \
            if (__left <= 0) { \
                __ret = 0; \
                break; \
            } \
            __ret = hk_wait_sleep(&(wq), __seen, (interruptible), __left); \
            if (__ret < 0) \
                break; \
        } \
        __ret; \
    })

#define wait_event_timeout(wq, condition, timeout) \
    __hk_wait_event_timeout(wq, condition, timeout, 0)
#define wait_event_interruptible_timeout(wq, condition, timeout) \
    __hk_wait_event_timeout(wq, condition, timeout, 1)

#endif
