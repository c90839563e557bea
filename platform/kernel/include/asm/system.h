/* Architecture system helpers: interrupt masking and barriers. */
#ifndef _ASM_SYSTEM_H
#define _ASM_SYSTEM_H

#include <linux/compiler.h>
#include <linux/irqflags.h>

/* A full barrier that ThreadSanitizer builds accept too. */
#define mb() __sync_synchronize()
#define rmb() mb()
#define wmb() mb()
#define smp_mb() barrier()
#define smp_rmb() barrier()
#define smp_wmb() barrier()

#endif
