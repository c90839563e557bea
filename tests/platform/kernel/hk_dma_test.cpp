// Bus addresses of kernel memory, cache maintenance, the DMA controller model on the Ethernet
// block, and the switch model's frame path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hk_alloc.h"
#include "hk_chipc.h"
#include "hk_dma.h"
#include "hk_dmac.h"
#include "hk_eth.h"
#include "hk_interrupt.h"
#include "hk_switch.h"
#include "support/kernel_host.h"

namespace {

using BusTest = support::KernelHostTest;

TEST_F(BusTest, KernelBlocksHaveBusAddressesOfTheirAlignment) {
    auto* a = static_cast<uint8_t*>(hk_kmalloc(100, 0));
    auto* b = static_cast<uint8_t*>(hk_kmalloc(5000, 0));
    uint32_t bus_a = hk_virt_to_bus(a), bus_b = hk_virt_to_bus(b);
    // The low 12 bits agree, so a block keeps its offset within a 4 KiB page on the bus.
    EXPECT_EQ(bus_a & 0xFFF, reinterpret_cast<uintptr_t>(a) & 0xFFF);
    EXPECT_EQ(bus_b & 0xFFF, reinterpret_cast<uintptr_t>(b) & 0xFFF);
    EXPECT_LT(bus_a, 0x30000000u);
    EXPECT_EQ(hk_virt_to_bus(a + 99), bus_a + 99);
    std::memset(a, 0x5A, 100);
    uint8_t copy[100];
    EXPECT_EQ(hk_bus_read(bus_a, copy, sizeof copy), 0);
    EXPECT_EQ(copy[99], 0x5A);
    EXPECT_EQ(hk_bus_read(bus_a, copy, 101 > sizeof copy ? sizeof copy : 101), 0);
    // One byte more than the block. The limit is the 5000 bytes asked for, whatever the allocator
    // rounds up to, and the read from bus_b + 1 fails because it ends one byte past it.
    std::vector<uint8_t> big(5001);
    EXPECT_EQ(hk_bus_read(bus_b, big.data(), 5001), -1);  // beyond its block
    EXPECT_EQ(hk_bus_read(bus_b + 1, big.data(), 5000), -1);
    EXPECT_EQ(hk_bus_read(bus_b, big.data(), 5000), 0);
    hk_kfree(a);
    EXPECT_EQ(hk_bus_read(bus_a, copy, 1), -1);
    // Stack memory is no kernel block, so it translates to 0 and leaves one fault report.
    int stack_value = 0;
    EXPECT_EQ(hk_virt_to_bus(&stack_value), 0u);
    EXPECT_EQ(support::take_kernel_faults().size(), 1u);
    // Cache maintenance is recorded with the span's bus address.
    EXPECT_EQ(hk_dma_map(b + 8, 64, HK_DMA_TO_DEVICE), bus_b + 8);
    auto ops = support::cache_journal();
    // Exactly one entry: the bus reads and the address lookups above record no cache maintenance.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].bus, bus_b + 8);
    EXPECT_EQ(ops[0].size, 64u);
    EXPECT_EQ(ops[0].direction, HK_DMA_TO_DEVICE);
    hk_kfree(b);
}

// The controller programmed by hand: channel registers, descriptors in coherent memory.
class DmacTest : public support::KernelHostTest {
protected:
    // Eight 32-bit words, read by the controller from memory, so their order and size must not
    // change. Links are bus addresses and 0 ends a chain. ctl_hi takes the block size in and gets
    // HK_DMAC_DONE back.
    struct Descriptor {
        uint32_t src, dst, next, ctl_lo, ctl_hi, sstat, dstat, pad;
    };
    static constexpr uint32_t kCtlTx = 0x18901036, kCtlRx = 0x1A408037;

    void SetUp() override {
        KernelHostTest::SetUp();
        hk_dmac_install();
        hk_eth_install();
        ring_ = static_cast<Descriptor*>(hk_dma_alloc_coherent(8 * sizeof(Descriptor), &ring_bus_, 0));
        write(0x398, 1);
    }
    // The ring goes back while the host is still up, with the size it was allocated with.
    void TearDown() override {
        hk_dma_free_coherent(8 * sizeof(Descriptor), ring_, ring_bus_);
        KernelHostTest::TearDown();
    }
    static void write(uint32_t offset, uint32_t value) { hk_mmio_write(HK_DMAC_BASE + offset, 4, value); }
    // A descriptor takes 32 bytes, so index 1 lies at ring_bus_ + 32.
    uint32_t bus_of(int index) const { return ring_bus_ + index * sizeof(Descriptor); }
    // Channel registers repeat every 0x58 bytes, so those of channel 3 begin at 0x108. The list
    // address has to be in place before the enable write, which starts the transfer. 0x101 << 3 is
    // 0x808: the channel's bit 3 together with its companion, bit 11.
    void start(unsigned channel) {
        write(channel * 0x58 + 0x40 + 4, 0x60);  // status write-back both ways
        write(channel * 0x58 + 0x10, ring_bus_);
        write(0x3A0, 0x101u << channel);
    }

    Descriptor* ring_ = nullptr;
    uint32_t ring_bus_ = 0;
};

TEST_F(DmacTest, ATransmitChainRebuildsTheFrameInTheBlock) {
    uint32_t header[2] = {0, 0};
    auto* frame = static_cast<uint8_t*>(hk_kmalloc(64, 0));
    for (int i = 0; i < 64; ++i) frame[i] = static_cast<uint8_t>(i);
    const int first = 3, len = 50;  // bytes 3..52
    // The last byte is 3 + 50 - 1 = 52, and 52 & 7 = 4 is its place within its eight-byte unit.
    // The word becomes 3 | 0x10000 | 0x400 = 0x10403.
    header[0] = first | 0x10000u | (((first + len - 1) & 7) << 8);
    // The header has to be copied into a kernel block, because the local array on the stack has no
    // bus address.
    auto* header_block = static_cast<uint32_t*>(hk_kmalloc(8, 0));
    std::memcpy(header_block, header, 8);
    uint32_t frame_bus = hk_virt_to_bus(frame);
    ring_[0] = {hk_virt_to_bus(header_block), HK_ETH_BUS + HK_ETH_TX_HEADER, bus_of(1), kCtlTx, 1, 0, 0, 0};
    // Sizes count units of eight bytes: (3 + 50 + 7) / 8 = 7 units, or 56 bytes, enough to reach
    // byte 52 and still inside the 64-byte block.
    ring_[1] = {frame_bus, HK_ETH_BUS + HK_ETH_TX_FIFO, 0, kCtlTx | 1, (first + len + 7) / 8, 0, 0, 0};
    write(0x318, 0x808);  // block interrupt of channel 3 on
    start(3);
    // The channel clears its own enable bit at the end of the chain. No settle is needed, as the
    // transfer is over when the enabling write returns.
    EXPECT_EQ(hk_dmac_peek(0x3A0) & 0x8, 0u);
    EXPECT_NE(ring_[0].ctl_hi & HK_DMAC_DONE, 0u);
    EXPECT_NE(ring_[1].ctl_hi & HK_DMAC_DONE, 0u);
    EXPECT_EQ(hk_dmac_peek(0x2C8) & 0x8, 0x8u);  // block raw
    EXPECT_EQ(hk_dmac_peek(0x2C0) & 0x8, 0x8u);  // transfer raw
    uint8_t bytes[64];
    hk_eth_tx_frame info;
    // Of the 56 bytes moved, the block drops the 3 before the frame and the 3 after it, as the
    // header told it to.
    ASSERT_EQ(hk_eth_tx_get(0, &info, bytes, sizeof bytes), len);
    EXPECT_EQ(info.start, frame_bus + first);
    EXPECT_EQ(std::memcmp(bytes, frame + first, len), 0);
    hk_dmac_batch batch;
    ASSERT_EQ(hk_dmac_batch_get(0, &batch), 0);
    EXPECT_EQ(batch.first, ring_bus_);
    EXPECT_EQ(batch.descriptors, 2u);
    EXPECT_EQ(batch.frames, 1u);
    write(0x340, 0x8);
    // A block beyond its buffer stops the channel with an error.
    ring_[1].ctl_hi = 9;
    // Nine units are 72 bytes, more than the 64-byte frame. Writing both sizes afresh also removes
    // the done flags left by the first run.
    ring_[0].ctl_hi = 1;
    start(3);
    auto faults = support::take_kernel_faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("beyond its block"), std::string::npos) << faults[0];
    EXPECT_EQ(hk_dmac_peek(0x2E0) & 0x8, 0x8u);
    hk_settle();
    hk_kfree(frame);
    hk_kfree(header_block);
}

TEST_F(DmacTest, ReceiveWaitsForADescriptorGivenBack) {
    std::vector<uint8_t*> buffers;
    for (int i = 0; i < 2; ++i) {
        buffers.push_back(static_cast<uint8_t*>(hk_kmalloc(2048, 0)));
        // Each descriptor links to the other, so the ring has no end. What stops the controller is
        // a descriptor still marked done.
        ring_[i] = {HK_ETH_BUS + HK_ETH_RX_FIFO, hk_virt_to_bus(buffers[i]), bus_of(1 - i), kCtlRx, 2048, 0, 0, 0};
    }
    // Tells channel 2 where to fetch the status word that it writes back to sstat, where the test
    // later finds the frame length.
    write(0x2 * 0x58 + 0x30, HK_ETH_BUS + HK_ETH_RX_STATUS);
    start(2);
    // Every frame is filled with its own number, which shows where it landed. Two descriptors take
    // frames 1 and 2; the third has to wait in the block.
    for (uint8_t n = 1; n <= 3; ++n) {
        std::vector<uint8_t> frame(64, n);
        hk_eth_rx_inject(frame.data(), frame.size(), -1);
    }
    EXPECT_EQ(hk_eth_rx_waiting(), 1u);
    EXPECT_EQ(buffers[0][0], 1);
    EXPECT_EQ(buffers[1][0], 2);
    EXPECT_EQ(ring_[0].sstat, HK_ETH_STATUS_LENGTH(64) | 1);
    EXPECT_NE(ring_[1].ctl_hi & HK_DMAC_DONE, 0u);
    // The first descriptor given back: the next register access lets the frame in.
    ring_[0].ctl_hi = 2048;
    write(0x340, 0x4);
    EXPECT_EQ(hk_eth_rx_waiting(), 0u);
    // Frame 3 follows frame 2 in ring order, back into the first buffer, without the channel being
    // started again.
    EXPECT_EQ(buffers[0][0], 3);
    // 0x400 is only the companion bit of channel 2, with the enable bit itself left 0, which
    // switches the channel off. This comes before the buffers it points to are freed.
    write(0x3A0, 0x400);
    for (uint8_t* buffer : buffers) hk_kfree(buffer);
}

// Installs the switch along with the Ethernet block and DMA controller behind it. No channel is
// started here, so a frame that reaches the CPU port stays in the block and can be counted with
// hk_eth_rx_waiting().
class SwitchPathTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        hk_chipc_install();
        hk_switch_install();
        hk_dmac_install();
        hk_eth_install();
    }
};

TEST_F(SwitchPathTest, WireFramesAreFloodedToPluggedPortsAndTheCpu) {
    std::vector<uint8_t> frame(40, 0xEE);  // to a group address
    hk_switch_set_cable(0, 1);
    hk_switch_set_cable(1, 1);
    hk_switch_wire_send(1, frame.data(), frame.size());
    uint8_t out[128];
    // The 40 bytes sent come out as 60, the shortest Ethernet frame without its checksum.
    EXPECT_EQ(hk_switch_wire_take(0, out, sizeof out), 60);  // padded on the wire
    // A frame is not sent back out of the port it came in on.
    EXPECT_EQ(hk_switch_wire_take(1, out, sizeof out), -1);
    EXPECT_EQ(hk_eth_rx_waiting(), 0u);  // the IMP is off
    hk_switch_poke(0x02, 0x00, 0, 0x80);
    hk_switch_wire_send(1, frame.data(), frame.size());
    EXPECT_EQ(hk_eth_rx_waiting(), 1u);
    hk_switch_set_cable(0, 0);
    // Compared with the count before the send, so frames dropped earlier in the test do not
    // matter.
    size_t dropped = hk_switch_dropped();
    hk_switch_wire_send(0, frame.data(), frame.size());
    EXPECT_EQ(hk_switch_dropped(), dropped + 1);
    // Bit 0x100 of this PHY register follows the cable: clear on the unplugged port 0, set on port
    // 1.
    EXPECT_EQ(hk_switch_phy_peek(0, 17) & 0x100, 0);
    EXPECT_EQ(hk_switch_phy_peek(1, 17) & 0x100, 0x100);
}

}  // namespace
