/* Work queues and delayed work, run in process context. */
#ifndef _LINUX_WORKQUEUE_H
#define _LINUX_WORKQUEUE_H

#include <linux/string.h>
#include <linux/timer.h>
#include <hk/hk_workqueue.h>

/* Naming only func leaves the other members zeroed, as C guarantees for a designated initializer;
   INIT_WORK reaches the same state for hk with its memset. */
#define __WORK_INITIALIZER(n, f) { .func = (f) }
#define DECLARE_WORK(n, f) struct work_struct n = __WORK_INITIALIZER(n, f)
#define DECLARE_DELAYED_WORK(n, f) struct delayed_work n = { .work = __WORK_INITIALIZER(n, f) }

/* The argument is evaluated once, through _w, and the do-while keeps the macro a single statement
   after an if. */
#define INIT_WORK(w, f) \
    do { \
        struct work_struct *_w = (w); \
        memset(&_w->hk, 0, sizeof(_w->hk)); \
        _w->func = (f); \
    } while (0)

/* Here dw is evaluated twice, so the argument must have no side effects. */
#define INIT_DELAYED_WORK(dw, f) \
    do { \
        INIT_WORK(&(dw)->work, (f)); \
        init_timer(&(dw)->timer); \
    } while (0)

#define work_pending(w) hk_work_pending(w)
#define delayed_work_pending(dw) work_pending(&(dw)->work)

#define create_workqueue(name) hk_create_workqueue(name)
#define create_singlethread_workqueue(name) hk_create_workqueue(name)
#define destroy_workqueue(wq) hk_destroy_workqueue(wq)
#define queue_work(wq, w) hk_queue_work((wq), (w))
#define queue_delayed_work(wq, dw, delay) hk_queue_delayed_work((wq), (dw), (delay))
#define flush_workqueue(wq) hk_flush_workqueue(wq)
/* NULL in place of a queue is shared by the schedule macros and flush_scheduled_work, so the flush
   covers what they queued. */
#define schedule_work(w) hk_queue_work(NULL, (w))
#define schedule_delayed_work(dw, delay) hk_queue_delayed_work(NULL, (dw), (delay))
#define flush_scheduled_work() hk_flush_workqueue(NULL)
#define cancel_delayed_work(dw) hk_cancel_delayed_work(dw)
/* Plain work has no timer to stop, hence NULL; the delayed form passes its own. */
#define cancel_work_sync(w) hk_cancel_work_sync((w), NULL)
#define cancel_delayed_work_sync(dw) hk_cancel_work_sync(&(dw)->work, &(dw)->timer)

#endif
