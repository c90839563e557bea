/* Network devices: operations set directly in the device, carrier and queue control, NAPI. */
#ifndef _LINUX_NETDEVICE_H
#define _LINUX_NETDEVICE_H

#include <linux/bitops.h>
#include <linux/device.h>
#include <linux/if.h>
#include <linux/if_ether.h>
#include <linux/interrupt.h>
#include <linux/list.h>
#include <linux/skbuff.h>
#include <linux/timer.h>
#include <hk/hk_netdev.h>

/* Gives network drivers the kernel's device, queue and NAPI calls over the host layer. Simple
   queries and queue stops work directly on bits in dev->state, while registration, carrier
   changes, queue wake-ups and packet delivery go to host functions. For NAPI, the SCHED bit in the
   context's state marks ownership: a successful prep takes it, scheduling follows, and completion
   ends the round. The netif_rx_* names are the same NAPI steps with a device argument. */
#define NET_RX_SUCCESS 0
#define NET_RX_DROP 1

/* These are bit numbers for test_bit and set_bit, not masks, and they take the host layer's values
   so that both sides agree on dev->state. */
enum {
    __LINK_STATE_START = HK_LINK_STATE_START,
    __LINK_STATE_PRESENT = HK_LINK_STATE_PRESENT,
    __LINK_STATE_NOCARRIER = HK_LINK_STATE_NOCARRIER,
    __LINK_STATE_XOFF = HK_LINK_STATE_XOFF,
};

enum { NAPI_STATE_SCHED = HK_NAPI_STATE_SCHED, NAPI_STATE_DISABLE = HK_NAPI_STATE_DISABLE };

static inline struct net_device *alloc_netdev(int sizeof_priv, const char *name,
                                              void (*setup)(struct net_device *))
{
    return hk_alloc_netdev(sizeof_priv, name, setup);
}

static inline void *netdev_priv(const struct net_device *dev)
{
    return hk_netdev_priv(dev);
}

static inline void free_netdev(struct net_device *dev)
{
    hk_free_netdev(dev);
}

static inline int register_netdev(struct net_device *dev)
{
    return hk_register_netdev(dev);
}

static inline void unregister_netdev(struct net_device *dev)
{
    hk_unregister_netdev(dev);
}

static inline int netif_running(const struct net_device *dev)
{
    return test_bit(__LINK_STATE_START, &dev->state);
}

static inline int netif_device_present(const struct net_device *dev)
{
    return test_bit(__LINK_STATE_PRESENT, &dev->state);
}

/* The bit records the absence of a carrier, so a device whose state has it clear counts as
   connected. */
static inline int netif_carrier_ok(const struct net_device *dev)
{
    return !test_bit(__LINK_STATE_NOCARRIER, &dev->state);
}

static inline void netif_carrier_on(struct net_device *dev)
{
    hk_netif_carrier_on(dev);
}

static inline void netif_carrier_off(struct net_device *dev)
{
    hk_netif_carrier_off(dev);
}

/* Only clears the stop bit; netif_wake_queue goes through the host layer instead. */
static inline void netif_start_queue(struct net_device *dev)
{
    clear_bit(__LINK_STATE_XOFF, &dev->state);
}

static inline void netif_stop_queue(struct net_device *dev)
{
    set_bit(__LINK_STATE_XOFF, &dev->state);
}

static inline int netif_queue_stopped(const struct net_device *dev)
{
    return test_bit(__LINK_STATE_XOFF, &dev->state);
}

static inline void netif_wake_queue(struct net_device *dev)
{
    hk_netif_wake_queue(dev);
}

static inline void netif_napi_add(struct net_device *dev, struct napi_struct *napi,
                                  int (*poll)(struct napi_struct *, int), int weight)
{
    hk_netif_napi_add(dev, napi, poll, weight);
}

static inline void netif_napi_del(struct napi_struct *napi)
{
    hk_netif_napi_del(napi);
}

static inline int napi_disable_pending(struct napi_struct *n)
{
    return test_bit(NAPI_STATE_DISABLE, &n->state);
}

static inline int napi_schedule_prep(struct napi_struct *n)
{
    /* The atomic test-and-set lets one caller win when several try at once. The disable check
       comes first, so a context being disabled is not claimed. A caller that gets true must go on
       to __napi_schedule, or the bit stays set and later attempts fail. */
    return !napi_disable_pending(n) && !test_and_set_bit(NAPI_STATE_SCHED, &n->state);
}

static inline void __napi_schedule(struct napi_struct *n)
{
    hk_napi_schedule(n);
}

static inline void napi_schedule(struct napi_struct *n)
{
    if (napi_schedule_prep(n))
        __napi_schedule(n);
}

static inline void __napi_complete(struct napi_struct *n)
{
    hk_napi_complete(n);
}

/* Keeps local interrupts off around the completion and then restores their former state;
   __napi_complete leaves that to its caller. */
static inline void napi_complete(struct napi_struct *n)
{
    unsigned long flags;

    local_irq_save(flags);
    __napi_complete(n);
    local_irq_restore(flags);
}

static inline void napi_enable(struct napi_struct *n)
{
    /* Enabling expects a context that is held off by its SCHED bit, as napi_disable leaves it. A
       second enable in a row would find the bit clear and stop here. */
    BUG_ON(!test_bit(NAPI_STATE_SCHED, &n->state));
    /* Makes earlier writes visible before the bit clears, since the context can be scheduled from
       that moment. */
    smp_mb__before_clear_bit();
    clear_bit(NAPI_STATE_SCHED, &n->state);
}

/* Waits, a millisecond at a time, until no poll runs; the context is then scheduled, off. */
static inline void napi_disable(struct napi_struct *n)
{
    hk_napi_disable(n);
}

/* The 2.6.27 names, with the device. */
static inline int netif_rx_schedule_prep(struct net_device *dev, struct napi_struct *napi)
{
    /* The running test comes first, so a device that is not up never has its SCHED bit taken here. */
    return netif_running(dev) && napi_schedule_prep(napi);
}

/* Call only after netif_rx_schedule_prep returned true, because the claim is not checked again. */
static inline void __netif_rx_schedule(struct net_device *dev, struct napi_struct *napi)
{
    (void)dev;
    __napi_schedule(napi);
}

static inline void netif_rx_schedule(struct net_device *dev, struct napi_struct *napi)
{
    if (netif_rx_schedule_prep(dev, napi))
        __netif_rx_schedule(dev, napi);
}

static inline void __netif_rx_complete(struct net_device *dev, struct napi_struct *napi)
{
    (void)dev;
    __napi_complete(napi);
}

static inline void netif_rx_complete(struct net_device *dev, struct napi_struct *napi)
{
    (void)dev;
    napi_complete(napi);
}

static inline int netif_receive_skb(struct sk_buff *skb)
{
    return hk_netif_receive_skb(skb);
}

/* Takes the same path as netif_receive_skb, with no separate backlog step in between. */
static inline int netif_rx(struct sk_buff *skb)
{
    return hk_netif_receive_skb(skb);
}

static inline void rtnl_lock(void)
{
    hk_rtnl_lock();
}

static inline void rtnl_unlock(void)
{
    hk_rtnl_unlock();
}

#endif
