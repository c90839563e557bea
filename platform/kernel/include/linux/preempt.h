/* Preemption control: counts towards the global lock of the host layer. */
#ifndef _LINUX_PREEMPT_H
#define _LINUX_PREEMPT_H

#include <hk/hk_lock.h>

#define preempt_disable() hk_preempt_disable()
#define preempt_enable() hk_preempt_enable()
#define preempt_enable_no_resched() hk_preempt_enable()
#define in_atomic() hk_in_atomic()

#endif
