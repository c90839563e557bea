// Receive: frames from the wire through the switch and the ring to the stack, runts and lengths
// no buffer holds, buffer shortage, the NAPI budget, a controller ahead of the driver, handlers
// called for another device; and the frame dumps of both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hk_alloc.h"
#include "hk_dma.h"
#include "hk_interrupt.h"
#include "hk_printk.h"
#include "netport_module_fixture.h"

namespace netport_test {
namespace {

constexpr uint32_t kMaskBlockAddr = HK_DMAC_BASE + 0x318, kUnmaskRx = 0x404;

class RxTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(load(), 0);
        open();
    }
    void TearDown() override {
        if (eth(0)) hk_netdev_close(eth(0));
        ModuleTest::TearDown();
    }

    // A frame from the network side to the board, numbered in its payload.
    static Bytes incoming(size_t length, uint8_t number = 0) {
        Bytes frame(kBoardMac, kBoardMac + 6);
        frame.insert(frame.end(), kPeerMac, kPeerMac + 6);
        frame.push_back(0x08);
        frame.push_back(0x00);
        frame.push_back(number);
        for (size_t i = 0; frame.size() < length; ++i) frame.push_back(static_cast<uint8_t>(i));
        frame.resize(length);
        return frame;
    }

    static void receive(const Bytes& frame) {
        hk_switch_wire_send(ETHHW_PORT_NET, frame.data(), frame.size());
        hk_settle();
    }
};

TEST_F(RxTest, FramesReachTheStackWithoutTagAndCheckSequence) {
    Bytes frame = incoming(60);
    receive(frame);
    auto frames = support::received_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, frame);
    EXPECT_STREQ(frames[0].info.dev, "eth0");
    EXPECT_EQ(frames[0].info.protocol, 0x0800);
    EXPECT_EQ(frames[0].info.pkt_type, HK_PACKET_HOST);
    EXPECT_EQ(frames[0].info.ip_summed, HK_CHECKSUM_NONE);
    Bytes big = incoming(1514, 1);
    receive(big);
    frames = support::received_frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].bytes, big);
    netport_view v = view();
    EXPECT_EQ(v.rx_packets, 2u);
    EXPECT_EQ(v.rx_bytes, 60u + 1514);
    EXPECT_EQ(v.rx_index, 2);
}

// A runt, and status lengths that no buffer holds or that leave no frame: dropped and counted,
// with the warning whatever the level; the next frame is taken as usual.
TEST_F(RxTest, BadLengthsAreDroppedAndCounted) {
    Bytes tagged(68, 0);  // as the switch hands it over: a 60-byte frame, tag and check sequence
    Bytes good = incoming(60);
    std::copy(good.begin(), good.begin() + 12, tagged.begin());
    std::copy(good.begin() + 12, good.end(), tagged.begin() + 16);
    struct {
        const char* name;
        Bytes bytes;
        long status_length;
    } cases[] = {
        {"runt of 67", Bytes(tagged.begin(), tagged.end() - 1), -1},
        {"status beyond the buffer", tagged, 4000},
        {"status of 2049", tagged, 2049},
        {"status below the tag and check", tagged, 7},
        {"status of 0", tagged, 0},
    };
    unsigned long dropped = 0;
    for (const auto& c : cases) {
        hk_printk_clear();
        hk_eth_rx_inject(c.bytes.data(), c.bytes.size(), c.status_length);
        hk_settle();
        EXPECT_EQ(support::received_frames().size(), 0u) << c.name;
        EXPECT_EQ(view().rx_dropped, ++dropped) << c.name;
        EXPECT_EQ(log_matching("-WARN-Invalid frame size received").size(), 1u) << c.name;
    }
    hk_eth_rx_inject(tagged.data(), tagged.size(), -1);
    hk_settle();
    auto frames = support::received_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, good);
    // From the wire: 59 bytes arrive as 67.
    receive(incoming(59));
    EXPECT_EQ(support::received_frames().size(), 1u);
    EXPECT_EQ(view().rx_dropped, dropped + 1);
}

TEST_F(RxTest, ABufferShortageKeepsTheFrameForTheNextPoll) {
    hk_alloc_fail_nth(1);
    receive(incoming(60, 1));
    EXPECT_EQ(support::received_frames().size(), 0u);
    EXPECT_EQ(view().rx_overmem, 1u);
    EXPECT_EQ(log_matching("-ERR-Failed to allocate Rx DMA buffer").size(), 1u);
    receive(incoming(60, 2));
    auto frames = support::received_frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes[14], 1);
    EXPECT_EQ(frames[1].bytes[14], 2);
}

// With the ring full, a poll that uses its budget does not complete and leaves the interrupt
// masked; the stack polls again.
TEST_F(RxTest, ABudgetUsedUpKeepsPolling) {
    {
        support::IrqsMasked masked;
        for (int i = 0; i < 70; ++i) {
            Bytes frame = incoming(60, static_cast<uint8_t>(i));
            hk_switch_wire_send(ETHHW_PORT_NET, frame.data(), frame.size());
        }
    }
    hk_settle();
    auto frames = support::received_frames();
    ASSERT_EQ(frames.size(), 70u);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(frames[i].bytes[14], i);
    auto polls = support::napi_polls();
    ASSERT_GE(polls.size(), 2u);
    EXPECT_EQ(polls[0].budget, 64);
    EXPECT_EQ(polls[0].work, 64);
    EXPECT_EQ(polls[0].completed, 0);
    auto journal = support::mmio_journal();
    for (size_t i = polls[0].mmio_before; i < polls[0].mmio_after; ++i)
        EXPECT_FALSE(journal[i].op == 'W' && journal[i].addr == kMaskBlockAddr &&
                     journal[i].value == kUnmaskRx)
            << "unmasked during the poll that used its budget";
    EXPECT_EQ(polls.back().completed, 1);
    int work = 0;
    for (const auto& poll : polls) work += poll.work;
    EXPECT_EQ(work, 70);
}

TEST_F(RxTest, ADoneDescriptorAheadOfTheIndexIsFound) {
    hk_dmac_skip(2, 5);
    receive(incoming(60, 1));
    receive(incoming(60, 2));
    auto frames = support::received_frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes[14], 1);
    EXPECT_EQ(frames[1].bytes[14], 2);
    EXPECT_EQ(view().rx_index, 7);
}

TEST_F(RxTest, HandlersCalledForAnotherDeviceOnlyLog) {
    hk_dma_call_handler(24, 25, HK_DMA_REASON_BLOCK);
    hk_dma_call_handler(25, 24, HK_DMA_REASON_BLOCK);
    EXPECT_EQ(log_matching("-ERR-Invalid device.  Received 25, expected 24.").size(), 1u);
    EXPECT_EQ(log_matching("-ERR-Invalid device.  Received 24, expected 25.").size(), 1u);
    receive(incoming(60));
    EXPECT_EQ(support::received_frames().size(), 1u);
}

TEST_F(RxTest, FramesAreDumpedAboveLevel3) {
    for (int level : {3, 4}) {
        hk_netdev_close(eth(0));
        unload();
        std::string args = "use_debug=" + std::to_string(level);
        ASSERT_EQ(load(args.c_str()), 0);
        open();
        send(ethernet_frame(kPeerMac, 0x0800, 42));
        receive(incoming(60));
        size_t expected = level > 3 ? 1 : 0;
        for (const char* head : {"Tx: len=60, bufp=0x", "Tx Raw: len=68, bufp=0x",
                                 "Rx Raw: len=68, bufp=0x", "Rx: len=60, bufp=0x"})
            EXPECT_EQ(log_matching(head).size(), expected) << head << " at " << level;
        if (level > 3) {
            // The line after "Tx Raw": the first 24 and the last 8 bytes, the tag in place.
            auto lines = support::printk_lines();
            for (size_t i = 0; i + 1 < lines.size(); ++i) {
                if (lines[i].text.rfind("Tx Raw:", 0) != 0) continue;
                EXPECT_EQ(lines[i + 1].text.substr(0, 48),
                          "00 11 22 33 44 55 02 00 00 1a 2b 3c 1c 00 00 00 ");
            }
        }
        wire(0);
    }
}

}  // namespace
}  // namespace netport_test
