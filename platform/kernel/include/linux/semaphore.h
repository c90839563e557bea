/* Counting semaphores over the layer's wait queues. */
#ifndef _LINUX_SEMAPHORE_H
#define _LINUX_SEMAPHORE_H

#include <linux/wait.h>

/* A count of free slots paired with a wait queue. The down forms take a slot through down_trylock
   and sleep on the queue while there is none; up returns a slot and wakes the queue. */
struct semaphore {
    int count;
    wait_queue_head_t wait;
};

static inline void sema_init(struct semaphore *sem, int val)
{
    __atomic_store_n(&sem->count, val, __ATOMIC_SEQ_CST);
    init_waitqueue_head(&sem->wait);
}

#define init_MUTEX(sem) sema_init((sem), 1)
#define init_MUTEX_LOCKED(sem) sema_init((sem), 0)

/* 0 when the count was taken, 1 when it was 0. */
static inline int down_trylock(struct semaphore *sem)
{
    int count = __atomic_load_n(&sem->count, __ATOMIC_SEQ_CST);

    /* A failed exchange reloads count. If two callers both read 1, one stores 0, and the other
       then sees 0, leaves the loop and returns 1. */
    while (count > 0)
        if (__atomic_compare_exchange_n(&sem->count, &count, count - 1, 0, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return 0;
    return 1;
}

static inline void down(struct semaphore *sem)
{
    /* The condition itself takes the count, so once the wait ends the semaphore is already held. */
    wait_event(sem->wait, !down_trylock(sem));
}

/* -EINTR when a signal ends the wait. */
static inline int down_interruptible(struct semaphore *sem)
{
    return wait_event_interruptible(sem->wait, !down_trylock(sem)) ? -EINTR : 0;
}

static inline void up(struct semaphore *sem)
{
    /* The count rises before the wake-up, so a woken waiter finds it. */
    __atomic_add_fetch(&sem->count, 1, __ATOMIC_SEQ_CST);
    wake_up(&sem->wait);
}

#endif
