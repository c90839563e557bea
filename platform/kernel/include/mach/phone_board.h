/* Values the board code exports to the drivers. */
#ifndef _MACH_PHONE_BOARD_H
#define _MACH_PHONE_BOARD_H

#include <hk/hk_board.h>

/* phone_macaddr (the MAC address as text) and phone_hwversion (seven bytes), declared with the
 * board services. */

/* The processor stops until the board's watchdog resets it; on the host the wait ends once a
 * model has reset the board. */
static inline void phone_board_halt(void)
{
    hk_board_wait_reset();
}

#endif
