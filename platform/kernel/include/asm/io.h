/* Register access: every load and store goes to the register model mapped at the address. */
#ifndef _ASM_IO_H
#define _ASM_IO_H

#include <linux/compiler.h>
#include <linux/types.h>
#include <hk/hk_mmio.h>

static inline u8 __raw_readb(const volatile void __iomem *addr)
{
    return (u8)hk_mmio_read((uintptr_t)addr, 1);
}

static inline u16 __raw_readw(const volatile void __iomem *addr)
{
    return (u16)hk_mmio_read((uintptr_t)addr, 2);
}

static inline u32 __raw_readl(const volatile void __iomem *addr)
{
    return hk_mmio_read((uintptr_t)addr, 4);
}

static inline void __raw_writeb(u8 value, volatile void __iomem *addr)
{
    hk_mmio_write((uintptr_t)addr, 1, value);
}

static inline void __raw_writew(u16 value, volatile void __iomem *addr)
{
    hk_mmio_write((uintptr_t)addr, 2, value);
}

static inline void __raw_writel(u32 value, volatile void __iomem *addr)
{
    hk_mmio_write((uintptr_t)addr, 4, value);
}

/* The target and the host are both little-endian. */
#define readb(addr) __raw_readb(addr)
#define readw(addr) __raw_readw(addr)
#define readl(addr) __raw_readl(addr)
#define writeb(value, addr) __raw_writeb(value, addr)
#define writew(value, addr) __raw_writew(value, addr)
#define writel(value, addr) __raw_writel(value, addr)

#endif
