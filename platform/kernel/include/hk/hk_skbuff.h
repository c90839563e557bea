/* Host kernel layer: socket buffers, linear only. */
#ifndef HK_SKBUFF_H
#define HK_SKBUFF_H

#include <stddef.h>

#include "hk_atomic.h"

#ifdef __cplusplus
extern "C" {
#endif

struct net_device;

struct sk_buff {
    struct sk_buff *next, *prev;
    struct net_device *dev;
    char cb[48];
    unsigned int len, data_len;
    unsigned short mac_len, hdr_len;
    unsigned int priority;
    unsigned char cloned, ip_summed, pkt_type;
    unsigned short protocol; /* network order */
    void (*destructor)(struct sk_buff *skb);
    unsigned char *transport_header, *network_header, *mac_header;
    unsigned char *head, *data, *tail, *end;
    unsigned int truesize;
    atomic_t users;
};

/* Data areas are a multiple of this. */
#define HK_SKB_DATA_ALIGN 32u

/* A buffer of `size` bytes of data room (two kernel allocations); NULL when out of memory. */
struct sk_buff *hk_alloc_skb(unsigned int size, unsigned int gfp);
/* Drops a reference; the last frees the buffer (a NULL buffer is ignored). */
void hk_kfree_skb(struct sk_buff *skb);
/* Zeroes `pad` bytes after the data, enlarging the data area when needed; on failure the
 * buffer is freed and -ENOMEM returned. */
int hk_skb_pad(struct sk_buff *skb, int pad);
/* New data area with `nhead` more headroom and `ntail` more tailroom; 0 or -ENOMEM. */
int hk_pskb_expand_head(struct sk_buff *skb, int nhead, int ntail, unsigned int gfp);
/* The Ethernet protocol of the frame at skb->data; pulls the header and sets the packet type. */
unsigned short hk_eth_type_trans(struct sk_buff *skb, struct net_device *dev);
/* skb_put or skb_push beyond the data area. */
void hk_skb_over_panic(struct sk_buff *skb, unsigned int len, const char *where);

/* Test entry: a buffer holding `frame` with the given headroom and at least that tailroom. */
struct sk_buff *hk_skb_from_bytes(const void *frame, size_t len, size_t headroom, size_t tailroom);

#ifdef __cplusplus
}
#endif

#endif
