/* Ethernet driver: the interfaces' private area, the DMA state, the module state shared by the
 * module and the device operations, and the operations themselves. */
#ifndef NETPORT_NETDEV_H
#define NETPORT_NETDEV_H

#include <linux/interrupt.h>
#include <linux/kfifo.h>
#include <linux/mii.h>
#include <linux/netdevice.h>
#include <linux/workqueue.h>
#include <mach/dma.h>

#include "netport_bcm111xx.h"

#define NETPORT_RX_DESCS 64
#define NETPORT_TX_DESCS 1024
#define NETPORT_NAPI_WEIGHT 64
#define NETPORT_RX_BUF_BYTES 2048
#define NETPORT_PAD_BYTES 68
/* The switch tag inserted after the source address. */
#define NETPORT_TAG_BYTES 4
/* Every buffer keeps the reference to its socket buffer just before its data start. */
#define NETPORT_REF_BYTES sizeof(void *)

/* A descriptor: the controller's seven words, then the driver's own. */
typedef struct {
    uint32_t src;
    uint32_t dst;
    uint32_t next;
    uint32_t ctlLo;
    uint32_t ctlHi;
    uint32_t sstat;
    uint32_t dstat;
    void *drv;
} netdev_desc_t;

/* A transmit header entry: the reference slot (always empty), then the 8-byte header. */
typedef struct {
    void *ref;
    uint32_t header[2];
} netdev_txhdr_t;

typedef struct {
    uint32_t rxRingBytes;
    netdev_desc_t *rxRingp;
    dma_addr_t rxRingBus;
    int rxIndex;
    int rxUnused;
    uint32_t rxRefills;
    int rxCount;
    struct net_device *rxOwner;
    uint32_t txRingBytes;
    netdev_desc_t *txRingp;
    dma_addr_t txRingBus;
    int txFill;
    int txReclaim;
    int txFree;
    uint32_t txSubmitted;
    uint32_t txReclaimed;
    int txCount;
    struct net_device *txOwner;
    struct kfifo *txFifo;
    netdev_txhdr_t *txHeaders;
    int txHeaderIndex;
} netdev_dma_t;

typedef struct {
    uint32_t nr_start;
    uint32_t nr_stop;
    uint32_t nr_netport_error;
    uint32_t nr_queue_error;
    uint32_t rx_overrun;
    uint32_t tx_overrun;
    uint32_t rx_enqueue;
    uint32_t tx_enqueue;
    uint32_t rx_dequeue;
    uint32_t tx_dequeue;
    uint32_t rx_pending;
    uint32_t tx_pending;
    uint32_t rx_overmem;
    uint32_t tx_overmem;
} netdev_counters_t;

#define NETPORT_CAPS 3

typedef struct {
    struct net_device_stats stats;
    struct mii_if_info mii;
    netdev_eth_t eth;
    netdev_dma_t dma;
    int capPorts;                  /* ports with chip capability 1 */
    int capPhys;                   /* ports with chip capability 3 */
    int caps[2][NETPORT_CAPS];     /* answers for capabilities 1..3 of ports 0 and 1 */
    netdev_counters_t counters;
    int portIndex;
    struct net_device *ports[2];
    struct napi_struct napi;
    struct net_device *phys[2];
} netdev_priv_t;

/* Module state. */
extern struct net_device *localDevp;
extern netdev_priv_t *txPrivp;
extern struct tasklet_struct txTasklet;
extern struct delayed_work ethStatusTask;
extern struct workqueue_struct *ethStatusWorkQueuep;
extern struct workqueue_struct *txWorkQueuep;
extern const struct ethtool_ops bcmring_ethtool_ops;

/* Device operations. */
void netdev_getops(struct net_device *dev);
int netdev_net_open(struct net_device *dev);
int netdev_net_close(struct net_device *dev);
int netdev_net_hard_start_xmit(struct sk_buff *skb, struct net_device *dev);
int netdev_net_poll(struct napi_struct *napi, int budget);
struct net_device_stats *netdev_net_get_stats(struct net_device *dev);
int netdev_net_set_mac_address(struct net_device *dev, void *addr);
void netdev_net_set_multicast_list(struct net_device *dev);
void netdev_net_tx_timeout(struct net_device *dev);
int netdev_net_do_ioctl(struct net_device *dev, struct ifreq *rq, int cmd);
/* The PHY interfaces carry no traffic. */
int netdev_phy_open(struct net_device *dev);

/* Transmit batches, receive handlers and the DMA stop. */
void netdev_txWork(unsigned long data);
int netdev_txClean(netdev_dma_t *dma);
void netdev_ethIsrRx(DMA_Device_t dev, int reason, void *owner);
void netdev_ethIsrTx(DMA_Device_t dev, int reason, void *owner);
void netdev_dmaStop(netdev_dma_t *dma);

/* Link supervision and its work queue. */
void netdev_ethStatusWork(struct work_struct *work);
void netdev_set_local_port(struct net_device *dev);
void netdev_queue_delay_work(void);
void netdev_cancel_flush_wq(void);

#endif
