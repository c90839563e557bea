/* Host kernel layer: the network-device core of the 2.6.27 kernel (devices, carrier and queue
 * control, a transmit queue in front of each device, the watchdog, NAPI, ioctls), with a capture
 * list in place of the protocol stack and entries for tests acting as the stack and as users. */
#ifndef HK_NETDEV_H
#define HK_NETDEV_H

#include <stddef.h>

#include "hk_list.h"
#include "hk_platform.h"
#include "hk_skbuff.h"
#include "hk_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IFNAMSIZ 16
#define MAX_ADDR_LEN 32
#define ETH_ALEN 6

/* Interface flags. */
#define IFF_UP 0x1
#define IFF_BROADCAST 0x2
#define IFF_RUNNING 0x40
#define IFF_PROMISC 0x100
#define IFF_ALLMULTI 0x200
#define IFF_MULTICAST 0x1000

/* Feature bits. */
#define NETIF_F_SG 1
#define NETIF_F_IP_CSUM 2
#define NETIF_F_HW_CSUM 8
#define NETIF_F_HIGHDMA 32
#define NETIF_F_FRAGLIST 64
#define NETIF_F_UFO 16384

/* Device state bits. */
#define HK_LINK_STATE_START 0
#define HK_LINK_STATE_PRESENT 1
#define HK_LINK_STATE_NOCARRIER 2
#define HK_LINK_STATE_XOFF 3

/* Packet types and checksum states of received buffers. */
#define HK_PACKET_HOST 0
#define HK_PACKET_BROADCAST 1
#define HK_PACKET_MULTICAST 2
#define HK_PACKET_OTHERHOST 3
#define HK_CHECKSUM_NONE 0

#define HK_ARPHRD_ETHER 1

/* The 23 counters of the interface statistics. */
struct net_device_stats {
    unsigned long rx_packets, tx_packets, rx_bytes, tx_bytes, rx_errors, tx_errors, rx_dropped,
        tx_dropped, multicast, collisions;
    unsigned long rx_length_errors, rx_over_errors, rx_crc_errors, rx_frame_errors,
        rx_fifo_errors, rx_missed_errors;
    unsigned long tx_aborted_errors, tx_carrier_errors, tx_fifo_errors, tx_heartbeat_errors,
        tx_window_errors;
    unsigned long rx_compressed, tx_compressed;
};

/* NAPI state bits. */
#define HK_NAPI_STATE_SCHED 0
#define HK_NAPI_STATE_DISABLE 1

struct napi_struct {
    struct list_head poll_list;
    unsigned long state;
    int weight;
    int (*poll)(struct napi_struct *napi, int budget);
    struct net_device *dev;
    struct list_head dev_list;
};

struct hk_sockaddr {
    unsigned short sa_family;
    char sa_data[14];
};

struct ifmap {
    unsigned long mem_start, mem_end;
    unsigned short base_addr;
    unsigned char irq, dma, port;
};

/* The request record of interface ioctls; the word after the name is pointer-sized. */
struct ifreq {
    union {
        char ifrn_name[IFNAMSIZ];
    } ifr_ifrn;
    union {
        struct hk_sockaddr ifru_addr, ifru_dstaddr, ifru_broadaddr, ifru_netmask, ifru_hwaddr;
        short ifru_flags;
        int ifru_ivalue;
        int ifru_mtu;
        struct ifmap ifru_map;
        char ifru_slave[IFNAMSIZ];
        char ifru_newname[IFNAMSIZ];
        void *ifru_data;
    } ifr_ifru;
};
#define ifr_name ifr_ifrn.ifrn_name
#define ifr_hwaddr ifr_ifru.ifru_hwaddr
#define ifr_flags ifr_ifru.ifru_flags
#define ifr_mtu ifr_ifru.ifru_mtu
#define ifr_data ifr_ifru.ifru_data

/* Requests the core knows. */
#define SIOCGIFFLAGS 0x8913
#define SIOCSIFFLAGS 0x8914
#define SIOCETHTOOL 0x8946
#define SIOCGMIIPHY 0x8947
#define SIOCGMIIREG 0x8948
#define SIOCSMIIREG 0x8949
#define SIOCDEVPRIVATE 0x89F0

#define HK_CAP_NET_ADMIN 12
#define HK_CAP_DAC_OVERRIDE 1

struct ethtool_ops;

struct net_device {
    char name[IFNAMSIZ];
    unsigned long mem_end, mem_start, base_addr;
    unsigned int irq;
    unsigned long state;
    unsigned long features;
    int ifindex;
    struct net_device_stats stats;
    const struct ethtool_ops *ethtool_ops;
    unsigned int flags;
    unsigned short gflags;
    unsigned int mtu;
    unsigned short type;
    unsigned short hard_header_len;
    unsigned char perm_addr[MAX_ADDR_LEN];
    unsigned char addr_len;
    int promiscuity;
    unsigned char dev_addr[MAX_ADDR_LEN];
    unsigned char broadcast[MAX_ADDR_LEN];
    unsigned long last_rx;
    unsigned long tx_queue_len;
    unsigned long trans_start;
    int watchdog_timeo;
    struct timer_list watchdog_timer;
    struct list_head napi_list;

    int (*init)(struct net_device *dev);
    void (*uninit)(struct net_device *dev);
    int (*open)(struct net_device *dev);
    int (*stop)(struct net_device *dev);
    int (*hard_start_xmit)(struct sk_buff *skb, struct net_device *dev);
    struct net_device_stats *(*get_stats)(struct net_device *dev);
    void (*set_multicast_list)(struct net_device *dev);
    int (*set_mac_address)(struct net_device *dev, void *addr);
    int (*do_ioctl)(struct net_device *dev, struct ifreq *ifr, int cmd);
    int (*change_mtu)(struct net_device *dev, int new_mtu);
    void (*tx_timeout)(struct net_device *dev);
    void (*destructor)(struct net_device *dev);

    struct device dev;
    void *hk_core; /* the layer's state of the device */
};

/* Results of hard_start_xmit. */
#define NETDEV_TX_OK 0
#define NETDEV_TX_BUSY 1
#define NETDEV_TX_LOCKED (-1)

/* Device life: one kernel allocation holding the device and its private area. */
struct net_device *hk_alloc_netdev(int sizeof_priv, const char *name,
                                   void (*setup)(struct net_device *));
void hk_ether_setup(struct net_device *dev);
void *hk_netdev_priv(const struct net_device *dev);
void hk_free_netdev(struct net_device *dev);
/* Names with "%d" get the lowest free number. 0, -EEXIST, -EINVAL, or the planned failure. */
int hk_register_netdev(struct net_device *dev);
/* Closes the device when up, then removes it. */
void hk_unregister_netdev(struct net_device *dev);

/* Carrier and queue control from the driver. */
void hk_netif_carrier_on(struct net_device *dev);
void hk_netif_carrier_off(struct net_device *dev);
void hk_netif_wake_queue(struct net_device *dev);

/* NAPI. */
void hk_netif_napi_add(struct net_device *dev, struct napi_struct *napi,
                       int (*poll)(struct napi_struct *, int), int weight);
void hk_netif_napi_del(struct napi_struct *napi);
void hk_napi_schedule(struct napi_struct *napi);
void hk_napi_complete(struct napi_struct *napi);
void hk_napi_disable(struct napi_struct *napi);

/* The stack's receive entry: the frame goes to the capture list and the buffer is freed. */
int hk_netif_receive_skb(struct sk_buff *skb);

/* The lock of interface configuration. */
void hk_rtnl_lock(void);
void hk_rtnl_unlock(void);

/* Test entries acting as the stack and as user space (all take the configuration lock). */
int hk_netdev_open(struct net_device *dev);
int hk_netdev_close(struct net_device *dev);
/* The stack's transmit: queued in front of the device (dropped when the queue is full or the
 * device down), then handed to hard_start_xmit while the queue runs; a frame refused busy
 * stays first in the queue until the driver wakes it. 0, or 1 when dropped. */
int hk_netdev_xmit(struct net_device *dev, struct sk_buff *skb);
/* Interface ioctl from user space: `arg` is the user's ifreq. */
int hk_netdev_ioctl(unsigned int cmd, void *arg);
int hk_netdev_change_flags(struct net_device *dev, unsigned int flags);
int hk_netdev_set_mac_address(struct net_device *dev, const unsigned char *mac);
struct net_device *hk_netdev_by_name(const char *name);
size_t hk_netdev_count(void);
int hk_netdev_carrier_ok(const struct net_device *dev);
int hk_netdev_queue_stopped(const struct net_device *dev);
/* Frames waiting in front of the device. */
size_t hk_netdev_queued(const struct net_device *dev);
/* Test hook: sees each device just before free_netdev releases it (NULL: none). */
void hk_netdev_on_free(void (*observer)(const struct net_device *dev));
/* One in `n` registrations fails with `error` (n = 1: the next one); 0 plans none. */
void hk_netdev_fail_register(long n, int error);

/* The capture list of received frames, from the Ethernet header on. */
struct hk_rx_frame {
    char dev[IFNAMSIZ];
    unsigned short protocol; /* host order */
    unsigned char pkt_type;
    unsigned char ip_summed;
    size_t len;
};
#define HK_RX_KEPT 65536
size_t hk_rx_count(void);
/* The frame's record and up to `size` bytes of it; its length, or -1 when there is none. */
long hk_rx_get(size_t index, struct hk_rx_frame *info, void *buf, size_t size);
void hk_rx_clear(void);

/* One NAPI poll as the core ran it, with the register-journal positions before and after. */
struct hk_napi_poll {
    char dev[IFNAMSIZ];
    int budget;
    int work;
    int completed;
    size_t mmio_before;
    size_t mmio_after;
};
#define HK_NAPI_POLLS_KEPT 65536
size_t hk_napi_poll_count(void);
int hk_napi_poll_get(size_t index, struct hk_napi_poll *out);

#ifdef __cplusplus
}
#endif

#endif
