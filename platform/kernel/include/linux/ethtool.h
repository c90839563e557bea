/* The ethtool operations of a network device and the generic ones of the core. */
#ifndef _LINUX_ETHTOOL_H
#define _LINUX_ETHTOOL_H

#include <linux/types.h>
#include <hk/hk_ethtool.h>

/* Generic operations a driver may install. */
static inline u32 ethtool_op_get_ufo(struct net_device *dev)
{
    return hk_ethtool_op_get_ufo(dev);
}

static inline int ethtool_op_set_ufo(struct net_device *dev, u32 data)
{
    return hk_ethtool_op_set_ufo(dev, data);
}

#endif
