// Transmit: padding, the switch tag, header words and descriptors, batches behind a batch in
// flight, the full FIFO, headroom and tail room, and close with frames still queued.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hk_alloc.h"
#include "hk_clock.h"
#include "hk_dma.h"
#include "hk_interrupt.h"
#include "hk_printk.h"
#include "netport_module_fixture.h"

namespace netport_test {
namespace {

// The low bit of the first byte is set, which makes this a multicast address, the only kind below
// whose expected tag names both ports (0x03).
constexpr uint8_t kGroupMac[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
constexpr uint8_t kBroadcastMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Each frame takes two descriptors, one that writes to kHeaderPort and one that writes to
// kDataFifo.
constexpr uint32_t kHeaderPort = 0x30490008, kDataFifo = 0x30498000;
constexpr unsigned kTxChannel = 3;

class TxTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(load("use_debug=2"), 0);
        // Taken between load and open, so the count covers what the loaded module holds but
        // nothing that open adds. The last test expects close to return to exactly this number.
        live_before_open_ = hk_alloc_live();
        open();
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave the channel held, so the hold is lifted
        // before the device is closed.
        hk_dmac_hold(kTxChannel, 0);
        if (eth(0)) hk_netdev_close(eth(0));
        ModuleTest::TearDown();
    }

    long live_before_open_ = 0;

    // Sends `count` frames to the peer without waiting.
    static void queue_frames(size_t count) {
        // ASSERT_EQ returns from this helper only, so the calling test runs on after a failure. A
        // result of 0 does not mean the driver took the frame: one it refuses stays with the stack
        // and also gives 0.
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(hk_netdev_xmit(eth(0), skb_of(ethernet_frame(kPeerMac, 0x0800, 60))), 0);
    }
};

// A directed frame: type 0x8874, then the tag's byte 0 and the port map, then the real type.
Bytes directed_frame(uint8_t x, uint8_t y, size_t length) {
    // The type 0x8874 fills bytes 12 and 13, and the four writes below cover 14 to 17, so length
    // must be at least 18.
    Bytes frame = ethernet_frame(kPeerMac, 0x8874, length);
    frame[14] = x;
    frame[15] = y;
    frame[16] = 0x08;
    frame[17] = 0x00;
    return frame;
}

// Only lengthens, with zeros: a frame already long enough, or a length of 0, comes back unchanged.
Bytes padded(Bytes frame, size_t length) {
    if (frame.size() < length) frame.resize(length, 0);
    return frame;
}

// An inserted tag and the trailing zeros add 8 bytes to the padded frame: 42 bytes are padded to
// 60 and transferred as 68. A directed frame already holds its four tag bytes, so its 60 padded
// bytes grow only by the trailing four, to 64.
TEST_F(TxTest, FramesGetTheirTagAndLength) {
    // The peer in the address table behind port 0, for frames forwarded by address.
    ASSERT_EQ(ethHw_arlEntrySet(kPeerMac, 0, ETHHW_PORT_PC, 0, 1, 1), 0);
    // The two differ only in the port map. With map 0x02 the tag gets 0x20 added to its first byte
    // (0x1C becomes 0x3C) and the frame leaves by port 1 alone; with map 0 the first byte stays
    // 0x1C and the address table entry above picks port 0.
    Bytes directed_to_1 = directed_frame(0x1C, 0x02, 42), directed_by_address = directed_frame(0x1C, 0, 42);
    // On the wire bytes 12 to 15 are gone and the real type follows the addresses, which leaves 42
    // - 4 = 38 bytes before padding.
    Bytes directed_wire = padded(Bytes(directed_to_1.begin(), directed_to_1.begin() + 12), 0);
    directed_wire.insert(directed_wire.end(), directed_to_1.begin() + 16, directed_to_1.end());
    struct {
        const char* name;
        Bytes frame;
        uint8_t tag[4];
        size_t transfer;
        int tagged;  // tag inserted (else made in place)
        Bytes on_wire;
        unsigned ports;
    } cases[] = {
        {"untagged 42", ethernet_frame(kPeerMac, 0x0800, 42), {0x1C, 0, 0, 0}, 68, 1,
         padded(ethernet_frame(kPeerMac, 0x0800, 42), 60), 0x1},
        {"untagged 100", ethernet_frame(kPeerMac, 0x0800, 100), {0x1C, 0, 0, 0}, 108, 1,
         ethernet_frame(kPeerMac, 0x0800, 100), 0x1},
        {"tagged 42", tagged_frame(kBroadcastMac, 5, 100, 0x0800, 42), {0x14, 0, 0, 0}, 72, 1,
         padded(tagged_frame(kBroadcastMac, 5, 100, 0x0800, 42), 64), 0x3},
        {"group", ethernet_frame(kGroupMac, 0x0800, 42), {0x3C, 0, 0, 0x03}, 68, 1,
         padded(ethernet_frame(kGroupMac, 0x0800, 42), 60), 0x3},
        {"broadcast", ethernet_frame(kBroadcastMac, 0x0806, 42), {0x1C, 0, 0, 0}, 68, 1,
         padded(ethernet_frame(kBroadcastMac, 0x0806, 42), 60), 0x3},
        {"directed to port 1", directed_to_1, {0x3C, 0, 0, 0x02}, 64, 0, padded(directed_wire, 60), 0x2},
        {"directed by address", directed_by_address, {0x1C, 0, 0, 0}, 64, 0, padded(directed_wire, 60), 0x1},
    };
    for (const auto& c : cases) {
        clear_records();
        sk_buff* skb = skb_of(c.frame);
        // Read before the transmit call, because the buffer belongs to the driver afterwards and
        // may already be freed.
        uint32_t data_bus = hk_virt_to_bus(skb->data);
        ASSERT_EQ(hk_netdev_xmit(eth(0), skb), 0) << c.name;
        hk_settle();
        std::vector<Bytes> bytes;
        auto frames = tx_frames(&bytes);
        ASSERT_EQ(frames.size(), 1u) << c.name;
        const hk_eth_tx_frame& f = frames[0];
        EXPECT_EQ(f.len, c.transfer) << c.name;
        EXPECT_EQ(std::memcmp(&bytes[0][12], c.tag, 4), 0) << c.name;
        // The frame is sent from where the stack put it: no copy.
        EXPECT_EQ(f.start, data_bus - (c.tagged ? 4u : 0u)) << c.name;
        // Bits 0 to 2 give the offset of the first byte within 8 bytes, bits 8 to 10 that of the
        // last byte, and bit 16 is set. A start ending in 4 with 68 bytes has its last byte at
        // offset (4 + 67) & 7 = 7, so the word is 0x10704.
        EXPECT_EQ(f.header, (f.start & 7) | 0x10000u | (((f.start + f.len - 1) & 7) << 8)) << c.name;
        // The four bytes after the frame are zero.
        EXPECT_EQ(Bytes(bytes[0].end() - 4, bytes[0].end()), Bytes(4, 0)) << c.name;
        // Both ports are looked at, so a frame that also leaves by a port outside the mask fails
        // the case.
        for (unsigned port = 0; port < 2; ++port) {
            auto out = wire(port);
            if (c.ports & (1u << port)) {
                ASSERT_EQ(out.size(), 1u) << c.name << " port " << port;
                EXPECT_EQ(out[0], c.on_wire) << c.name << " port " << port;
            } else {
                EXPECT_TRUE(out.empty()) << c.name << " port " << port;
            }
        }
    }
    netport_view v = view();
    EXPECT_EQ(v.tx_packets, sizeof cases / sizeof cases[0]);
    // Each term is the transfer length less the four trailing zeros, so the tag is counted: 68
    // gives 64, and 108 gives 104.
    EXPECT_EQ(v.tx_bytes, 64u + 104 + 68 + 64 + 64 + 60 + 60);
}

// The settle after the first frame puts it in a batch of its own. The three frames queued behind
// it form the next batch, which is written from the start of the ring again, so the first six
// descriptors belong to those three.
TEST_F(TxTest, DescriptorsOfABatch) {
    hk_dmac_hold(kTxChannel, 1);
    queue_frames(1);
    hk_settle();
    queue_frames(3);
    hk_dmac_hold(kTxChannel, 0);
    hk_settle();
    netport_view v = view();
    struct Descriptor {
        uint32_t src, dst, next, ctl_lo, ctl_hi, sstat, dstat;
    };
    for (unsigned i = 0; i < 6; ++i) {
        Descriptor d{};
        uint32_t at = v.tx_ring_bus + i * v.desc_size;
        ASSERT_EQ(hk_bus_read(at, &d, sizeof d), 0);
        bool last = i == 5;
        // The last descriptor alone has bit 0 set (0x18901037) and a next address of 0, which ends
        // the chain.
        EXPECT_EQ(d.ctl_lo, 0x18901036u | (last ? 1u : 0u)) << i;
        EXPECT_EQ(d.next, last ? 0u : at + v.desc_size) << i;
        EXPECT_EQ(d.dst, i % 2 ? kDataFifo : kHeaderPort) << i;
        // Read after the batch has run, when this bit is set in all six descriptors.
        EXPECT_NE(d.ctl_hi & 0x1000u, 0u) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(d.ctl_hi & 0xFFFu, 1u) << i;
        }
    }
    EXPECT_EQ(wire(0).size(), 4u);
}

TEST_F(TxTest, FramesBehindABatchInFlightGoOutInBatchesOf512) {
    hk_dmac_hold(kTxChannel, 1);
    queue_frames(1);
    hk_settle();
    queue_frames(600);
    hk_settle();
    // Nothing is recorded while the channel is held, not even the batch in flight, so the count
    // below covers all three.
    EXPECT_EQ(hk_dmac_batch_count(), 0u);
    hk_dmac_hold(kTxChannel, 0);
    hk_settle();
    uint32_t ring = view().tx_ring_bus;
    unsigned frames[] = {1, 512, 88};
    ASSERT_EQ(hk_dmac_batch_count(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        hk_dmac_batch batch;
        hk_dmac_batch_get(i, &batch);
        EXPECT_EQ(batch.channel, kTxChannel);
        // Every batch starts at the first descriptor, so the ring can be filled again only once
        // the batch before it is over. The 600 waiting frames therefore go out as 512 and then 88.
        EXPECT_EQ(batch.first, ring) << i;
        EXPECT_EQ(batch.frames, frames[i]) << i;
        EXPECT_EQ(batch.descriptors, 2 * frames[i]) << i;
    }
    EXPECT_EQ(wire(0).size(), 601u);
}

TEST_F(TxTest, AFullFifoRefusesAndTheTaskletWakesTheQueue) {
    hk_dmac_hold(kTxChannel, 1);
    queue_frames(1);
    hk_settle();
    // The first frame has left the FIFO for the held channel, so exactly 1024 more fit. The next
    // one is refused, stops the queue and stays with the stack, which sends it after the wake: 1 +
    // 1024 + 1 = 1026 on the wire.
    queue_frames(1024);
    EXPECT_TRUE(log_matching("netport:Ethernet DMA Tx FIFO full").empty());
    EXPECT_EQ(hk_netdev_queue_stopped(eth(0)), 0);
    queue_frames(1);
    EXPECT_EQ(log_matching("netport:Ethernet DMA Tx FIFO full").size(), 1u);
    EXPECT_EQ(hk_netdev_queue_stopped(eth(0)), 1);
    EXPECT_EQ(hk_netdev_queued(eth(0)), 1u);
    hk_dmac_hold(kTxChannel, 0);
    hk_settle();
    EXPECT_EQ(hk_netdev_queue_stopped(eth(0)), 0);
    EXPECT_EQ(hk_netdev_queued(eth(0)), 0u);
    EXPECT_EQ(wire(0).size(), 1026u);
}

// The tasklet runs on when a batch ends while the interface closes: it must start no batch
// over the rings being freed.
TEST_F(TxTest, CloseAsABatchEndsLeavesNothingRunning) {
    // Repeated because the overlap depends on timing. How many frames get out varies for the same
    // reason, so the wire is not checked.
    for (int round = 0; round < 20; ++round) {
        hk_dmac_hold(kTxChannel, 1);
        queue_frames(1);
        hk_settle();
        queue_frames(600);
        // No settle between the release and the close, so that the end of the batch can fall
        // inside the close.
        hk_dmac_hold(kTxChannel, 0);
        ASSERT_EQ(hk_netdev_close(eth(0)), 0);
        hk_settle();
        ASSERT_EQ(hk_netdev_open(eth(0)), 0);
        hk_settle();
    }
}

TEST_F(TxTest, TheWatchdogWakesAStoppedQueue) {
    hk_dmac_hold(kTxChannel, 1);
    queue_frames(1);
    hk_settle();
    queue_frames(1025);
    ASSERT_EQ(hk_netdev_queue_stopped(eth(0)), 1);
    // The channel is still held, so no batch can end and wake the queue; only the watchdog can,
    // once the clock jumps.
    hk_jiffies_warp(501);
    hk_settle();
    EXPECT_EQ(log_matching("NETDEV WATCHDOG: eth0: transmit timed out").size(), 1u);
    // Woken, the queue tried the kept frame again: the FIFO is still full.
    EXPECT_EQ(log_matching("netport:Ethernet DMA Tx FIFO full").size(), 2u);
    hk_dmac_hold(kTxChannel, 0);
    hk_settle();
    EXPECT_EQ(wire(0).size(), 1026u);
}

// An untagged frame needs 4 bytes for the tag and room for a pointer, 12 bytes with 8-byte
// pointers; a directed frame brings its tag and needs only the pointer. One byte less drops the
// frame, yet transmit returns 0, so the stack does not keep it for another try.
TEST_F(TxTest, ShortHeadroomDropsTheFrame) {
    struct {
        Bytes frame;
        size_t need;
    } cases[] = {{ethernet_frame(kPeerMac, 0x0800, 60), 4 + sizeof(void*)},
                 {directed_frame(0x1C, 0x02, 60), sizeof(void*)}};
    for (const auto& c : cases) {
        clear_records();
        ASSERT_EQ(hk_netdev_xmit(eth(0), skb_of(c.frame, c.need - 1)), 0);
        hk_settle();
        EXPECT_EQ(log_matching("Tx function requires " + std::to_string(c.need) +
                               " bytes of headroom in socket buffer")
                      .size(),
                  1u);
        EXPECT_TRUE(tx_frames().empty());
        ASSERT_EQ(hk_netdev_xmit(eth(0), skb_of(c.frame, c.need)), 0);
        hk_settle();
        EXPECT_EQ(tx_frames().size(), 1u);
        wire(0);
        wire(1);
    }
}

// Without tail room the four bytes after the frame are made room for; a failure drops the frame.
TEST_F(TxTest, FramesWithoutTailRoomAreSentWhole) {
    // At 64 bytes the frame needs no padding to 60, so only the four trailing zeros call for tail
    // room.
    Bytes frame = ethernet_frame(kPeerMac, 0x0800, 64);
    ASSERT_EQ(hk_netdev_xmit(eth(0), skb_of(frame, 32, 0)), 0);
    hk_settle();
    std::vector<Bytes> bytes;
    ASSERT_EQ(tx_frames(&bytes).size(), 1u);
    EXPECT_EQ(bytes[0].size(), 64u + 8);
    EXPECT_EQ(Bytes(bytes[0].end() - 4, bytes[0].end()), Bytes(4, 0));
    auto out = wire(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], frame);

    clear_records();
    sk_buff* skb = skb_of(frame, 32, 0);
    // Armed after the buffer is made, so that the allocation that fails is the driver's and not
    // the test's own.
    hk_alloc_fail_nth(1);
    ASSERT_EQ(hk_netdev_xmit(eth(0), skb), 0);
    hk_settle();
    EXPECT_EQ(log_matching("Unable to pad socket buffer to meet minimum length requirements").size(), 1u);
    EXPECT_TRUE(tx_frames().empty());
    EXPECT_TRUE(wire(0).empty());
}

TEST_F(TxTest, CloseReleasesQueuedAndUnfinishedFrames) {
    hk_dmac_hold(kTxChannel, 1);
    queue_frames(1);
    hk_settle();
    queue_frames(10);
    ASSERT_EQ(hk_netdev_close(eth(0)), 0);
    // Compared while the channel is still held: close itself has to free the frame in flight, the
    // ten queued ones and whatever open allocated. Lifting the hold afterwards must not send any
    // of them.
    EXPECT_EQ(hk_alloc_live(), live_before_open_);
    hk_dmac_hold(kTxChannel, 0);
    hk_settle();
    EXPECT_TRUE(wire(0).empty());
}

}  // namespace
}  // namespace netport_test
