/* Read-copy-update on one processor: readers and list writers hold the global lock of the host
 * layer, so a grace period is over as soon as the lock is free. */
#ifndef _LINUX_RCUPDATE_H
#define _LINUX_RCUPDATE_H

#include <linux/preempt.h>

#define rcu_read_lock() hk_preempt_disable()
#define rcu_read_unlock() hk_preempt_enable()
#define rcu_dereference(p) __atomic_load_n(&(p), __ATOMIC_ACQUIRE)
#define rcu_assign_pointer(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)

static inline void synchronize_rcu(void)
{
    hk_might_sleep("synchronize_rcu");
    hk_preempt_disable();
    hk_preempt_enable();
}

#endif
