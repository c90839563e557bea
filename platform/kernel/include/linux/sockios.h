/* Socket ioctl request numbers. */
#ifndef _LINUX_SOCKIOS_H
#define _LINUX_SOCKIOS_H

#include <hk/hk_netdev.h>

#endif
