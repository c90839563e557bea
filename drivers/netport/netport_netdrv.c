/* Ethernet module: parameters, the platform driver and its two port interfaces (and the PHY
 * interfaces), the board's MAC address text, and the link supervision. */
#include <linux/errno.h>
#include <linux/etherdevice.h>
#include <linux/ethtool.h>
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

struct net_device *localDevp;
netdev_priv_t *txPrivp;
DECLARE_TASKLET(txTasklet, netdev_txWork, 0);
DECLARE_DELAYED_WORK(ethStatusTask, netdev_ethStatusWork);
struct workqueue_struct *ethStatusWorkQueuep;
struct workqueue_struct *txWorkQueuep;
/* What the status work set the IMP speeds for last. */
static int impSpeedPrev = -1;
static int portPrev = -1;

/* ethtool access to the interfaces' PHYs; its operations come with the switch counters. */
const struct ethtool_ops bcmring_ethtool_ops = { 0 };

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

void netdrv_mac_from_text(const char *text, uint8_t mac[6])
{
    const char *p = text;
    int i;

    for (i = 0; i < 6; i++) {
        uint8_t high, low;

        if (*p == ':' || *p == '.')
            p++;
        high = netdrv_hex_digit(*p);
        if (*p)
            p++;
        low = netdrv_hex_digit(*p);
        if (*p)
            p++;
        mac[i] = (uint8_t)((high << 4) | low);
    }
}

void netdev_ethStatusWork(struct work_struct *work)
{
    netdev_priv_t *priv = netdev_priv(localDevp);
    int port = priv->eth.monitorPort;
    int speed = ethHw_portSpeed(port);

    (void)work;
    if (speed != impSpeedPrev || port != portPrev) {
        NETPORT_TRACE("Changing internal port Rx speed to %i", speed);
        ethHw_impSpeedSet(speed, 1000);
        impSpeedPrev = speed;
        portPrev = port;
    }
    if (ethHw_portLinkStatusChange(port) > 0) {
        if (ethHw_portLinkStatus(port) > 0) {
            NETPORT_TRACE("link up");
            netif_carrier_on(localDevp);
        } else {
            NETPORT_TRACE("link down");
            netif_carrier_off(localDevp);
        }
    }
    queue_delayed_work(ethStatusWorkQueuep, &ethStatusTask, msecs_to_jiffies(NETPORT_STATUS_PERIOD_MS));
}

void netdev_set_local_port(struct net_device *dev)
{
    localDevp = dev;
}

void netdev_queue_delay_work(void)
{
    queue_delayed_work(ethStatusWorkQueuep, &ethStatusTask, 0);
}

void netdev_cancel_flush_wq(void)
{
    cancel_delayed_work_sync(&ethStatusTask);
    flush_workqueue(ethStatusWorkQueuep);
}

/* The settings of a port interface made before its registration. */
static void netdrv_port_setup(struct net_device *dev)
{
    netdev_getops(dev);
    dev->irq = NETPORT_IRQ;
    dev->hard_header_len += NETPORT_TAG_BYTES;
    dev->features &= ~(NETIF_F_SG | NETIF_F_FRAGLIST);
    dev->tx_queue_len = NETPORT_TX_QUEUE_LEN;
    dev->watchdog_timeo = NETPORT_WATCHDOG_JIFFIES;
    netif_napi_add(dev, &((netdev_priv_t *)netdev_priv(dev))->napi, netdev_net_poll,
                   NETPORT_NAPI_WEIGHT);
    dev->ethtool_ops = &bcmring_ethtool_ops;
}

static void netdrv_read_caps(netdev_priv_t *priv)
{
    int port, cap;

    for (port = 0; port < 2; port++) {
        for (cap = 0; cap < NETPORT_CAPS; cap++)
            priv->caps[port][cap] = cap_isPresent(CAP_ETH_PORT + cap, port);
        priv->capPorts += priv->caps[port][CAP_ETH_PORT - 1] == CAP_PRESENT;
        priv->capPhys += priv->caps[port][CAP_ETH_PHY_DEVICE - 1] == CAP_PRESENT;
    }
}

/* phy0 and phy1 give ethtool access to the two PHYs; either may fail alone. */
static void netdrv_add_phys(netdev_priv_t *priv)
{
    int phy;

    for (phy = 0; phy < 2; phy++) {
        struct net_device *dev = alloc_etherdev(sizeof(netdev_priv_t));

        if (!dev) {
            NETPORT_ERR("Failed to alloc PHY device");
            continue;
        }
        snprintf(dev->name, IFNAMSIZ, "phy%d", phy);
        ((netdev_priv_t *)netdev_priv(dev))->eth.monitorPort = phy;
        dev->open = netdev_phy_open;
        dev->ethtool_ops = &bcmring_ethtool_ops;
        if (register_netdev(dev)) {
            NETPORT_ERR("Failed to register PHY device");
            free_netdev(dev);
            continue;
        }
        priv->phys[phy] = dev;
    }
}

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
        netdrv_mac_from_text(phone_macaddr, devs[i]->dev_addr);
        rc = register_netdev(devs[i]);
        if (rc) {
            NETPORT_ERR("Failed to register device");
            goto fail;
        }
        registered = i + 1;
    }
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
    if (priv->capPorts == 0) {
        NETPORT_ERR("No ethernet ports available");
        priv->counters.nr_netport_error++;
        rc = -EFAULT;
        goto fail;
    }
    if (priv->capPhys > 1)
        netdrv_add_phys(priv);
    procfs_create_netport(priv);
    return 0;

fail:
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

static int bcmring_net_remove(struct platform_device *pdev)
{
    struct net_device *dev = platform_get_drvdata(pdev);
    netdev_priv_t *priv = netdev_priv(dev);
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
    for (i = 0; i < 2; i++)
        unregister_netdev(ports[i]);
    for (i = 0; i < 2; i++)
        free_netdev(ports[i]);
    platform_set_drvdata(pdev, NULL);
    localDevp = NULL;
    return 0;
}

static void bcmring_net_shutdown(struct platform_device *pdev)
{
    (void)pdev;
    ethHw_macEnableSet(ETHHW_PORT_IMP, 0, 0);
    ethHw_impEnableSet(0);
}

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
    localDevp = NULL;
    txPrivp = NULL;
    impSpeedPrev = -1;
    portPrev = -1;
    printk(KERN_INFO "Netport Init:" NETPORT_VERSION ", Build at " __DATE__ " " __TIME__ "\n");
    return platform_driver_register(&bcmring_net_driver);
}

static void __exit netport_exit(void)
{
    platform_driver_unregister(&bcmring_net_driver);
}

module_init(netport_init);
module_exit(netport_exit);

MODULE_VERSION(NETPORT_VERSION);
MODULE_DESCRIPTION("bcm111xx netport driver");
MODULE_LICENSE("GPL");
