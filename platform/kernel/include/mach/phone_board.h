/* Values the board code exports to the drivers. */
#ifndef _MACH_PHONE_BOARD_H
#define _MACH_PHONE_BOARD_H

#include <hk/hk_board.h>

/* phone_macaddr: the MAC address as text, declared with the board services. */

#endif
