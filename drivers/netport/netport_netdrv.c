/* Ethernet module: parameters, the platform driver and its two port interfaces (and the PHY
 * interfaces), the board's MAC address text, the link supervision, and the ethtool operations. */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/etherdevice.h>
#include <linux/ethtool.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/string.h>
#include <linux/types.h>
#include <mach/cap.h>
#include <mach/phone_board.h>

#include "netport_log.h"
#include "netport_mii.h"
#include "netport_netdev.h"
#include "netport_netdrv.h"
#include "netport_procfs.h"

/* Brings up two Ethernet port interfaces on one platform device, watches their link and answers
   ethtool requests. Probe registers both interfaces but starts the hardware, reads the chip
   capabilities and creates the optional PHY interfaces through the first one, which localDevp then
   names for the rest of the module. A work item that queues itself again follows the monitored
   port of localDevp and updates its carrier state. The ethtool handlers serve port and PHY
   interfaces alike, because each finds its PHY in the monitorPort of its own private area. Removal
   undoes probe, and the link work must be cancelled before localDevp goes away. */
int use_vlantype = 0;
module_param(use_vlantype, int, 0644);
static char *use_devname = "netport";
module_param(use_devname, charp, 0644);
static int use_procfs = 1;
module_param(use_procfs, int, 0644);
int use_debug = 0;
module_param(use_debug, int, 0644);

#define NETPORT_IRQ 8
#define NETPORT_TX_QUEUE_LEN 1024
#define NETPORT_WATCHDOG_JIFFIES 500
#define NETPORT_STATUS_PERIOD_MS 1000

/* The interface under link supervision and the one whose private area holds the capability
   answers. Probe sets it to the first port, netdev_set_local_port can change it, and it is NULL
   before probe and after removal. */
struct net_device *localDevp;
netdev_priv_t *txPrivp;
DECLARE_TASKLET(txTasklet, netdev_txWork, 0);
DECLARE_DELAYED_WORK(ethStatusTask, netdev_ethStatusWork);
struct workqueue_struct *ethStatusWorkQueuep;
struct workqueue_struct *txWorkQueuep;
/* What the status work set the IMP speeds for last. */
static int impSpeedPrev = -1;
/* The port that went with impSpeedPrev. The value -1 matches no port, so the first run of the
   status work programs the IMP speed whatever it reads. */
static int portPrev = -1;

/* Gives the value of one hex digit in either case, so 'b' and 'B' are both 11. Anything else, the
   terminator included, counts as 0, so bad text yields zero digits and no error. */
static uint8_t netdrv_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return (uint8_t)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (uint8_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (uint8_t)(c - 'A' + 10);
    return 0;
}

/* Fills six bytes from text such as "02:1a:2B", with ':' or '.' or nothing between the bytes. Each
   byte needs both of its digits: in "1:02" the colon would be taken as the low digit and the first
   byte would be 0x10. */
void netdrv_mac_from_text(const char *text, uint8_t mac[6])
{
    const char *p = text;
    int i;

    for (i = 0; i < 6; i++) {
        uint8_t high, low;

        /* At most one separator is skipped before each byte. */
        if (*p == ':' || *p == '.')
            p++;
        high = netdrv_hex_digit(*p);
        /* The pointer stays on the terminator once it gets there. Short text is therefore never
           read past its end, and the remaining digits become 0: "02:1a" gives 02 1a 00 00 00 00. */
        if (*p)
            p++;
        low = netdrv_hex_digit(*p);
        if (*p)
            p++;
        mac[i] = (uint8_t)((high << 4) | low);
    }
}

/* One round of link supervision, run from ethStatusWorkQueuep. It uses localDevp without a check,
   so the work may only be pending or running while localDevp names a live interface. */
void netdev_ethStatusWork(struct work_struct *work)
{
    netdev_priv_t *priv = netdev_priv(localDevp);
    int port = priv->eth.monitorPort;
    int speed = ethHw_portSpeed(port);

    (void)work;
    /* The IMP speed is written only when the speed or the port has changed since the last round.
       The port is compared as well, so a new monitored port triggers the write even at the same
       speed. */
    if (speed != impSpeedPrev || port != portPrev) {
        NETPORT_TRACE("Changing internal port Rx speed to %i", speed);
        ethHw_impSpeedSet(speed, 1000);
        impSpeedPrev = speed;
        portPrev = port;
    }
    /* The carrier is touched only when the port reports a change, so rounds with a steady link
       leave the carrier state as it is. */
    if (ethHw_portLinkStatusChange(port) > 0) {
        if (ethHw_portLinkStatus(port) > 0) {
            NETPORT_TRACE("link up");
            netif_carrier_on(localDevp);
        } else {
            NETPORT_TRACE("link down");
            netif_carrier_off(localDevp);
        }
    }
    /* The next round is queued at the end of this one, so rounds never overlap and the 1000 ms
       count from here. Stopping the chain takes a cancel that also copes with work that queues
       itself. */
    queue_delayed_work(ethStatusWorkQueuep, &ethStatusTask, msecs_to_jiffies(NETPORT_STATUS_PERIOD_MS));
}

/* Moves link supervision and the capability lookup to another interface. The next status round
   reads the monitorPort of that interface's private area. */
void netdev_set_local_port(struct net_device *dev)
{
    localDevp = dev;
}

void netdev_queue_delay_work(void)
{
    /* A delay of 0 starts the first round at once, and the work keeps itself going from there. If
       a round is already pending, this call changes nothing and that round keeps its time. */
    queue_delayed_work(ethStatusWorkQueuep, &ethStatusTask, 0);
}

void netdev_cancel_flush_wq(void)
{
    /* The synchronous cancel waits for a running round and defeats its attempt to queue itself
       again. A flush alone would not do, since it does not wait for a delayed work whose timer is
       still running; it follows here for whatever else is on the queue. */
    cancel_delayed_work_sync(&ethStatusTask);
    flush_workqueue(ethStatusWorkQueuep);
}

/* The settings of a port interface made before its registration. */
static void netdrv_port_setup(struct net_device *dev)
{
    netdev_getops(dev);
    dev->irq = NETPORT_IRQ;
    /* Makes the stack count the 4 tag bytes as part of the link header, so with the 14 bytes of an
       Ethernet header it plans for 18. */
    dev->hard_header_len += NETPORT_TAG_BYTES;
    /* Without scatter-gather and fragment lists the stack hands over each frame as one linear
       buffer. */
    dev->features &= ~(NETIF_F_SG | NETIF_F_FRAGLIST);
    dev->tx_queue_len = NETPORT_TX_QUEUE_LEN;
    /* The timeout is in jiffies, so its length in seconds depends on HZ: 500 is 5 s at HZ 100. */
    dev->watchdog_timeo = NETPORT_WATCHDOG_JIFFIES;
    /* The NAPI context lives in the private area, so it lasts exactly as long as the net_device
       does. */
    netif_napi_add(dev, &((netdev_priv_t *)netdev_priv(dev))->napi, netdev_net_poll,
                   NETPORT_NAPI_WEIGHT);
    dev->ethtool_ops = &bcmring_ethtool_ops;
}

/* Asks the chip for three consecutive capabilities, starting at CAP_ETH_PORT, for both ports. An
   answer is stored at the capability's number minus 1, the index netdrv_gigabit_capable uses too.
   The two totals are only added to, so they rely on the private area being zeroed at allocation. */
static void netdrv_read_caps(netdev_priv_t *priv)
{
    int port, cap;

    for (port = 0; port < 2; port++) {
        for (cap = 0; cap < NETPORT_CAPS; cap++)
            priv->caps[port][cap] = cap_isPresent(CAP_ETH_PORT + cap, port);
        /* The comparison yields 1 or 0, so the total grows only for a port that has the
           capability. */
        priv->capPorts += priv->caps[port][CAP_ETH_PORT - 1] == CAP_PRESENT;
        priv->capPhys += priv->caps[port][CAP_ETH_PHY_DEVICE - 1] == CAP_PRESENT;
    }
}

/* phy0 and phy1 give ethtool access to the two PHYs; either may fail alone. */
static void netdrv_add_phys(netdev_priv_t *priv)
{
    int phy;

    /* Each PHY interface gets a full private area of its own with monitorPort set to its PHY,
       which is all the shared ethtool handlers need to address it. */
    for (phy = 0; phy < 2; phy++) {
        struct net_device *dev = alloc_etherdev(sizeof(netdev_priv_t));

        if (!dev) {
            NETPORT_ERR("Failed to alloc PHY device");
            continue;
        }
        /* The "phy" prefix matters beyond display: netdrv_get_ethtool_stats recognises a PHY
           interface by it. */
        snprintf(dev->name, IFNAMSIZ, "phy%d", phy);
        ((netdev_priv_t *)netdev_priv(dev))->eth.monitorPort = phy;
        dev->open = netdev_phy_open;
        dev->ethtool_ops = &bcmring_ethtool_ops;
        if (register_netdev(dev)) {
            NETPORT_ERR("Failed to register PHY device");
            free_netdev(dev);
            continue;
        }
        /* Stored only after registration has succeeded, so a non-NULL entry means removal must
           both unregister and free the device. */
        priv->phys[phy] = dev;
    }
}

/* Sets up and registers both port interfaces, then starts the hardware through the first one and
   reads the capabilities. The order matters from there on: the capability totals decide whether
   probe fails and whether the PHY interfaces are created. */
static int bcmring_net_probe(struct platform_device *pdev)
{
    struct net_device *devs[2] = { NULL, NULL };
    netdev_priv_t *priv;
    int i, rc, registered = 0;

    NETPORT_TRACE("bcmring_net configuration: brcmMode=%i, descRx=%i, descTx=%i", 0,
                  NETPORT_RX_DESCS, NETPORT_TX_DESCS);
    for (i = 0; i < 2; i++) {
        devs[i] = alloc_etherdev(sizeof(netdev_priv_t));
        if (!devs[i]) {
            NETPORT_ERR("Failed to alloc device");
            rc = -ENOMEM;
            goto fail;
        }
        ((netdev_priv_t *)netdev_priv(devs[i]))->portIndex = i;
        netdrv_port_setup(devs[i]);
        /* Both ports get the same address, taken from the board's text. */
        netdrv_mac_from_text(phone_macaddr, devs[i]->dev_addr);
        rc = register_netdev(devs[i]);
        if (rc) {
            NETPORT_ERR("Failed to register device");
            goto fail;
        }
        /* Counts the interfaces registered so far, for the failure path. */
        registered = i + 1;
    }
    /* Each private area gets both pointers, so either interface leads to the other. Removal
       depends on this, because the driver data holds only the first one. */
    for (i = 0; i < 2; i++) {
        priv = netdev_priv(devs[i]);
        priv->ports[0] = devs[0];
        priv->ports[1] = devs[1];
    }
    platform_set_drvdata(pdev, devs[0]);
    localDevp = devs[0];

    priv = netdev_priv(devs[0]);
    netdev_ethStart(&priv->eth);
    memset(&priv->stats, 0, sizeof(priv->stats));
    memset(&priv->counters, 0, sizeof(priv->counters));
    netdev_mii_init(priv, devs[0]);
    netdrv_read_caps(priv);
    /* A chip without a usable port ends the probe although both interfaces are already registered,
       so the failure path has to take both down again. */
    if (priv->capPorts == 0) {
        NETPORT_ERR("No ethernet ports available");
        priv->counters.nr_netport_error++;
        rc = -EFAULT;
        goto fail;
    }
    /* Separate PHY interfaces are added only when both ports have the PHY capability. Their
       failures are logged and do not fail the probe. */
    if (priv->capPhys > 1)
        netdrv_add_phys(priv);
    procfs_create_netport(priv);
    return 0;

fail:
    /* Undoes exactly what was reached. If registering port 1 fails, registered is 1: port 0 is
       unregistered and freed, while port 1 is only freed. An interface that was never allocated is
       still NULL and is skipped. */
    for (i = 0; i < 2; i++) {
        if (i < registered)
            unregister_netdev(devs[i]);
        if (devs[i])
            free_netdev(devs[i]);
    }
    platform_set_drvdata(pdev, NULL);
    localDevp = NULL;
    return rc;
}

/* Takes the interfaces down in reverse: the proc entries first, since they were created on the
   private area, then the PHY interfaces, then the ports. */
static int bcmring_net_remove(struct platform_device *pdev)
{
    struct net_device *dev = platform_get_drvdata(pdev);
    netdev_priv_t *priv = netdev_priv(dev);
    /* The pointers are copied out because priv lies inside the first interface. Once that one is
       freed in the last loop, priv->ports[1] can no longer be read. */
    struct net_device *ports[2] = { priv->ports[0], priv->ports[1] };
    int i;

    procfs_remove_netport(priv);
    for (i = 0; i < 2; i++) {
        if (priv->phys[i]) {
            unregister_netdev(priv->phys[i]);
            free_netdev(priv->phys[i]);
            priv->phys[i] = NULL;
        }
    }
    /* Both ports are unregistered before either is freed, so neither is still in use when the
       memory holding the shared pointers goes away. */
    for (i = 0; i < 2; i++)
        unregister_netdev(ports[i]);
    for (i = 0; i < 2; i++)
        free_netdev(ports[i]);
    platform_set_drvdata(pdev, NULL);
    localDevp = NULL;
    return 0;
}

/* Disables the MAC of the IMP port and then the IMP itself. The interfaces stay registered and no
   memory is freed. */
static void bcmring_net_shutdown(struct platform_device *pdev)
{
    (void)pdev;
    ethHw_macEnableSet(ETHHW_PORT_IMP, 0, 0);
    ethHw_impEnableSet(0);
}

/* ------------------------------------------------------------------------------------------------
 * ethtool: the monitored port's PHY, the switch counters, a register dump and identification
 */

#define NETDRV_FW_VERSION "none"
#define NETDRV_BUS_INFO "Internal bus, internal PHY (GMII)"
/* Upper limit of the register dump in bytes. The ranges in netdrv_regRanges take 1163 words, or
   4652 bytes; ranges added there must stay within this size. */
#define NETDRV_REGS_LEN 16384
#define NETDRV_PHYS_ID_MAX_S 30

/* PHY registers of clause 22 (and the auxiliary status with the link bit). */
#define NETDRV_MII_CONTROL 0
#define NETDRV_MII_STATUS 1
#define NETDRV_MII_ADVERTISE 4
#define NETDRV_MII_CTRL1000 9
#define NETDRV_MII_ESTATUS 15
#define NETDRV_MII_AUX_STATUS 17
#define NETDRV_BMCR_SPEED1000 0x0040
#define NETDRV_BMCR_FULLDPLX 0x0100
#define NETDRV_BMCR_ANRESTART 0x0200
#define NETDRV_BMCR_ANENABLE 0x1000
#define NETDRV_BMCR_SPEED100 0x2000
/* The control bits that netdrv_set_settings replaces, together 0x3140. The restart bit is not
   among them. */
#define NETDRV_BMCR_SETTINGS (NETDRV_BMCR_SPEED100 | NETDRV_BMCR_ANENABLE | NETDRV_BMCR_FULLDPLX | \
                              NETDRV_BMCR_SPEED1000)
#define NETDRV_BMSR_ESTATEN 0x0100
#define NETDRV_ADVERTISE_PAUSE 0x0400
#define NETDRV_ADVERTISE_ASYM 0x0800
/* Clears bits 5 to 8, 10 and 11, the ones netdrv_advertised can set. A new entry in that table
   needs its bit cleared here too. */
#define NETDRV_ADVERTISE_KEEP 0xF21F
/* Clears bits 8 and 9, the two in netdrv_advertised1000. */
#define NETDRV_CTRL1000_KEEP 0xFCFF
#define NETDRV_AUX_LINK 0x0100

/* Register bits and the abilities they stand for. */
struct netdrv_bit {
    uint16_t reg;
    uint32_t ability;
};

/* Status register bits 14..11 and extended status bits 13..12. */
static const struct netdrv_bit netdrv_supported[] = {
    { 0x4000, SUPPORTED_100baseT_Full }, { 0x2000, SUPPORTED_100baseT_Half },
    { 0x1000, SUPPORTED_10baseT_Full }, { 0x0800, SUPPORTED_10baseT_Half },
};
static const struct netdrv_bit netdrv_supported1000[] = {
    { 0x2000, SUPPORTED_1000baseT_Full }, { 0x1000, SUPPORTED_1000baseT_Half },
};
/* Advertisement register bits 8..5 and 11..10, gigabit control bits 9..8. */
static const struct netdrv_bit netdrv_advertised[] = {
    { 0x0100, ADVERTISED_100baseT_Full }, { 0x0080, ADVERTISED_100baseT_Half },
    { 0x0040, ADVERTISED_10baseT_Full }, { 0x0020, ADVERTISED_10baseT_Half },
    { NETDRV_ADVERTISE_PAUSE, ADVERTISED_Pause }, { NETDRV_ADVERTISE_ASYM, ADVERTISED_Asym_Pause },
};
static const struct netdrv_bit netdrv_advertised1000[] = {
    { 0x0200, ADVERTISED_1000baseT_Full }, { 0x0100, ADVERTISED_1000baseT_Half },
};

/* Collects the ability of every table entry whose bit is set in the register. A status of 0x6000
   gives 100baseT full and half; bits without an entry are ignored. */
static uint32_t netdrv_abilities(const struct netdrv_bit *bits, unsigned int count, int reg)
{
    uint32_t abilities = 0;
    unsigned int i;

    for (i = 0; i < count; i++)
        if (reg & bits[i].reg)
            abilities |= bits[i].ability;
    return abilities;
}

/* The reverse of netdrv_abilities: 100baseT full plus pause gives 0x0100 | 0x0400 = 0x0500.
   Abilities the table does not list are dropped, so the same request can be run through both
   advertisement tables. */
static int netdrv_register_bits(const struct netdrv_bit *bits, unsigned int count, uint32_t abilities)
{
    int reg = 0;
    unsigned int i;

    for (i = 0; i < count; i++)
        if (abilities & bits[i].ability)
            reg |= bits[i].reg;
    return reg;
}

/* The number serves both as the PHY address for register access and as the switch port for the
   link, counter and LED calls. */
static int netdrv_phy(struct net_device *dev)
{
    return ((netdev_priv_t *)netdev_priv(dev))->eth.monitorPort;
}

/* A register of the interface's PHY; a failed read counts as 0 (no ability, no bit). */
static int netdrv_phy_read(struct net_device *dev, int reg)
{
    int value = miiGet(dev, netdrv_phy(dev), reg);

    return value < 0 ? 0 : value;
}

/* Replaces the bits outside `keep` of a PHY register; -EIO when the PHY cannot be reached. */
static int netdrv_phy_update(struct net_device *dev, int reg, int keep, int bits)
{
    /* The old value is needed for the bits in `keep`, so nothing is written when the read fails.
       With 0x01E1 in the register, keep 0xF21F and bits 0x0100, the result is 0x0001 | 0x0100 =
       0x0101. Callers pass only bits outside `keep`. */
    int value = miiGet(dev, netdrv_phy(dev), reg);

    if (value < 0 || miiSet(dev, netdrv_phy(dev), reg, (value & keep) | bits))
        return -EIO;
    return 0;
}

/* The chip capability that gives a port its gigabit abilities, as probe read it. */
static int netdrv_gigabit_capable(int port)
{
    /* Probe fills the capability table of the first interface only, so the answer comes from
       localDevp and not from the interface asked. The port must be 0 or 1, the rows of that table;
       netdrv_set_settings keeps larger numbers out. */
    const netdev_priv_t *first = localDevp ? netdev_priv(localDevp) : NULL;

    return first && first->caps[port][CAP_ETH_PHY_SHADOW - 1] == CAP_PRESENT;
}

/* Builds the answer from two sources: the abilities come from the PHY registers, while speed,
   duplex and negotiation come from ethHw_linkModeGet. A register that cannot be read adds no
   abilities, and the call still returns 0. */
static int netdrv_get_settings(struct net_device *dev, struct ethtool_cmd *cmd)
{
    int phy = netdrv_phy(dev), status = netdrv_phy_read(dev, NETDRV_MII_STATUS);
    int advertise = netdrv_phy_read(dev, NETDRV_MII_ADVERTISE);
    int autoNego = 0, speed = 0, duplex = 0;

    cmd->supported = netdrv_abilities(netdrv_supported, ARRAY_SIZE(netdrv_supported), status) |
                     SUPPORTED_Autoneg | SUPPORTED_TP | SUPPORTED_Pause | SUPPORTED_Asym_Pause;
    /* The extended status is consulted only when the chip grants the port gigabit and the PHY's
       status register says that the extended one exists. */
    if (netdrv_gigabit_capable(phy) && (status & NETDRV_BMSR_ESTATEN))
        cmd->supported |= netdrv_abilities(netdrv_supported1000, ARRAY_SIZE(netdrv_supported1000),
                                           netdrv_phy_read(dev, NETDRV_MII_ESTATUS));
    ethHw_linkModeGet(phy, &autoNego, &speed, &duplex);
    cmd->speed = (uint16_t)speed;
    cmd->duplex = duplex ? DUPLEX_FULL : DUPLEX_HALF;
    cmd->autoneg = autoNego ? AUTONEG_ENABLE : AUTONEG_DISABLE;
    cmd->advertising =
        netdrv_abilities(netdrv_advertised, ARRAY_SIZE(netdrv_advertised), advertise) | ADVERTISED_TP |
        netdrv_abilities(netdrv_advertised1000, ARRAY_SIZE(netdrv_advertised1000),
                         netdrv_phy_read(dev, NETDRV_MII_CTRL1000)) |
        (autoNego ? ADVERTISED_Autoneg : 0);
    cmd->phy_address = (uint8_t)phy;
    cmd->transceiver = XCVR_INTERNAL;
    cmd->port = PORT_TP;
    cmd->maxtxpkt = 0;
    cmd->maxrxpkt = 0;
    return 0;
}

/* The PHY address chooses the PHY of every later request: only the two PHYs exist, and link
 * supervision follows the monitored port. */
static int netdrv_set_settings(struct net_device *dev, struct ethtool_cmd *cmd)
{
    netdev_priv_t *priv = netdev_priv(dev);
    int control = 0, rc;

    if (cmd->phy_address > 1)
        return -EINVAL;
    /* Set before the register updates, because they find their PHY through it: the settings below
       go to the newly chosen PHY. The choice remains in force even if one of those updates then
       fails. */
    priv->eth.monitorPort = cmd->phy_address;
    /* A different port type or packet limit is only warned about; the remaining settings are still
       applied. */
    if (cmd->port != PORT_TP)
        printk(KERN_WARNING "Unable to change port type.  Only twisted-pair is supported\n");
    if (cmd->maxtxpkt || cmd->maxrxpkt)
        printk(KERN_WARNING "Unable to change packet interrupts.  This setting is not supported\n");
    rc = netdrv_phy_update(dev, NETDRV_MII_ADVERTISE, NETDRV_ADVERTISE_KEEP,
                           netdrv_register_bits(netdrv_advertised, ARRAY_SIZE(netdrv_advertised),
                                                cmd->advertising));
    /* Each update runs only if the one before succeeded, so the first failure stops the sequence
       and its -EIO is returned. Registers already written keep their new values. */
    if (rc == 0)
        rc = netdrv_phy_update(dev, NETDRV_MII_CTRL1000, NETDRV_CTRL1000_KEEP,
                               netdrv_register_bits(netdrv_advertised1000,
                                                    ARRAY_SIZE(netdrv_advertised1000),
                                                    cmd->advertising));
    /* Any other speed leaves both speed bits clear, which in this register selects 10 Mbit/s. A
       request for 100 Mbit/s, full duplex and negotiation gives 0x2000 | 0x0100 | 0x1000 = 0x3100. */
    if (cmd->speed == SPEED_100)
        control |= NETDRV_BMCR_SPEED100;
    else if (cmd->speed == SPEED_1000)
        control |= NETDRV_BMCR_SPEED1000;
    if (cmd->autoneg == AUTONEG_ENABLE)
        control |= NETDRV_BMCR_ANENABLE;
    if (cmd->duplex == DUPLEX_FULL)
        control |= NETDRV_BMCR_FULLDPLX;
    if (rc == 0)
        rc = netdrv_phy_update(dev, NETDRV_MII_CONTROL, ~NETDRV_BMCR_SETTINGS & 0xFFFF, control);
    return rc;
}

/* Copies text into a fixed field, cut to leave room for its terminator. */
static void netdrv_field_text(char *field, size_t size, const char *text)
{
    /* The length is capped at size - 1, so a 32-byte field takes at most 31 characters and the
       terminator always fits. The size must be at least 1. */
    size_t length = strnlen(text, size - 1);

    memcpy(field, text, length);
    field[length] = '\0';
}

static void netdrv_get_drvinfo(struct net_device *dev, struct ethtool_drvinfo *info)
{
    (void)dev;
    netdrv_field_text(info->driver, sizeof(info->driver), NETPORT_DESCRIPTION);
    netdrv_field_text(info->version, sizeof(info->version), NETPORT_VERSION);
    netdrv_field_text(info->fw_version, sizeof(info->fw_version), NETDRV_FW_VERSION);
    netdrv_field_text(info->bus_info, sizeof(info->bus_info), NETDRV_BUS_INFO);
}

/* Switch registers of the dump by bus address, one word per 8-byte slot, ends included. */
static const struct {
    uint32_t first;
    uint32_t last;
} netdrv_regRanges[] = {
    { 0x30400000, 0x304003F0 }, { 0x30400800, 0x30400850 }, { 0x30401000, 0x30401280 },
    { 0x30402000, 0x304020C0 }, { 0x30402800, 0x30402C18 }, { 0x30410000, 0x304107F8 },
    { 0x30410800, 0x30410FF8 }, { 0x30414000, 0x304147F8 }, { 0x304A0000, 0x304A0090 },
};
#define NETDRV_REG_SLOT 8
/* The kernel mapping of a bus address of the I/O space. */
#define NETDRV_IO_VA(bus) \
    ((((unsigned long)(bus) >> 4) & 0x0F000000UL) | ((bus) & 0x00FFFFFFUL) | 0xF0000000UL)

static int netdrv_get_regs_len(struct net_device *dev)
{
    (void)dev;
    return NETDRV_REGS_LEN;
}

/* Reads the ranges in table order and packs the words without gaps, so a reader needs the same
   table to tell which word is which register. The buffer must hold netdrv_get_regs_len bytes. */
static void netdrv_get_regs(struct net_device *dev, struct ethtool_regs *regs, void *p)
{
    uint32_t *word = p;
    unsigned int i;
    uint32_t bus;

    (void)dev;
    regs->version = 0;
    for (i = 0; i < ARRAY_SIZE(netdrv_regRanges); i++)
        for (bus = netdrv_regRanges[i].first; bus <= netdrv_regRanges[i].last; bus += NETDRV_REG_SLOT)
            *word++ = readl((void __iomem *)NETDRV_IO_VA(bus));
    /* Reports the bytes really written, which are fewer than the length announced beforehand. */
    regs->len = (uint32_t)((uint8_t *)word - (uint8_t *)p);
}

/* The level is the module-wide use_debug, so all interfaces share it, and the module parameter
   shows and changes the same value. */
static u32 netdrv_get_msglevel(struct net_device *dev)
{
    (void)dev;
    return (u32)use_debug;
}

static void netdrv_set_msglevel(struct net_device *dev, u32 level)
{
    (void)dev;
    use_debug = (int)level;
}

static int netdrv_nway_reset(struct net_device *dev)
{
    ethHw_portNegoSet(netdrv_phy(dev), 1);
    return 0;
}

/* A PHY that cannot be read counts as 0 and is therefore reported as having no link. */
static u32 netdrv_get_link(struct net_device *dev)
{
    return (netdrv_phy_read(dev, NETDRV_MII_AUX_STATUS) & NETDRV_AUX_LINK) != 0;
}

/* Transmit pending: frames waiting in the transmit FIFO of an open interface. */
static void netdrv_get_ringparam(struct net_device *dev, struct ethtool_ringparam *ring)
{
    netdev_priv_t *priv = netdev_priv(dev);

    ring->rx_max_pending = NETPORT_RX_DESCS;
    ring->rx_mini_max_pending = 0;
    ring->rx_jumbo_max_pending = 0;
    ring->tx_max_pending = NETPORT_TX_DESCS;
    ring->rx_pending = 0;
    ring->rx_mini_pending = 0;
    ring->rx_jumbo_pending = 0;
    /* The FIFO holds socket buffer pointers and its length is in bytes: 40 bytes are 10 frames
       with 4-byte pointers. Without a FIFO the answer is 0. */
    ring->tx_pending = priv->dma.txFifo ? kfifo_len(priv->dma.txFifo) / sizeof(struct sk_buff *) : 0;
}

static int netdrv_set_ringparam(struct net_device *dev, struct ethtool_ringparam *ring)
{
    (void)dev;
    (void)ring;
    return -EOPNOTSUPP;
}

/* Pause (bit 10) and asymmetric pause (bit 11) of the advertisement as receive and transmit. */
static const struct {
    int advertise;
    int receive;
    int transmit;
} netdrv_pauseModes[] = {
    { 0, 0, 0 },
    { NETDRV_ADVERTISE_PAUSE, 1, 1 },
    { NETDRV_ADVERTISE_PAUSE | NETDRV_ADVERTISE_ASYM, 1, 0 },
    { NETDRV_ADVERTISE_ASYM, 0, 1 },
};
/* Both pause bits together. The table above has one entry for each of their four combinations, and
   one for each receive and transmit pair, so a lookup in either direction finds exactly one match. */
#define NETDRV_PAUSE_BITS (NETDRV_ADVERTISE_PAUSE | NETDRV_ADVERTISE_ASYM)

/* Reports what the PHY advertises, not what was agreed with the link partner. An advertisement of
   0x0C00, for example, is shown as receive on and transmit off. */
static void netdrv_get_pauseparam(struct net_device *dev, struct ethtool_pauseparam *pause)
{
    int advertise = netdrv_phy_read(dev, NETDRV_MII_ADVERTISE) & NETDRV_PAUSE_BITS;
    unsigned int i;

    pause->autoneg = (netdrv_phy_read(dev, NETDRV_MII_CONTROL) & NETDRV_BMCR_ANENABLE) != 0;
    pause->rx_pause = 0;
    pause->tx_pause = 0;
    for (i = 0; i < ARRAY_SIZE(netdrv_pauseModes); i++) {
        if (netdrv_pauseModes[i].advertise == advertise) {
            pause->rx_pause = netdrv_pauseModes[i].receive;
            pause->tx_pause = netdrv_pauseModes[i].transmit;
        }
    }
}

static int netdrv_set_pauseparam(struct net_device *dev, struct ethtool_pauseparam *pause)
{
    int advertise = 0, rc;
    unsigned int i;

    /* The table is searched the other way round here. The double negation turns any nonzero
       request into 1 so that it can match: receive without transmit gives 0x0C00, both together
       give 0x0400. */
    for (i = 0; i < ARRAY_SIZE(netdrv_pauseModes); i++)
        if (netdrv_pauseModes[i].receive == !!pause->rx_pause &&
            netdrv_pauseModes[i].transmit == !!pause->tx_pause)
            advertise = netdrv_pauseModes[i].advertise;
    /* The advertisement is written before the negotiation bit, and if it fails the control
       register is left alone. Both masks keep every other bit of their register. */
    rc = netdrv_phy_update(dev, NETDRV_MII_ADVERTISE, ~NETDRV_PAUSE_BITS & 0xFFFF, advertise);
    if (rc == 0)
        rc = netdrv_phy_update(dev, NETDRV_MII_CONTROL, ~NETDRV_BMCR_ANENABLE & 0xFFFF,
                               pause->autoneg ? NETDRV_BMCR_ANENABLE : 0);
    return rc;
}

/* Answers both checksum queries with 1, without looking at the interface's feature flags. */
static u32 alwaysEnabled(struct net_device *dev)
{
    (void)dev;
    return 1;
}

/* The order of the names is the order of the result values, and the number of rows is the test
   count. Every row is padded to ETH_GSTRING_LEN, so the table can be copied out whole. */
static const char netdrv_testNames[][ETH_GSTRING_LEN] = {
    "Register Access",
    "Internal Memory",
    "PHY Loopback (local)",
};

static int netdrv_self_test_count(struct net_device *dev)
{
    (void)dev;
    return ARRAY_SIZE(netdrv_testNames);
}

/* No test is run: each reports its own number and the run is marked failed. */
static void netdrv_self_test(struct net_device *dev, struct ethtool_test *test, u64 *data)
{
    unsigned int i;

    (void)dev;
    /* The values are 100, 101 and 102, one for each name, so the buffer must have room for
       netdrv_self_test_count entries. */
    for (i = 0; i < ARRAY_SIZE(netdrv_testNames); i++)
        data[i] = 100 + i;
    test->flags |= ETH_TEST_FL_FAILED;
}

/* Statistics: on a port interface the IMP's counters as the CPU sees them (the pause counters
 * of the monitored port), on phy0 and phy1 the PHY port's own. */
#define NETDRV_ON_IMP 0
#define NETDRV_ON_MONITORED 1

/* Pastes the prefixes onto short names: TxDropPkts, IMP, RxDropPkts become ETHHW_MIB_TxDropPkts,
   NETDRV_ON_IMP and ETHHW_MIB_RxDropPkts. */
#define NETDRV_STAT(name, eth, ethPort, phy) \
    { name, ETHHW_MIB_##eth, NETDRV_ON_##ethPort, ETHHW_MIB_##phy }

/* One row is one statistic. The label ends with the direction on a port interface, then the one on
   a PHY interface. What the IMP transmits is what the CPU receives, so a row labelled Rx for the
   port interface reads a Tx counter of the IMP. Count, names and values all follow this table, so
   a new row needs no change elsewhere. */
static const struct {
    char name[ETH_GSTRING_LEN];
    ethHw_mib_t eth;
    int ethPort;
    ethHw_mib_t phy;
} netdrv_stats[] = {
    NETDRV_STAT("Octets    <eth>|<phy>->Rx|Rx", TxOctets, IMP, RxOctets),
    NETDRV_STAT("DropPkts               Rx|Rx", TxDropPkts, IMP, RxDropPkts),
    NETDRV_STAT("Q0Pkt                  Rx|Tx", TxQ0Pkt, IMP, TxQ0Pkt),
    NETDRV_STAT("BroadcastPkts          Rx|Rx", TxBroadcastPkts, IMP, RxBroadcastPkts),
    NETDRV_STAT("MulticastPkts          Rx|Rx", TxMulticastPkts, IMP, RxMulticastPkts),
    NETDRV_STAT("UnicastPkts            Rx|Rx", TxUnicastPkts, IMP, RxUnicastPkts),
    NETDRV_STAT("PausePkts              Rx|Rx", RxPausePkts, MONITORED, RxPausePkts),
    NETDRV_STAT("Q1Pkt                  Rx|Tx", TxQ1Pkt, IMP, TxQ1Pkt),
    NETDRV_STAT("Q2Pkt                  Rx|Tx", TxQ2Pkt, IMP, TxQ2Pkt),
    NETDRV_STAT("Q3Pkt                  Rx|Tx", TxQ3Pkt, IMP, TxQ3Pkt),
    NETDRV_STAT("Q4Pkt                  Rx|Tx", TxQ4Pkt, IMP, TxQ4Pkt),
    NETDRV_STAT("Q5Pkt                  Rx|Tx", TxQ5Pkt, IMP, TxQ5Pkt),
    NETDRV_STAT("Octets                 Tx|Tx", RxOctets, IMP, TxOctets),
    NETDRV_STAT("UndersizePkts          Tx|Rx", RxUndersizePkts, IMP, RxUndersizePkts),
    NETDRV_STAT("PausePkts              Tx|Tx", TxPausePkts, MONITORED, TxPausePkts),
    NETDRV_STAT("Pkts64Octets           Tx|Rx", Pkts64Octets, IMP, Pkts64Octets),
    NETDRV_STAT("Pkts65To127Octets      Tx|Rx", Pkts65To127Octets, IMP, Pkts65To127Octets),
    NETDRV_STAT("Pkts128To255Octets     Tx|Rx", Pkts128To255Octets, IMP, Pkts128To255Octets),
    NETDRV_STAT("Pkts256To511Octets     Tx|Rx", Pkts256To511Octets, IMP, Pkts256To511Octets),
    NETDRV_STAT("Pkts512To1023Octets    Tx|Rx", Pkts512To1023Octets, IMP, Pkts512To1023Octets),
    NETDRV_STAT("Pkts1024ToMaxPktOctets Tx|Rx", Pkts1024ToMaxPktOctets, IMP, Pkts1024ToMaxPktOctets),
    NETDRV_STAT("GoodOctets             Tx|Tx", RxGoodOctets, IMP, TxOctets),
    NETDRV_STAT("DropPkts               Tx|Tx", RxDropPkts, IMP, TxDropPkts),
    NETDRV_STAT("UnicastPkts            Tx|Tx", RxUnicastPkts, IMP, TxUnicastPkts),
    NETDRV_STAT("MulticastPkts          Tx|Tx", RxMulticastPkts, IMP, TxMulticastPkts),
    NETDRV_STAT("BroadcastPkts          Tx|Tx", RxBroadcastPkts, IMP, TxBroadcastPkts),
    NETDRV_STAT("SaChanges              Tx|Rx", RxSaChanges, IMP, RxSaChanges),
    NETDRV_STAT("JumboPktCount          Tx|Rx", JumboPktCount, IMP, JumboPktCount),
    NETDRV_STAT("InRangeErrorCount      Tx|Rx", InRangeErrorCount, IMP, InRangeErrorCount),
    NETDRV_STAT("OutRangeErrorCount     Tx|Rx", OutRangeErrorCount, IMP, OutRangeErrorCount),
    NETDRV_STAT("Discard                Tx|Rx", RxDiscard, IMP, RxDiscard),
};

static int netdrv_get_stats_count(struct net_device *dev)
{
    (void)dev;
    return ARRAY_SIZE(netdrv_stats);
}

static void netdrv_get_strings(struct net_device *dev, u32 stringset, u8 *data)
{
    unsigned int i;

    (void)dev;
    switch (stringset) {
    case ETH_SS_TEST:
        memcpy(data, netdrv_testNames, sizeof(netdrv_testNames));
        break;
    case ETH_SS_STATS:
        /* The names are copied one by one because each table row also holds counter numbers,
           unlike the table of test names. */
        for (i = 0; i < ARRAY_SIZE(netdrv_stats); i++)
            memcpy(data + i * ETH_GSTRING_LEN, netdrv_stats[i].name, ETH_GSTRING_LEN);
        break;
    /* The buffer is left untouched for an unknown set. */
    default:
        NETPORT_WARN("Unsupported string set %d", stringset);
        break;
    }
}

static void netdrv_get_ethtool_stats(struct net_device *dev, struct ethtool_stats *stats, u64 *data)
{
    /* The kind of interface is told by its name, so any interface whose name begins with "phy"
       gets the PHY column of the table. */
    int port = netdrv_phy(dev), onPhy = strncmp(dev->name, "phy", 3) == 0;
    unsigned int i;

    (void)stats;
    for (i = 0; i < ARRAY_SIZE(netdrv_stats); i++) {
        if (onPhy)
            data[i] = ethHw_mibGet(port, netdrv_stats[i].phy);
        else if (netdrv_stats[i].ethPort == NETDRV_ON_MONITORED)
            data[i] = ethHw_mibGet(port, netdrv_stats[i].eth);
        else
            data[i] = ethHw_mibGet(ETHHW_PORT_IMP, netdrv_stats[i].eth);
    }
}

/* The monitored port's LEDs alone for the seconds asked (at most 30), then as they were. */
static int netdrv_phys_id(struct net_device *dev, u32 seconds)
{
    /* The second word has only the monitored port's bit set, for example 0x0002 for port 1; the
       first is 0. */
    uint16_t saved[2], identify[2] = { 0, (uint16_t)(1u << netdrv_phy(dev)) };

    /* The registers must be saved before the identify pattern goes in, or there would be nothing
       to restore. */
    ethHw_ledRegsGet(saved);
    ethHw_ledRegsSet(identify);
    if (seconds > NETDRV_PHYS_ID_MAX_S)
        seconds = NETDRV_PHYS_ID_MAX_S;
    /* A request for 45 seconds sleeps 30000 ms, and one for 0 skips the sleep and restores the
       LEDs at once. A signal ends the sleep early, and the LEDs are still restored. */
    if (seconds)
        msleep_interruptible(seconds * 1000);
    ethHw_ledRegsSet(saved);
    return 0;
}

/* Shared by the port and the PHY interfaces, so a handler added here must work with either kind of
   private area. The PHY ones have no DMA state or capability answers of their own. */
const struct ethtool_ops bcmring_ethtool_ops = {
    .get_settings = netdrv_get_settings,
    .set_settings = netdrv_set_settings,
    .get_drvinfo = netdrv_get_drvinfo,
    .get_regs_len = netdrv_get_regs_len,
    .get_regs = netdrv_get_regs,
    .get_msglevel = netdrv_get_msglevel,
    .set_msglevel = netdrv_set_msglevel,
    .nway_reset = netdrv_nway_reset,
    .get_link = netdrv_get_link,
    .get_ringparam = netdrv_get_ringparam,
    .set_ringparam = netdrv_set_ringparam,
    .get_pauseparam = netdrv_get_pauseparam,
    .set_pauseparam = netdrv_set_pauseparam,
    .get_rx_csum = alwaysEnabled,
    .get_tx_csum = alwaysEnabled,
    .self_test = netdrv_self_test,
    .get_strings = netdrv_get_strings,
    .phys_id = netdrv_phys_id,
    .get_ethtool_stats = netdrv_get_ethtool_stats,
    .get_ufo = ethtool_op_get_ufo,
    .set_ufo = ethtool_op_set_ufo,
    .self_test_count = netdrv_self_test_count,
    .get_stats_count = netdrv_get_stats_count,
};

/* The platform bus matches this driver to its device by name and then calls probe; remove and
   shutdown act on the same device. */
static struct platform_driver bcmring_net_driver = {
    .probe = bcmring_net_probe,
    .remove = __devexit_p(bcmring_net_remove),
    .shutdown = bcmring_net_shutdown,
    .driver = {
        .name = NETPORT_PLATFORM_NAME,
        .owner = THIS_MODULE,
    },
};

static int __init netport_init(void)
{
    /* The shared state is reset before the driver is registered, because registration can run
       probe at once if the device already exists. */
    localDevp = NULL;
    txPrivp = NULL;
    impSpeedPrev = -1;
    portPrev = -1;
    printk(KERN_INFO "Netport Init:" NETPORT_VERSION ", Build at " __DATE__ " " __TIME__ "\n");
    return platform_driver_register(&bcmring_net_driver);
}

/* Unregistering the driver runs its remove function for a bound device, and that takes down the
   interfaces. */
static void __exit netport_exit(void)
{
    platform_driver_unregister(&bcmring_net_driver);
}

module_init(netport_init);
module_exit(netport_exit);

MODULE_VERSION(NETPORT_VERSION);
MODULE_DESCRIPTION(NETPORT_DESCRIPTION);
MODULE_LICENSE("GPL");
