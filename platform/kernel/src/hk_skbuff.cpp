// Socket buffers: a head and a data area, both kernel blocks.
#include <cstring>

#include "hk_alloc.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_netdev.h"
#include "hk_skbuff.h"

namespace {

// Builds socket buffers from two kernel blocks, a zeroed head and a data area, and grows, pads,
// classifies and frees them. Data and tail lie between head and end, and the header pointers are
// null or point into the same area, so growing has to move them together. The user count in the
// head decides when both blocks are freed.
constexpr int kENOMEM = 12;
constexpr unsigned kEthHeader = 14;
constexpr unsigned short kEthP8023 = 0x0001, kEthP8022 = 0x0004;

unsigned int data_align(unsigned int size) {
    // Rounds up, which needs a power of two: with an alignment of 32, a size of 100 would become
    // 128.
    return (size + HK_SKB_DATA_ALIGN - 1) & ~(HK_SKB_DATA_ALIGN - 1);
}

unsigned short host_order(unsigned short network) {
    // Swapping is its own inverse, so the callers below use it to turn a host value into network
    // order: 0x0800 becomes 0x0008.
    return static_cast<unsigned short>((network >> 8) | (network << 8));
}

}  // namespace

extern "C" sk_buff* hk_alloc_skb(unsigned int size, unsigned int gfp) {
    auto* skb = static_cast<sk_buff*>(hk_kmalloc(sizeof(sk_buff), gfp | HK_GFP_ZERO));
    if (!skb) return nullptr;
    size = data_align(size);
    auto* data = static_cast<unsigned char*>(hk_kmalloc(size, gfp));
    if (!data) {
        hk_kfree(skb);
        return nullptr;
    }
    skb->head = skb->data = skb->tail = data;
    skb->end = data + size;
    skb->truesize = size + sizeof(sk_buff);
    skb->mac_header = skb->network_header = skb->transport_header = nullptr;
    __atomic_store_n(&skb->users.counter, 1, __ATOMIC_SEQ_CST);
    return skb;
}

extern "C" void hk_kfree_skb(sk_buff* skb) {
    if (!skb) return;
    if (__atomic_sub_fetch(&skb->users.counter, 1, __ATOMIC_SEQ_CST) > 0) return;
    // Only the last user gets here, and the destructor runs while head and data are still there.
    if (skb->destructor) skb->destructor(skb);
    hk_kfree(skb->head);
    hk_kfree(skb);
}

extern "C" int hk_pskb_expand_head(sk_buff* skb, int nhead, int ntail, unsigned int gfp) {
    if (nhead < 0 || ntail < 0) {
        hk_fault("pskb_expand_head by %d, %d", nhead, ntail);
        return -kENOMEM;
    }
    unsigned int size = data_align(static_cast<unsigned int>((skb->end - skb->head) + nhead + ntail));
    auto* data = static_cast<unsigned char*>(hk_kmalloc(size, gfp));
    if (!data) return -kENOMEM;
    // The old head room is copied along, so the content moves back by nhead: 16 bytes of head room
    // and an nhead of 32 give 48.
    std::memcpy(data + nhead, skb->head, static_cast<size_t>(skb->tail - skb->head));
    // Added to an old pointer, this gives the place of the same byte in the new block. Pointers a
    // caller took from the old area are dead after success; on failure the buffer is unchanged.
    long offset = (data + nhead) - skb->head;
    for (unsigned char** p : {&skb->mac_header, &skb->network_header, &skb->transport_header})
        if (*p) *p += offset;
    skb->data += offset;
    skb->tail += offset;
    hk_kfree(skb->head);
    skb->head = data;
    skb->end = data + size;
    skb->truesize = size + sizeof(sk_buff);
    return 0;
}

extern "C" int hk_skb_pad(sk_buff* skb, int pad) {
    if (skb->end - skb->tail < pad) {
        // Only the missing part is added: a pad of 10 with 4 bytes of tail room asks for 6.
        int ntail = pad - static_cast<int>(skb->end - skb->tail);
        int rc = hk_pskb_expand_head(skb, 0, ntail, 0);
        if (rc) {
            // The buffer is consumed on failure, so the caller must not use or free it again.
            hk_kfree_skb(skb);
            return rc;
        }
    }
    // The zeros lie behind the data, and neither len nor tail moves.
    std::memset(skb->data + skb->len, 0, static_cast<size_t>(pad));
    return 0;
}

extern "C" unsigned short hk_eth_type_trans(sk_buff* skb, net_device* dev) {
    skb->dev = dev;
    skb->mac_header = skb->data;
    const unsigned char* header = skb->data;
    if (skb->len < kEthHeader) {
        hk_fault("eth_type_trans of a %u-byte frame", skb->len);
        return 0;
    }
    skb->data += kEthHeader;
    skb->len -= kEthHeader;
    // The lowest bit of the first byte marks a group address. A frame for the device's own address
    // leaves pkt_type as it was.
    if (header[0] & 1)
        skb->pkt_type = std::memcmp(header, dev->broadcast, 6) == 0 ? HK_PACKET_BROADCAST
                                                                    : HK_PACKET_MULTICAST;
    else if (std::memcmp(header, dev->dev_addr, 6) != 0)
        skb->pkt_type = HK_PACKET_OTHERHOST;
    unsigned short type = static_cast<unsigned short>(header[12] << 8 | header[13]);
    // From 1536 up the field is a protocol type, below that an 802.3 length.
    if (type >= 1536) return host_order(type);
    // 802.3 frame: a raw IPX frame starts 0xFFFF, all others carry an 802.2 LLC header.
    if (skb->len >= 2 && skb->data[0] == 0xFF && skb->data[1] == 0xFF) return host_order(kEthP8023);
    return host_order(kEthP8022);
}

extern "C" void hk_skb_over_panic(sk_buff* skb, unsigned int len, const char* where) {
    hk_fault("%s by %u bytes beyond the data area (len %u, head room %ld, tail room %ld)", where,
             len, skb->len, static_cast<long>(skb->data - skb->head),
             static_cast<long>(skb->end - skb->tail));
}

extern "C" sk_buff* hk_skb_from_bytes(const void* frame, size_t len, size_t headroom,
                                      size_t tailroom) {
    sk_buff* skb = hk_alloc_skb(static_cast<unsigned int>(headroom + len + tailroom), 0);
    if (!skb) return nullptr;
    // With 16 bytes of head room and a 60-byte frame, data is at head + 16 and tail at head + 76.
    skb->data += headroom;
    skb->tail = skb->data + len;
    skb->len = static_cast<unsigned int>(len);
    std::memcpy(skb->data, frame, len);
    return skb;
}
