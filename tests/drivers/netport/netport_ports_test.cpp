// Port control, IMP control and port status.
#include <gtest/gtest.h>

#include "netport_fixture.h"

namespace netport_test {
namespace {

// Brings the switch up for every test, then checks port functions in both directions: call an
// ethHw function and look at the register bits, or plant a register, link or speed value through
// the hk_switch helpers and look at what the function reports. Per-port control fields are read on
// page 0x00 and status fields on page 0x01. Reading the link change register clears it, so the
// order of calls in that test is part of what it checks.
class PortsTest : public SwitchTest {
protected:
    void SetUp() override {
        SwitchTest::SetUp();
        bring_up();
    }
};

TEST_F(PortsTest, SpanningTreeStates) {
    uint32_t before = reg(0x00, 0);
    // State 6 is refused with -4, and the comparison with the saved value proves that nothing was
    // written on the way.
    EXPECT_EQ(ethHw_stpStateSet(0, 6), -4);
    EXPECT_EQ(reg(0x00, 0), before);

    int state = 0;
    // 0x103 has bits set on both sides of the state field, so a write that spilled over would
    // show: 0x103 | 5 << 5 is 0x1A3.
    hk_switch_poke(0x00, 0, 0, 0x103);
    EXPECT_EQ(ethHw_stpStateSet(0, 5), 0);
    EXPECT_EQ(reg(0x00, 0), 0x1A3u);  // bits 7..5 = 5, the others kept
    EXPECT_EQ(ethHw_stpStateGet(0, &state), 0);
    EXPECT_EQ(state, 5);

    // The group form stores state + 1 and reads back the state, ignoring the bits above.
    EXPECT_EQ(ethHw_stgStpSet(7, 1, 5), 0);
    EXPECT_EQ((reg(0x00, 1) >> 5) & 7, 6u);
    // Bits 8 and 9 lie just above the three-bit field; without masking in the getter they would be
    // taken for part of the state.
    hk_switch_poke(0x00, 1, 0, reg(0x00, 1) | 0x300);
    EXPECT_EQ(ethHw_stgStpGet(7, 1, &state), 0);
    EXPECT_EQ(state, 5);
}

TEST_F(PortsTest, MacEnableBits) {
    int tx = -1, rx = -1;
    EXPECT_EQ(ethHw_macEnableSet(8, 0, 0), 0);
    // The two bits are disables, so switching both directions off sets both of them; transmit is
    // bit 1.
    EXPECT_EQ(reg(0x00, 8) & 3, 3u);
    EXPECT_EQ(ethHw_macEnableGet(8, &tx, &rx), 0);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ethHw_macEnableSet(8, 1, 0), 0);
    EXPECT_EQ(reg(0x00, 8) & 3, 1u);  // bit 0: receive disabled
    EXPECT_EQ(ethHw_macEnableGet(8, &tx, &rx), 0);
    EXPECT_EQ(tx, 1);
    EXPECT_EQ(rx, 0);
}

TEST_F(PortsTest, SpeedAndDuplexPerPort) {
    // Codes 2 and 3 both have to read as 1000, so the code cannot be recovered from the speed.
    struct {
        unsigned port;
        unsigned code;
        int speed;
    } cases[] = {{0, 0, 10}, {0, 1, 100}, {1, 2, 1000}, {1, 3, 1000}, {8, 2, 1000}, {8, 1, 100}};
    for (const auto& c : cases) {
        hk_switch_set_speed(c.port, c.code);
        EXPECT_EQ(ethHw_portSpeed(static_cast<int>(c.port)), c.speed) << c.port << " " << c.code;
    }
    hk_switch_set_speed(8, 2);
    EXPECT_EQ((reg(0x01, 0x04) >> 16) & 3, 2u);  // the IMP's field is bits 17..16

    hk_switch_set_duplex(1, 1);
    EXPECT_EQ(ethHw_DuplexGet(1), 1);
    EXPECT_EQ(ethHw_DuplexGet(0), 0);
}

TEST_F(PortsTest, LinkChangeStaysLatchedForTheOtherPort) {
    hk_switch_set_link(1, 1);
    EXPECT_EQ(ethHw_portLinkStatus(1), 1);
    EXPECT_EQ(ethHw_portLinkStatusChange(1), 1);
    hk_switch_set_link(0, 1);
    EXPECT_EQ(ethHw_portLinkStatusChange(1), 0);  // reads (and clears) port 0's change
    EXPECT_EQ(reg(0x01, 0x02), 0u);
    // The register was already emptied by the read made for port 1, so this 1 has to come from a
    // copy kept for port 0. Reporting it uses it up, hence the 0 on the next call.
    EXPECT_EQ(ethHw_portLinkStatusChange(0), 1);
    EXPECT_EQ(ethHw_portLinkStatusChange(0), 0);
    hk_switch_set_link(1, 0);
    EXPECT_EQ(ethHw_portLinkStatus(1), 0);
    EXPECT_EQ(ethHw_portLinkStatusChange(1), 1);
}

TEST_F(PortsTest, ImpSpeedCodes) {
    // The high byte 0xAB is planted to show that setting the speeds rewrites the low byte alone.
    hk_switch_chip_poke(0x90, 0xAB00);
    EXPECT_EQ(ethHw_impSpeedSet(100, 1000), 0);
    EXPECT_EQ(hk_switch_chip_peek(0x90), 0xAB41u);
    int a = 0, b = 0;
    EXPECT_EQ(ethHw_impSpeedGet(&a, &b), 0);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 1000);

    // The set accepts 20 without an error, but that side then reads back as -1 while the other
    // still gives 10.
    EXPECT_EQ(ethHw_impSpeedSet(10, 20), 0);
    EXPECT_EQ(hk_switch_chip_peek(0x90) & 0xFF, 0x02u);
    EXPECT_EQ(ethHw_impSpeedGet(&a, &b), 0);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, -1);
    hk_switch_chip_poke(0x90, 0x33);
    EXPECT_EQ(ethHw_impSpeedGet(&a, &b), 0);
    EXPECT_EQ(a, -1);
}

TEST_F(PortsTest, ImpEnable) {
    int on = -1;
    EXPECT_EQ(ethHw_impEnableSet(1), 0);
    // On and off are values of a two-bit field in bits 7..6: 2 for on, 0 for off.
    EXPECT_EQ((reg(0x02, 0x00) >> 6) & 3, 2u);
    EXPECT_EQ(ethHw_impEnableGet(&on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(ethHw_impEnableSet(0), 0);
    EXPECT_EQ((reg(0x02, 0x00) >> 6) & 3, 0u);
    EXPECT_EQ(ethHw_impEnableGet(&on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(ethHw_portSpeedSet(), 0);
    EXPECT_EQ(ethHw_Exit(), 0);
}

}  // namespace
}  // namespace netport_test
