/* Clock control of the system-on-chip support. */
#ifndef _MACH_CHIPCHW_H
#define _MACH_CHIPCHW_H

#include <linux/types.h>
#include <hk/hk_board.h>

typedef enum {
    chipcHw_CLOCK_SWITCH = 2,
    /* The clock the keypad controller's scan rate is divided from. */
    chipcHw_CLOCK_KEYPAD = 10,
} chipcHw_CLOCK_e;

static inline u32 chipcHw_setClockFrequency(chipcHw_CLOCK_e clock, u32 hz)
{
    return hk_board_set_clock_frequency((int)clock, hz);
}

static inline u32 chipcHw_getClockFrequency(chipcHw_CLOCK_e clock)
{
    return hk_board_clock_frequency((int)clock);
}

#endif
