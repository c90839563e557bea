/* Ethernet driver: MII register access of an interface, and its MII library record. */
#ifndef NETPORT_MII_H
#define NETPORT_MII_H

#include "netport_netdev.h"

/* The register's value, or -1 when the read fails. */
int miiGet(struct net_device *dev, int phy, int reg);
/* The switch layer's result of the write. */
int miiSet(struct net_device *dev, int phy, int reg, int value);
/* Fills the record from PHY registers 4, 24 and 0 of the monitored port. */
void netdev_mii_init(netdev_priv_t *priv, struct net_device *dev);

#endif
