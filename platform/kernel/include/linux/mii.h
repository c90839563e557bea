/* The MII register interface: the ioctl record and the MII library's interface record. */
#ifndef _LINUX_MII_H
#define _LINUX_MII_H

#include <linux/if.h>
#include <linux/types.h>

/* Register numbers, the ioctl record and the callbacks through which MII code reaches a network
   device's PHY registers. */
#define MII_BMCR 0x00
#define MII_BMSR 0x01
#define MII_ADVERTISE 0x04
#define BMCR_ANENABLE 0x1000

struct mii_ioctl_data {
    __u16 phy_id;
    __u16 reg_num;
    __u16 val_in;
    __u16 val_out;
};

struct mii_if_info {
    int phy_id;
    int advertising;
    int phy_id_mask;
    int reg_num_mask;
    unsigned int full_duplex : 1;
    unsigned int force_media : 1;
    unsigned int supports_gmii : 1;
    struct net_device *dev;
    int (*mdio_read)(struct net_device *dev, int phy_id, int location);
    void (*mdio_write)(struct net_device *dev, int phy_id, int location, int val);
};

/* Views the request's union in place as the MII record, without copying, so a val_out written
   through the pointer lands in the caller's ifreq. */
static inline struct mii_ioctl_data *if_mii(struct ifreq *rq)
{
    return (struct mii_ioctl_data *)&rq->ifr_ifru;
}

#endif
