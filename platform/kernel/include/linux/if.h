/* Interface requests and flags. */
#ifndef _LINUX_IF_H
#define _LINUX_IF_H

#include <linux/socket.h>
#include <hk/hk_netdev.h>

#endif
