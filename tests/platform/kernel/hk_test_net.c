/* A network driver and a platform driver over the shadow headers, for the layer's tests of the
 * network-device core, socket buffers and the platform bus. */
#include <linux/errno.h>
#include <linux/etherdevice.h>
#include <linux/netdevice.h>
#include <linux/platform_device.h>
#include <linux/skbuff.h>
#include <linux/string.h>

#include "hk_test_net.h"

/* Implements a small Ethernet driver with NAPI and a platform driver, both steered and observed
   through static counters. test_net_create allocates a device, fills in its operations and
   registers it; the network core then calls open, transmit, poll and the others, which read and
   update the counters. The private area behind each device holds its NAPI context. Because the
   counters are not per device, creating another device resets them for all. The platform driver's
   counts are separate and are not reset. */
struct test_net_priv {
    struct napi_struct napi;
};

static int refusals, sent, timeouts, napi_waiting, ioctl_answer, ioctl_calls;

static int test_net_open(struct net_device *dev)
{
    struct test_net_priv *priv = netdev_priv(dev);

    /* NAPI is enabled before the queue starts, and test_net_stop undoes the two in reverse order. */
    napi_enable(&priv->napi);
    netif_start_queue(dev);
    return 0;
}

static int test_net_stop(struct net_device *dev)
{
    struct test_net_priv *priv = netdev_priv(dev);

    netif_stop_queue(dev);
    napi_disable(&priv->napi);
    return 0;
}

static int test_net_xmit(struct sk_buff *skb, struct net_device *dev)
{
    /* A busy answer leaves the buffer with the core, which offers it again, so it must not be
       freed here. With `refusals` 2, two attempts fail and the third is sent; each failure stops
       the queue until something wakes it. */
    if (refusals > 0) {
        refusals--;
        netif_stop_queue(dev);
        return NETDEV_TX_BUSY;
    }
    sent++;
    /* The transmit watchdog measures its timeout from this time. */
    dev->trans_start = jiffies;
    dev_kfree_skb(skb);
    return NETDEV_TX_OK;
}

static void test_net_timeout(struct net_device *dev)
{
    timeouts++;
    /* Restarts the queue so that a frame refused earlier can be offered again. */
    netif_wake_queue(dev);
}

static int test_net_poll(struct napi_struct *napi, int budget)
{
    /* With 10 frames waiting and a budget of 4, successive polls take 4, 4 and 2. */
    int work = napi_waiting < budget ? napi_waiting : budget;

    napi_waiting -= work;
    /* Taking the whole budget means staying scheduled for another poll; only a smaller take may
       complete. */
    if (work < budget)
        netif_rx_complete(napi->dev, napi);
    return work;
}

static int test_net_do_ioctl(struct net_device *dev, struct ifreq *ifr, int cmd)
{
    (void)dev;
    (void)cmd;
    /* Filled in even when the answer is an error. */
    ifr->ifr_ifru.ifru_ivalue = 0x5A5A;
    ioctl_calls++;
    return ioctl_answer;
}

struct net_device *test_net_create(const char *name, int weight, int *rc)
{
    struct net_device *dev = alloc_etherdev(sizeof(struct test_net_priv));
    struct test_net_priv *priv;

    if (!dev) {
        *rc = -ENOMEM;
        return NULL;
    }
    /* Without a name the device keeps the one alloc_etherdev gave it. */
    if (name)
        strncpy(dev->name, name, IFNAMSIZ - 1);
    priv = netdev_priv(dev);
    dev->open = test_net_open;
    dev->stop = test_net_stop;
    dev->hard_start_xmit = test_net_xmit;
    dev->tx_timeout = test_net_timeout;
    dev->do_ioctl = test_net_do_ioctl;
    dev->watchdog_timeo = 100;
    dev->tx_queue_len = 4;
    /* The NAPI context and the counters are set up before registration, since the core may call
       the operations from then on. */
    netif_napi_add(dev, &priv->napi, test_net_poll, weight);
    refusals = sent = timeouts = napi_waiting = ioctl_answer = ioctl_calls = 0;
    *rc = register_netdev(dev);
    if (*rc) {
        /* Registration failed, so the device is freed without being unregistered. */
        free_netdev(dev);
        return NULL;
    }
    return dev;
}

void test_net_destroy(struct net_device *dev)
{
    unregister_netdev(dev);
    free_netdev(dev);
}

void test_net_refuse(int n)
{
    refusals = n;
}

int test_net_sent(void)
{
    return sent;
}

int test_net_timeouts(void)
{
    return timeouts;
}

void test_net_wake(struct net_device *dev)
{
    netif_wake_queue(dev);
}

void test_net_carrier(struct net_device *dev, int on)
{
    if (on)
        netif_carrier_on(dev);
    else
        netif_carrier_off(dev);
}

void test_net_stop_queue(struct net_device *dev)
{
    netif_stop_queue(dev);
}

void test_net_napi_frames(struct net_device *dev, int frames)
{
    struct test_net_priv *priv = netdev_priv(dev);
    unsigned long flags;

    /* Interrupts stay off as in a receive interrupt handler, so the poll cannot run on this CPU
       between the count and the scheduling. */
    local_irq_save(flags);
    napi_waiting += frames;
    /* False when NAPI is already scheduled or disabled; the frames still count and wait for a
       later poll. */
    if (netif_rx_schedule_prep(dev, &priv->napi))
        __netif_rx_schedule(dev, &priv->napi);
    local_irq_restore(flags);
}

int test_net_napi_left(void)
{
    return napi_waiting;
}

void test_net_napi_disable(struct net_device *dev)
{
    napi_disable(&((struct test_net_priv *)netdev_priv(dev))->napi);
}

void test_net_napi_enable(struct net_device *dev)
{
    napi_enable(&((struct test_net_priv *)netdev_priv(dev))->napi);
}

void test_net_ioctl_answer(int answer)
{
    ioctl_answer = answer;
}

int test_net_ioctl_calls(void)
{
    return ioctl_calls;
}

void test_net_receive(struct net_device *dev, const void *frame, size_t len)
{
    struct sk_buff *skb = dev_alloc_skb((unsigned int)len);

    /* Without memory the frame is dropped and the caller is not told. */
    if (!skb)
        return;
    memcpy(skb_put(skb, (unsigned int)len), frame, len);
    /* Also pulls the Ethernet header off, so the stack sees the payload; netif_receive_skb then
       takes over the buffer. */
    skb->protocol = eth_type_trans(skb, dev);
    netif_receive_skb(skb);
}

int test_skb_pad(unsigned int len, int pad, int *tailroom, int *moved, int *intact)
{
    struct sk_buff *skb = alloc_skb(len, GFP_KERNEL);
    unsigned char *before;
    unsigned int i;
    int rc;

    if (!skb)
        return -ENOMEM;
    for (i = 0; i < len; i++)
        *skb_put(skb, 1) = (unsigned char)i;
    *tailroom = skb_tailroom(skb);
    /* Kept for comparison, because skb_pad may move the data to a larger buffer. */
    before = skb->data;
    rc = skb_pad(skb, pad);
    if (rc)
        return rc;
    *moved = skb->data != before;
    *intact = skb_tailroom(skb) >= pad && skb->len == len;
    for (i = 0; i < len; i++)
        *intact = *intact && skb->data[i] == (unsigned char)i;
    /* The pad lies past skb->len, which skb_pad leaves unchanged, so it is read directly behind
       the data. */
    for (i = 0; i < (unsigned int)pad; i++)
        *intact = *intact && skb->data[len + i] == 0;
    kfree_skb(skb);
    return 0;
}

/* Platform driver. */
static int probe_result, probes, removes, shutdowns;

static int test_platform_probe(struct platform_device *pdev)
{
    probes++;
    /* The driver data marks a successful probe; test_platform_remove counts a call only if it
       finds this same pointer again. */
    if (probe_result == 0)
        platform_set_drvdata(pdev, &probes);
    return probe_result;
}

static int test_platform_remove(struct platform_device *pdev)
{
    if (platform_get_drvdata(pdev) == &probes)
        removes++;
    return 0;
}

static void test_platform_shutdown(struct platform_device *pdev)
{
    (void)pdev;
    shutdowns++;
}

static struct platform_driver test_platform_driver = {
    .probe = test_platform_probe,
    .remove = test_platform_remove,
    .shutdown = test_platform_shutdown,
    .driver = { .name = "test-device" },
};

int test_platform_register(int result)
{
    /* Stored first, because registering can probe a matching device at once. */
    probe_result = result;
    return platform_driver_register(&test_platform_driver);
}

void test_platform_unregister(void)
{
    platform_driver_unregister(&test_platform_driver);
}

void test_platform_calls(int *p, int *r, int *s)
{
    *p = probes;
    *r = removes;
    *s = shutdowns;
}
