/* Ethernet devices and addresses. */
#ifndef _LINUX_ETHERDEVICE_H
#define _LINUX_ETHERDEVICE_H

#include <linux/if_ether.h>
#include <linux/netdevice.h>

/* Creates and sets up Ethernet devices through the host layer, and classifies six-byte hardware
   addresses by their bits. */
static inline void ether_setup(struct net_device *dev)
{
    hk_ether_setup(dev);
}

static inline struct net_device *alloc_etherdev(int sizeof_priv)
{
    return hk_alloc_netdev(sizeof_priv, "eth%d", hk_ether_setup);
}

static inline __be16 eth_type_trans(struct sk_buff *skb, struct net_device *dev)
{
    return hk_eth_type_trans(skb, dev);
}

static inline int is_zero_ether_addr(const u8 *addr)
{
    return !(addr[0] | addr[1] | addr[2] | addr[3] | addr[4] | addr[5]);
}

static inline int is_multicast_ether_addr(const u8 *addr)
{
    /* The lowest bit of the first byte marks a group address, so broadcast (all 0xff) counts as
       multicast too. */
    return addr[0] & 0x01;
}

static inline int is_broadcast_ether_addr(const u8 *addr)
{
    return (addr[0] & addr[1] & addr[2] & addr[3] & addr[4] & addr[5]) == 0xff;
}

static inline int is_valid_ether_addr(const u8 *addr)
{
    /* Broadcast needs no test of its own, since the multicast test already rejects it. */
    return !is_multicast_ether_addr(addr) && !is_zero_ether_addr(addr);
}

static inline unsigned compare_ether_addr(const u8 *a, const u8 *b)
{
    /* Gives 1 when the addresses differ and 0 when they are equal, like memcmp rather than like a
       test for equality. */
    return memcmp(a, b, ETH_ALEN) != 0;
}

#endif
