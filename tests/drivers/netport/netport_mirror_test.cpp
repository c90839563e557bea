// Port mirroring: span to PC, promiscuous mode, filters, dividers and addresses.
#include <gtest/gtest.h>

#include <cstring>

#include "netport_fixture.h"

namespace netport_test {
namespace {

// Checks how span to PC and promiscuous mode share one mirroring unit. Both set the single capture
// port, and switching either off decides from that port whether mirroring itself stops, so the
// order of calls changes the outcome. Small getters read mode, capture port and mirrored
// directions back through the driver, while the last test checks filters, dividers and addresses
// in the registers.
class MirrorTest : public SwitchTest {
protected:
    void SetUp() override {
        SwitchTest::SetUp();
        bring_up();
    }
    static int mode() {
        int on = -1;
        ethHw_MirrorModeGet(&on);
        return on;
    }
    static int capture() {
        int port = -1;
        ethHw_MirrorToGet(&port);
        return port;
    }
    // Ingress and egress mirroring of a port: 2 bits.
    static int mirrored(int port) {
        int in = -1, out = -1;
        ethHw_MirrorIngressGet(port, &in);
        ethHw_MirrorEgressGet(port, &out);
        // Both directions give 3 and neither gives 0.
        return in * 2 + out;
    }
};

TEST_F(MirrorTest, PromiscuousOffWhileSpanToPcIsOn) {
    // Promiscuous mode copies port 1, in both directions, to port 8.
    EXPECT_EQ(ethHw_PromiscMode(1), 0);
    EXPECT_EQ(capture(), 8);
    EXPECT_EQ(mirrored(1), 3);
    EXPECT_EQ(mode(), 1);

    EXPECT_EQ(bcm111xx_if_set_span2pc(1), 0);
    EXPECT_EQ(capture(), 0);  // span to PC takes the capture port
    EXPECT_EQ(mirrored(8), 3);

    EXPECT_EQ(ethHw_PromiscMode(0), 0);
    EXPECT_EQ(mirrored(1), 0);
    EXPECT_EQ(mode(), 1);  // capture port 0: mirroring stays on

    EXPECT_EQ(ethHw_SpantoPCSet(0), 0);
    EXPECT_EQ(mirrored(8), 0);
    EXPECT_EQ(mode(), 0);
}

TEST_F(MirrorTest, PromiscuousAfterSpanToPcEndsMirroring) {
    ethHw_SpantoPCSet(1);
    ethHw_PromiscMode(1);
    EXPECT_EQ(capture(), 8);
    ethHw_PromiscMode(0);
    EXPECT_EQ(mode(), 0);  // the capture port is 8, not 0
    EXPECT_EQ(mirrored(8), 3);
    // Moves the capture port to 8 again, so switching span to PC off finds a port that is not its
    // own and leaves mirroring on.
    ethHw_PromiscMode(1);
    ethHw_SpantoPCSet(0);
    EXPECT_EQ(mode(), 1);  // the capture port is 8
}

TEST_F(MirrorTest, FiltersDividersAndAddresses) {
    int value = -1, on = -1;
    EXPECT_EQ(ethHw_MirrorFilterSet(0, 3), -4);
    EXPECT_EQ(ethHw_MirrorFilterSet(1, 2), 0);
    // Direction 1 has its filter in the top two bits of its own register; direction 0 still reads
    // 0 below.
    EXPECT_EQ((reg(0x02, 0x1C) >> 14) & 3, 2u);
    EXPECT_EQ(ethHw_MirrorFilterGet(1, &value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(ethHw_MirrorFilterGet(0, &value), 0);
    EXPECT_EQ(value, 0);

    EXPECT_EQ(ethHw_MirrorDivSet(0, 1, 7), 0);
    // Bit 13 switches the divider on, and the divider value has its own register.
    EXPECT_EQ(reg(0x02, 0x12) & (1u << 13), 1u << 13);
    EXPECT_EQ(reg(0x02, 0x14), 7u);
    EXPECT_EQ(ethHw_MirrorDivSet(0, 0, 9), 0);
    EXPECT_EQ(reg(0x02, 0x14), 7u);  // switched off: the divider stays
    // Reset to -1 to show that the getter leaves the value alone while the divider is off.
    value = -1;
    EXPECT_EQ(ethHw_MirrorDivGet(0, &on, &value), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(value, -1);
    ethHw_MirrorDivSet(1, 1, 12);
    EXPECT_EQ(ethHw_MirrorDivGet(1, &on, &value), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(value, 12);

    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint8_t back[6] = {};
    EXPECT_EQ(ethHw_MirrorMacSet(1, mac), 0);
    // The last four address bytes form the low word, the first two the high word.
    EXPECT_EQ(reg(0x02, 0x20, 0), 0x22334455u);
    EXPECT_EQ(reg(0x02, 0x20, 1), 0x0211u);
    EXPECT_EQ(ethHw_MirrorMacGet(1, back), 0);
    EXPECT_EQ(std::memcmp(back, mac, 6), 0);

    EXPECT_EQ(ethHw_MirrorModeSet(1), 0);
    EXPECT_EQ(reg(0x02, 0x10) & 0x8000, 0x8000u);
    // Starts from a filter, a divider and mirroring that are all switched on, so the zeros below
    // come from the init.
    EXPECT_EQ(ethHw_MirrorInit(), 0);
    EXPECT_EQ(ethHw_MirrorFilterGet(1, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ethHw_MirrorDivGet(1, &on, &value), 0);
    EXPECT_EQ(on, 0);
}

}  // namespace
}  // namespace netport_test
