/* Masking of local interrupts: the global lock of the host layer. */
#ifndef _LINUX_IRQFLAGS_H
#define _LINUX_IRQFLAGS_H

#include <hk/hk_lock.h>

#define local_irq_save(flags) do { (flags) = hk_irq_save(); } while (0)
#define local_irq_restore(flags) hk_irq_restore(flags)
#define local_irq_disable() hk_irq_disable()
#define local_irq_enable() hk_irq_enable()
#define irqs_disabled() hk_irqs_disabled()

#endif
