/* Spin locks on one processor: every form takes the global lock of the host layer. */
#ifndef _LINUX_SPINLOCK_H
#define _LINUX_SPINLOCK_H

#include <linux/bottom_half.h>
#include <linux/irqflags.h>
#include <linux/preempt.h>

/* Maps spin and reader-writer locks onto the host layer's single preemption lock, with the irq
   forms also disabling interrupts. The lock objects carry no state, so two different locks still
   exclude each other and initialisation does nothing. The lock argument is evaluated but otherwise
   unused. */
typedef struct {
    int unused;
} spinlock_t;

typedef struct {
    int unused;
} rwlock_t;

#define SPIN_LOCK_UNLOCKED { .unused = 0 }
#define DEFINE_SPINLOCK(name) spinlock_t name = SPIN_LOCK_UNLOCKED
#define DEFINE_RWLOCK(name) rwlock_t name = { .unused = 0 }
#define spin_lock_init(lock) do { (void)(lock); } while (0)
#define rwlock_init(lock) do { (void)(lock); } while (0)

#define spin_lock(lock) do { (void)(lock); hk_preempt_disable(); } while (0)
#define spin_unlock(lock) do { (void)(lock); hk_preempt_enable(); } while (0)
#define spin_lock_bh(lock) spin_lock(lock)
#define spin_unlock_bh(lock) spin_unlock(lock)
#define spin_lock_irq(lock) do { (void)(lock); hk_irq_disable(); hk_preempt_disable(); } while (0)
#define spin_unlock_irq(lock) do { (void)(lock); hk_preempt_enable(); hk_irq_enable(); } while (0)
/* Interrupts go off before the lock is taken and come back after it is released, so no handler
   runs on this path while the lock is held. flags is assigned by the macro, so pass a variable and
   not a pointer. */
#define spin_lock_irqsave(lock, flags) \
    do { (void)(lock); (flags) = hk_irq_save(); hk_preempt_disable(); } while (0)
#define spin_unlock_irqrestore(lock, flags) \
    do { (void)(lock); hk_preempt_enable(); hk_irq_restore(flags); } while (0)

/* Readers take the same lock as writers, so they do not run in parallel. */
#define read_lock(lock) spin_lock(lock)
#define read_unlock(lock) spin_unlock(lock)
#define write_lock(lock) spin_lock(lock)
#define write_unlock(lock) spin_unlock(lock)
#define read_lock_irqsave(lock, flags) spin_lock_irqsave(lock, flags)
#define read_unlock_irqrestore(lock, flags) spin_unlock_irqrestore(lock, flags)
#define write_lock_irqsave(lock, flags) spin_lock_irqsave(lock, flags)
#define write_unlock_irqrestore(lock, flags) spin_unlock_irqrestore(lock, flags)

#endif
