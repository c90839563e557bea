/* Ethernet driver: the /proc/netport tree. */
#ifndef NETPORT_PROCFS_H
#define NETPORT_PROCFS_H

#include "netport_netdev.h"

/* Both work on the first port interface's private area. */
void procfs_create_netport(netdev_priv_t *priv);
void procfs_remove_netport(netdev_priv_t *priv);

#endif
