/* Capabilities of the calling process. */
#ifndef _LINUX_CAPABILITY_H
#define _LINUX_CAPABILITY_H

#include <hk/hk_netdev.h>
#include <hk/hk_user.h>

/* Answers capability checks from the host layer's switchable set, so a test can make capable()
   return 0. */
#define CAP_DAC_OVERRIDE HK_CAP_DAC_OVERRIDE
#define CAP_NET_ADMIN HK_CAP_NET_ADMIN
#define CAP_SYS_ADMIN 21

static inline int capable(int cap)
{
    return hk_capable(cap);
}

#endif
