/* The LED-matrix layer of the system-on-chip support: it scans the rows it is handed. */
#ifndef _MACH_LEDMHW_H
#define _MACH_LEDMHW_H

#include <linux/types.h>
#include <hk/hk_ledm.h>

/* 0, or a negative error. */
static inline int ledmHw_Init(int rows, int columns, int flag1, int flag2)
{
    return hk_ledm_layer_init(rows, columns, flag1, flag2);
}

static inline void ledmHw_Write(const u16 *rows, int count)
{
    hk_ledm_layer_write(rows, count);
}

static inline void ledmHw_Exit(void)
{
    hk_ledm_layer_exit();
}

#endif
