/* Kernel-side reader of the Ethernet driver's private area, for its tests. */
#include <linux/netdevice.h>

#include "netport_netdev.h"
#include "netport_view.h"

/* Copies chosen fields of the driver's private area into a plain structure, so that tests can read
   them without the driver's own types. The fields are copied one by one and no lock is taken, so
   the values belong together only while the driver is idle. The caller owns view, and dev must be
   a device whose private area is a netdev_priv_t; neither pointer is checked. */
void netport_view_of(const struct net_device *dev, struct netport_view *view)
{
    const netdev_priv_t *priv = netdev_priv(dev);

    view->nr_start = priv->counters.nr_start;
    view->nr_stop = priv->counters.nr_stop;
    view->nr_netport_error = priv->counters.nr_netport_error;
    view->rx_overmem = priv->counters.rx_overmem;
    view->rx_packets = priv->stats.rx_packets;
    view->rx_bytes = priv->stats.rx_bytes;
    view->rx_dropped = priv->stats.rx_dropped;
    view->tx_packets = priv->stats.tx_packets;
    view->tx_bytes = priv->stats.tx_bytes;
    view->port_index = priv->portIndex;
    view->monitor_port = priv->eth.monitorPort;
    view->cap_ports = priv->capPorts;
    view->cap_phys = priv->capPhys;
    /* Device pointers are copied as they are, without taking a reference. */
    view->ports[0] = priv->ports[0];
    view->ports[1] = priv->ports[1];
    view->phys[0] = priv->phys[0];
    view->phys[1] = priv->phys[1];
    view->mii_phy_id = priv->mii.phy_id;
    view->mii_advertising = priv->mii.advertising;
    view->mii_full_duplex = priv->mii.full_duplex;
    view->mii_force_media = priv->mii.force_media;
    view->napi_weight = priv->napi.weight;
    view->rx_index = priv->dma.rxIndex;
    view->tx_free = priv->dma.txFree;
    view->rx_ring_bytes = priv->dma.rxRingBytes;
    view->tx_ring_bytes = priv->dma.txRingBytes;
    view->tx_ring_bus = priv->dma.txRingBus;
    view->desc_size = sizeof(netdev_desc_t);
    /* Tells whether the pointer is set, as 1 or 0, and does not hand it out. */
    view->pad_allocated = priv->eth.padp != NULL;
}
