/* Interrupt control of kernel code: bottom halves and local masking. */
#ifndef _LINUX_INTERRUPT_H
#define _LINUX_INTERRUPT_H

#include <linux/bottom_half.h>
#include <linux/irqflags.h>

#endif
