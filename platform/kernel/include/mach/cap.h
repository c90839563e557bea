/* Chip capability queries of the system-on-chip support. */
#ifndef _MACH_CAP_H
#define _MACH_CAP_H

#include <hk/hk_board.h>

/* Capabilities of an Ethernet port, asked per port index. */
#define CAP_ETH_PORT 1
#define CAP_ETH_PHY_SHADOW 2
#define CAP_ETH_PHY_DEVICE 3
/* The LED-matrix controller, asked for index 0. */
#define CAP_LEDM 4

#define CAP_PRESENT 1

static inline int cap_isPresent(int capability, int index)
{
    return hk_board_cap_is_present(capability, index);
}

#endif
