/* Registers of the system-on-chip that the keypad driver programs, at their fixed virtual
 * addresses. */
#ifndef KEYPAD_REGS_H
#define KEYPAD_REGS_H

#include <linux/io.h>
#include <linux/irqflags.h>
#include <linux/types.h>

/* Chip clock enables. */
#define KEYPAD_CHIPC_CLOCK1 0xF800004CUL
#define KEYPAD_CHIPC_CLOCK2 0xF800005CUL
/* Pin functions, four bits per pin. */
#define KEYPAD_PINMUX_32_39 0xF8000128UL
#define KEYPAD_PINMUX_40_47 0xF800012CUL
/* Per-line interrupt enable of the GPIO bank of lines 0 to 31. */
#define KEYPAD_GPIO_BANK0_IRQ_ENABLE 0xF8004410UL

static inline u32 keypad_reg_read(unsigned long addr)
{
    return readl((void __iomem *)addr);
}

static inline void keypad_reg_write(unsigned long addr, u32 value)
{
    writel(value, (void __iomem *)addr);
}

/* Read, clear and set bits, write back, with local interrupts off. */
static inline void keypad_reg_update(unsigned long addr, u32 clear, u32 set)
{
    unsigned long flags;

    local_irq_save(flags);
    keypad_reg_write(addr, (keypad_reg_read(addr) & ~clear) | set);
    local_irq_restore(flags);
}

#endif
