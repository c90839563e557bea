/* Host kernel layer: work queues, each a thread of process context, and delayed work. */
#ifndef HK_WORKQUEUE_H
#define HK_WORKQUEUE_H

#include "hk_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

struct work_struct;
typedef void (*work_func_t)(struct work_struct *work);

/* The layer's bookkeeping inside a work item; all zero is an idle item. */
struct hk_work_node {
    void *wq;      /* the queue it was last given to */
    int pending;   /* queued, or its delay timer armed */
    int canceling; /* a cancel is waiting: the item cannot be queued */
};

struct work_struct {
    work_func_t func;
    struct hk_work_node hk;
};

struct delayed_work {
    struct work_struct work;
    struct timer_list timer;
};

struct workqueue_struct;

/* NULL when the allocation fails. */
struct workqueue_struct *hk_create_workqueue(const char *name);
/* Runs the queued work, then ends the thread. */
void hk_destroy_workqueue(struct workqueue_struct *wq);
/* NULL: the kernel's shared queue. 1 when queued, 0 when the item was pending already. */
int hk_queue_work(struct workqueue_struct *wq, struct work_struct *work);
int hk_queue_delayed_work(struct workqueue_struct *wq, struct delayed_work *dwork,
                          unsigned long delay);
/* 1 when the delay timer was armed (a queued item stays queued). */
int hk_cancel_delayed_work(struct delayed_work *dwork);
/* Removes the item from its timer and queue and waits while it runs; 1 when it was pending. */
int hk_cancel_work_sync(struct work_struct *work, struct timer_list *timer);
/* Waits until the queue holds nothing and runs nothing. */
void hk_flush_workqueue(struct workqueue_struct *wq);
int hk_work_pending(const struct work_struct *work);

#ifdef __cplusplus
}
#endif

#endif
