// Open and close of the local interface: DMA channels, rings, the Ethernet block, the IMP port,
// carrier, allocation failures, and what close leaves.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hk_alloc.h"
#include "hk_clock.h"
#include "hk_dma.h"
#include "hk_interrupt.h"
#include "hk_printk.h"
#include "netport_module_fixture.h"

namespace netport_test {
namespace {

using OpenTest = ModuleTest;

// Opens and closes the local interface and compares what the DMA controller, Ethernet block and
// switch models then hold with the driver's own counters from view(). The tests load the module
// themselves, because some must change the cable before it or need a log level. Leaks are found by
// comparing hk_alloc_live() with its value from after the load and before the open, so the
// module's own allocations do not disturb the result.
constexpr int kENOMEM = 12, kEBUSY = 16;
// The offsets up to kCfgHi lie within a channel and go through channel_reg(): channel 2's kCtlLo
// is 2 * 0x58 + 0x18 = 0xC8. The last three belong to the whole controller and are used as they
// are.
constexpr uint32_t kLlp = 0x10, kCtlLo = 0x18, kSstatar = 0x30, kDstatar = 0x38, kCfgLo = 0x40,
                   kCfgHi = 0x44, kMaskBlock = 0x318, kDmaCfg = 0x398, kChEn = 0x3A0;

// Seven words, 28 bytes, as the controller reads them from memory. The distance between two
// descriptors is desc_size from the view, not the size of this structure.
struct Descriptor {
    uint32_t src, dst, next, ctl_lo, ctl_hi, sstat, dstat;
};

// A failed read is recorded as a test failure and the walk goes on with the zeroed descriptor.
Descriptor descriptor_at(uint32_t bus) {
    Descriptor d{};
    EXPECT_EQ(hk_bus_read(bus, &d, sizeof d), 0) << std::hex << bus;
    return d;
}

TEST_F(OpenTest, ProgramsTheChannelsTheBlockAndTheSwitch) {
    ASSERT_EQ(load(), 0);
    open();
    struct {
        uint32_t offset, mask, value;
    } registers[] = {
        {channel_reg(2, kCtlLo), ~0u, 0x1A408036}, {channel_reg(2, kCfgLo), 0xE0, 0xE0},
        {channel_reg(2, kCfgHi), 0x46, 0x46},      {channel_reg(2, kSstatar), ~0u, 0x30480010},
        {channel_reg(2, kDstatar), ~0u, 0},        {channel_reg(3, kCtlLo), ~0u, 0x18901036},
        {channel_reg(3, kCfgLo), 0xE0, 0xE0},      {channel_reg(3, kCfgHi), 0x826, 0x826},
        {channel_reg(3, kSstatar), ~0u, 0},        {channel_reg(3, kDstatar), ~0u, 0x30490010},
        {kDmaCfg, 1, 1},                           {kChEn, 0xC, 0x4},
        {kMaskBlock, 0xC, 0x4},
    };
    // The mask picks the bits under test; the others may hold anything. In kChEn and kMaskBlock
    // the mask 0xC covers channels 2 and 3, and 0x4 means that open starts channel 2, the
    // receiver, while channel 3 stays off.
    for (const auto& r : registers)
        EXPECT_EQ(hk_dmac_peek(r.offset) & r.mask, r.value) << std::hex << r.offset;
    EXPECT_EQ(hk_eth_peek(HK_ETH_RX_CONTROL), 0x90040010u);
    EXPECT_EQ(hk_eth_peek(HK_ETH_TX_CONTROL), 0x90000013u);
    EXPECT_EQ(hk_switch_peek(0x34, 0x06, 0) & 1, 1u);
    int imp = 0, tx = 0, rx = 0;
    ethHw_impEnableGet(&imp);
    ethHw_macEnableGet(ETHHW_PORT_IMP, &tx, &rx);
    EXPECT_EQ(imp, 1);
    EXPECT_EQ(tx, 1);
    EXPECT_EQ(rx, 1);
    EXPECT_EQ(hk_netdev_carrier_ok(eth(0)), 1);
    EXPECT_EQ(hk_netdev_queue_stopped(eth(0)), 0);
    netport_view v = view();
    EXPECT_EQ(v.nr_start, 1u);
    EXPECT_EQ(v.pad_allocated, 1);
    EXPECT_EQ(v.tx_free, 1024);
    EXPECT_EQ(v.rx_ring_bytes, 64 * v.desc_size);
    EXPECT_EQ(v.tx_ring_bytes, 1024 * v.desc_size);
    hk_netdev_close(eth(0));
}

TEST_F(OpenTest, ReceiveRingIsCircularWithABufferPerDescriptor) {
    ASSERT_EQ(load(), 0);
    open();
    // The walk expects the channel to point at the lowest descriptor: from any other one the wrap
    // would come before i reaches 63.
    uint32_t ring = hk_dmac_peek(channel_reg(2, kLlp));
    uint32_t stride = view().desc_size;
    std::set<uint32_t> buffers;
    uint32_t bus = ring;
    for (int i = 0; i < 64; ++i) {
        Descriptor d = descriptor_at(bus);
        EXPECT_EQ(d.src, 0x30488000u) << i;
        // Same as the channel's control register after open, 0x1A408036, but with bit 0 set.
        EXPECT_EQ(d.ctl_lo, 0x1A408037u) << i;
        EXPECT_EQ(d.ctl_hi, 2048u) << i;
        EXPECT_EQ(d.sstat, 0u) << i;
        EXPECT_EQ(d.dst % 8, 0u) << i;
        uint8_t probe[2048];
        // Reading all 2048 bytes shows that the mapping covers the full length given in ctl_hi.
        EXPECT_EQ(hk_bus_read(d.dst, probe, sizeof probe), 0) << "buffer of descriptor " << i;
        buffers.insert(d.dst);
        // Neighbours lie one stride apart, and the last descriptor leads back to the first, which
        // closes the ring.
        EXPECT_EQ(d.next, i == 63 ? ring : bus + stride) << i;
        bus = d.next;
    }
    // The set drops duplicates, so 64 entries mean that no two descriptors share a buffer.
    EXPECT_EQ(buffers.size(), 64u);
    hk_netdev_close(eth(0));
}

TEST_F(OpenTest, CarrierFollowsTheMonitoredPhyAtOpen) {
    hk_switch_set_cable(1, 0);
    ASSERT_EQ(load(), 0);
    open();
    EXPECT_EQ(hk_netdev_carrier_ok(eth(0)), 0);
    hk_netdev_close(eth(0));
}

TEST_F(OpenTest, OnlyTheLocalInterfaceOpens) {
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(hk_netdev_open(eth(1)), -kEBUSY);
    EXPECT_EQ(eth(1)->flags & IFF_UP, 0u);
    open();
    // Refused in the same way with eth0 up, so the result does not depend on the state of the
    // local interface.
    EXPECT_EQ(hk_netdev_open(eth(1)), -kEBUSY);
    hk_netdev_close(eth(0));
}

// Every allocation of the open in turn fails: -12, its message, and nothing left.
TEST_F(OpenTest, EachAllocationFailureLeavesNothing) {
    ASSERT_EQ(load(), 0);
    const std::set<std::string> dma_messages = {
        "Failed to alloc Rx DMA descriptor memory", "Failed to allocate Rx DMA buffer",
        "Failed to alloc Tx config buffer memory", "Failed to alloc Tx DMA descriptor memory"};
    const std::set<std::string> other_messages = {"Failed to create Tx FIFO",
                                                  "Failed to alloc Tx pad buffer memory"};
    std::set<std::string> seen;
    long live = hk_alloc_live();
    int rc = -kENOMEM;
    long n = 1;
    // Round n makes the n-th allocation of the open fail. The loop ends at the first n that the
    // open does not reach, so n - 1 is then the number of its allocations.
    for (; rc == -kENOMEM; ++n) {
        hk_printk_clear();
        hk_alloc_fail_nth(n);
        rc = hk_netdev_open(eth(0));
        if (rc == 0) break;
        ASSERT_EQ(rc, -kENOMEM) << n;
        EXPECT_EQ(hk_alloc_live(), live) << n;
        EXPECT_EQ(eth(0)->flags & IFF_UP, 0u);
        std::string message;
        bool dma_start = false;
        for (const auto& line : support::printk_lines()) {
            for (const auto& m : dma_messages)
                if (line.text.find("-ERR-" + m) != std::string::npos) message = m;
            for (const auto& m : other_messages)
                if (line.text.find("-ERR-" + m) != std::string::npos) message = m;
            // This second line must come with the four DMA messages and with no other failure.
            // With no message found, count() gives 0 and the line must be missing too.
            dma_start |= line.text.find("-ERR-Failed to start DMA block") != std::string::npos;
        }
        if (!message.empty()) seen.insert(message);
        // The work queues' failures have no message of their own.
        EXPECT_EQ(dma_start, dma_messages.count(message) == 1) << n << " " << message;
    }
    // The last n was not reached and is still armed; 0 withdraws it before it can hit a later
    // allocation.
    hk_alloc_fail_nth(0);
    EXPECT_EQ(rc, 0);
    EXPECT_GT(n, 64 * 2 + 6);  // every receive buffer is two allocations
    EXPECT_EQ(seen.size(), dma_messages.size() + other_messages.size());
    // The failed opens are not counted as starts.
    EXPECT_EQ(view().nr_start, 1u);
    hk_settle();
    hk_netdev_close(eth(0));
    EXPECT_EQ(hk_alloc_live(), live);
}

TEST_F(OpenTest, CloseStopsAndReleasesEverything) {
    ASSERT_EQ(load("use_debug=2"), 0);
    long live = hk_alloc_live();
    open();
    ASSERT_EQ(hk_netdev_close(eth(0)), 0);
    EXPECT_EQ(hk_dmac_peek(kChEn) & 0xC, 0u);
    EXPECT_EQ(hk_dmac_peek(kMaskBlock) & 0xC, 0u);
    // Set to 1, so that a getter which stores nothing cannot pass for a port switched off.
    int imp = 1, tx = 1, rx = 1;
    ethHw_impEnableGet(&imp);
    ethHw_macEnableGet(ETHHW_PORT_IMP, &tx, &rx);
    EXPECT_EQ(imp, 0);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(view().nr_stop, 1u);
    EXPECT_EQ(hk_alloc_live(), live);
    // The status work is gone with its queue: a second's warp runs nothing.
    hk_printk_clear();
    // Gives a status work that is still running a change to log; without it the silence below
    // would prove nothing. The load with use_debug=2 is needed for the same reason.
    hk_switch_set_speed(1, 0);
    hk_jiffies_warp(200);
    hk_settle();
    EXPECT_TRUE(log_matching("Changing internal port").empty());
    // Open again works as the first time.
    open();
    // The counters live as long as the interface, not the open, so the second start gives 2.
    EXPECT_EQ(view().nr_start, 2u);
    hk_netdev_close(eth(0));
}

}  // namespace
}  // namespace netport_test
