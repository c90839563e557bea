/* Ethernet driver: MII register access of an interface through the switch layer. */
#include "netport_mii.h"

#define NETPORT_MII_ADVERTISE 4
#define NETPORT_MII_AUX_CONTROL 24
#define NETPORT_MII_CONTROL 0
#define NETPORT_MII_FULL_DUPLEX 0x0001

int miiGet(struct net_device *dev, int phy, int reg)
{
    int value;

    (void)dev;
    /* MII registers are 16 bits wide, so -1 stays distinct from a register's contents. */
    if (ethHw_miiGet(phy, 0, reg, &value))
        return -1;
    return value;
}

int miiSet(struct net_device *dev, int phy, int reg, int value)
{
    (void)dev;
    return ethHw_miiSet(phy, 0, reg, value);
}

/* The MII library's write has no result. */
static void netdev_miiWrite(struct net_device *dev, int phy, int reg, int value)
{
    miiSet(dev, phy, reg, value);
}

void netdev_mii_init(netdev_priv_t *priv, struct net_device *dev)
{
    /* The monitored port's number serves directly as the PHY address. */
    int port = priv->eth.monitorPort;

    priv->mii.phy_id = port;
    priv->mii.advertising = miiGet(dev, port, NETPORT_MII_ADVERTISE);
    /* The MII library applies these masks to requested numbers: PHY 0 or 1, registers 0 to 31. */
    priv->mii.phy_id_mask = 1;
    priv->mii.reg_num_mask = 31;
    priv->mii.full_duplex = (miiGet(dev, port, NETPORT_MII_AUX_CONTROL) & NETPORT_MII_FULL_DUPLEX) != 0;
    /* Media counts as forced when the control register's auto-negotiation enable bit is clear. */
    priv->mii.force_media = !(miiGet(dev, port, NETPORT_MII_CONTROL) & BMCR_ANENABLE);
    priv->mii.dev = dev;
    priv->mii.mdio_read = miiGet;
    priv->mii.mdio_write = netdev_miiWrite;
}
