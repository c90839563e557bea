/* Ethernet driver: the /proc/netport tree (its entries come with the procfs interface). */
#include "netport_procfs.h"

void procfs_create_netport(netdev_priv_t *priv)
{
    (void)priv;
}

void procfs_remove_netport(netdev_priv_t *priv)
{
    (void)priv;
}
