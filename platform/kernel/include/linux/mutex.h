/* Sleeping mutexes on host mutexes. */
#ifndef _LINUX_MUTEX_H
#define _LINUX_MUTEX_H

#include <hk/hk_mutex.h>

struct mutex {
    struct hk_mutex m;
};

#define __MUTEX_INITIALIZER(name) { .m = HK_MUTEX_INITIALIZER }
#define DEFINE_MUTEX(name) struct mutex name = __MUTEX_INITIALIZER(name)

static inline void mutex_init(struct mutex *lock)
{
    hk_mutex_init(&lock->m);
}

static inline void mutex_destroy(struct mutex *lock)
{
    (void)lock;
}

static inline void mutex_lock(struct mutex *lock)
{
    hk_mutex_lock(&lock->m);
}

/* Host threads take no signals from the kernel: the wait is never interrupted. */
static inline int mutex_lock_interruptible(struct mutex *lock)
{
    hk_mutex_lock(&lock->m);
    return 0;
}

static inline int mutex_trylock(struct mutex *lock)
{
    return hk_mutex_trylock(&lock->m);
}

static inline void mutex_unlock(struct mutex *lock)
{
    hk_mutex_unlock(&lock->m);
}

static inline int mutex_is_locked(struct mutex *lock)
{
    return hk_mutex_is_locked(&lock->m);
}

#endif
