/* Socket buffers (linear only). */
#ifndef _LINUX_SKBUFF_H
#define _LINUX_SKBUFF_H

#include <asm/atomic.h>
#include <linux/gfp.h>
#include <linux/kernel.h>
#include <linux/string.h>
#include <hk/hk_skbuff.h>

/* Manages packet data in one linear buffer bounded by head and end, with data and tail marking the
   used part and len its size. Drivers allocate, reserve headroom, append with skb_put, and add or
   strip headers at the front with skb_push and skb_pull. These calls move pointers and copy no
   bytes. */
#define NET_SKB_PAD 16
#define CHECKSUM_NONE 0
#define CHECKSUM_UNNECESSARY 1
#define CHECKSUM_COMPLETE 2
#define CHECKSUM_PARTIAL 3

static inline struct sk_buff *alloc_skb(unsigned int size, gfp_t priority)
{
    return hk_alloc_skb(size, priority);
}

static inline struct sk_buff *__dev_alloc_skb(unsigned int length, gfp_t gfp_mask)
{
    /* The extra bytes become headroom: a request for 100 allocates 116 and moves data and tail up
       by 16, leaving the requested room behind them. */
    struct sk_buff *skb = hk_alloc_skb(length + NET_SKB_PAD, gfp_mask);

    if (likely(skb)) {
        skb->data += NET_SKB_PAD;
        skb->tail += NET_SKB_PAD;
    }
    return skb;
}

static inline struct sk_buff *dev_alloc_skb(unsigned int length)
{
    return __dev_alloc_skb(length, GFP_ATOMIC);
}

static inline void kfree_skb(struct sk_buff *skb)
{
    hk_kfree_skb(skb);
}

/* The variants for interrupt context need no special handling here and are plain kfree_skb. */
#define dev_kfree_skb(skb) kfree_skb(skb)
#define dev_kfree_skb_irq(skb) kfree_skb(skb)
#define dev_kfree_skb_any(skb) kfree_skb(skb)

static inline unsigned int skb_headroom(const struct sk_buff *skb)
{
    return (unsigned int)(skb->data - skb->head);
}

static inline int skb_tailroom(const struct sk_buff *skb)
{
    return (int)(skb->end - skb->tail);
}

/* Meant for a buffer that is still empty, since it shifts data and tail without moving any
   contents. */
static inline void skb_reserve(struct sk_buff *skb, int len)
{
    skb->data += len;
    skb->tail += len;
}

/* Returns the old tail, which is where the caller writes the len new bytes. When the room is too
   small, the pointers and length stay unchanged. */
static inline unsigned char *skb_put(struct sk_buff *skb, unsigned int len)
{
    unsigned char *tmp = skb->tail;

    if (unlikely(skb->tail + len > skb->end)) {
        hk_skb_over_panic(skb, len, "skb_put");
        return tmp;
    }
    skb->tail += len;
    skb->len += len;
    return tmp;
}

static inline unsigned char *skb_push(struct sk_buff *skb, unsigned int len)
{
    if (unlikely(skb->data - len < skb->head)) {
        hk_skb_over_panic(skb, len, "skb_push");
        return skb->data;
    }
    skb->data -= len;
    skb->len += len;
    return skb->data;
}

/* Returns the new start of data, or NULL with the buffer untouched when len exceeds what it holds. */
static inline unsigned char *skb_pull(struct sk_buff *skb, unsigned int len)
{
    if (unlikely(len > skb->len))
        return NULL;
    skb->len -= len;
    return skb->data += len;
}

static inline void skb_trim(struct sk_buff *skb, unsigned int len)
{
    /* Only ever shortens; a len at or above the current length changes nothing. */
    if (skb->len > len) {
        skb->len = len;
        skb->tail = skb->data + len;
    }
}

static inline int skb_pad(struct sk_buff *skb, int pad)
{
    return hk_skb_pad(skb, pad);
}

/* Pads the data to `len` bytes with zeros; the buffer is freed when that fails. */
static inline int skb_padto(struct sk_buff *skb, unsigned int len)
{
    unsigned int size = skb->len;

    if (likely(size >= len))
        return 0;
    /* A 42-byte packet with len 60 asks for 18 bytes of padding. */
    return skb_pad(skb, (int)(len - size));
}

static inline void skb_reset_mac_header(struct sk_buff *skb)
{
    /* Records the current data position, so call it while data still points at the link header,
       before skb_pull moves past it. */
    skb->mac_header = skb->data;
}

static inline unsigned char *skb_mac_header(const struct sk_buff *skb)
{
    return skb->mac_header;
}

#endif
