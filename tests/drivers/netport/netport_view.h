/* Kernel-side reader of the Ethernet driver's private area, for its tests. */
#ifndef NETPORT_VIEW_H
#define NETPORT_VIEW_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Defines a snapshot of driver state that both kernel C and user-space C++ can include, which is
   why the integer header depends on __KERNEL__ and the device structure is declared without a
   body. */
struct net_device;

struct netport_view {
    uint32_t nr_start, nr_stop, nr_netport_error, rx_overmem;
    unsigned long rx_packets, rx_bytes, rx_dropped, tx_packets, tx_bytes;
    int port_index;
    int monitor_port;
    int cap_ports, cap_phys;
    const struct net_device *ports[2];
    const struct net_device *phys[2];
    int mii_phy_id, mii_advertising, mii_full_duplex, mii_force_media;
    int napi_weight;
    int rx_index;
    int tx_free;
    uint32_t rx_ring_bytes, tx_ring_bytes;
    uint32_t tx_ring_bus;
    /* Size of one descriptor in bytes, measured where its type is known. */
    unsigned int desc_size;
    int pad_allocated;
};

void netport_view_of(const struct net_device *dev, struct netport_view *view);

#ifdef __cplusplus
}
#endif

#endif
