/* Bottom-half control: counts towards the global lock of the host layer. */
#ifndef _LINUX_BH_H
#define _LINUX_BH_H

#include <hk/hk_lock.h>

#define local_bh_disable() hk_preempt_disable()
#define local_bh_enable() hk_preempt_enable()

#endif
