// The private command request: the block to and from user space, the caller's privilege, and
// each command through the interface layer to the switch and PHY registers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hk_user.h"
#include "netport_cmd.h"
#include "netport_module_fixture.h"

namespace netport_test {
namespace {

// kFail is what a refused command leaves in the block's value word, while the ioctl itself still
// returns 0; kEPERM is positive and negated where it is compared.
constexpr int kEPERM = 1, kFail = -14;
const uint8_t kGroup03[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};

netport_cmd_t block(int32_t cmd, int32_t port = 0, int32_t value = 0) {
    netport_cmd_t b{};
    b.cmd = cmd;
    b.port = port;
    b.value = value;
    return b;
}

// The request holds the caller's pointer, not a copy, so the block must outlive the ioctl and is
// where the answer appears.
ifreq request_for(netport_cmd_t* b) {
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "eth0");
    ifr.ifr_data = b;
    return ifr;
}

// The log is cleared after loading, so trace counts in the tests start from zero.
class CmdTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(load("use_debug=2"), 0);
        clear_records();
    }
    // The request through the core's ioctl entry; the block as it came back.
    static netport_cmd_t run(netport_cmd_t b) {
        // The block is a by-value parameter, so the caller's own block keeps its input and can be
        // sent again; the answer is in the returned copy.
        ifreq ifr = request_for(&b);
        EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE, &ifr), 0);
        return b;
    }
    static int32_t result(netport_cmd_t b) { return run(b).value; }
};

TEST_F(CmdTest, TheBlockIsNineLittleEndianWords) {
    static_assert(sizeof(netport_cmd_t) == 36, "nine 32-bit words");
    // The first twelve bytes give command 25, port 7 and a word of -1; the remaining 24 bytes are
    // zero. The port must come back as it was sent.
    const uint8_t bytes[36] = {25, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    netport_cmd_t b;
    std::memcpy(&b, bytes, sizeof b);
    netport_cmd_t out = run(b);
    EXPECT_EQ(out.value, 12239);  // whatever the other words hold
    EXPECT_EQ(out.port, 7);
}

TEST_F(CmdTest, BlocksThatCannotBeReadOrDoNotNameACommand) {
    netport_cmd_t b = block(25, 0, 77);
    ifreq ifr = request_for(&b);
    // Making one member unreadable is enough to fail the whole request: nothing is written back,
    // so value keeps its 77.
    hk_user_block(&b.vlanMode, sizeof b.vlanMode);
    EXPECT_EQ(netport_cmd_process(&ifr), kFail);
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE, &ifr), 0);  // the outcome is in the block only
    EXPECT_EQ(b.value, 77);
    hk_user_unblock_all();
    // An unknown command number differs from a known command that fails: the error is returned by
    // netport_cmd_process, but the block is not written, so 55 and 9 survive.
    for (int32_t cmd : {27, -1, 1000}) {
        netport_cmd_t unknown = block(cmd, 1, 55);
        unknown.vlanId = 9;
        ifreq unknown_request = request_for(&unknown);
        EXPECT_EQ(netport_cmd_process(&unknown_request), kFail) << cmd;
        EXPECT_EQ(unknown.value, 55) << cmd;
        EXPECT_EQ(unknown.vlanId, 9);
    }
    // A known command does write its outcome back: the 5 sent in is replaced by 0.
    netport_cmd_t fine = block(8, 0, 5);
    ifreq fine_request = request_for(&fine);
    EXPECT_EQ(netport_cmd_process(&fine_request), 0);
    EXPECT_EQ(fine.value, 0);
}

TEST_F(CmdTest, OnlyTheAdministratorRunsCommands) {
    // Missing privilege is reported by the ioctl's own return value, not in the block. The value
    // stays 1 and mirroring stays off, so the command did not run.
    hk_set_capable(HK_CAP_NET_ADMIN, 0);
    netport_cmd_t b = block(26, 0, 1);
    ifreq ifr = request_for(&b);
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE, &ifr), -kEPERM);
    EXPECT_EQ(b.value, 1);
    // Starts at -1 so that the expected 0 can come from the getter alone.
    int on = -1;
    ethHw_MirrorModeGet(&on);
    EXPECT_EQ(on, 0);
    hk_set_capable(HK_CAP_NET_ADMIN, 1);
    // The same block now succeeds, so the capability was the sole reason for the refusal above.
    EXPECT_EQ(result(b), 0);
    ethHw_MirrorModeGet(&on);
    EXPECT_EQ(on, 1);
}

TEST_F(CmdTest, QosStormProtectionAndFlowControl) {
    // The rows run in order on one loaded module and depend on each other: "get bsp" expects the 3
    // stored by "set bsp", while the other port still reads 0. Flow control is shared: it is set
    // through port 0 and read back as 2 through port 1.
    struct {
        const char* name;
        netport_cmd_t in;
        int32_t result;
    } cases[] = {
        {"set bsp", [] { auto b = block(1, 0, 3); b.speed = 100; return b; }(), 0},
        {"get bsp", block(0, 0), 3},
        {"get bsp pc", block(0, 1), 0},
        {"bsp level 6", [] { auto b = block(1, 0, 6); b.speed = 100; return b; }(), kFail},
        {"bsp level -1", [] { auto b = block(1, 0, -1); b.speed = 100; return b; }(), kFail},
        {"bsp speed 20", [] { auto b = block(1, 0, 1); b.speed = 20; return b; }(), kFail},
        {"get bsp port 2", block(0, 2), kFail},
        {"set flow", block(3, 0, 2), 0},
        {"get flow", block(2, 1), 2},
        {"flow mode 4", block(3, 0, 4), kFail},
        {"flow mode -1", block(3, 0, -1), kFail},
        {"get flow port -1", block(2, -1), kFail},
        {"set qos", block(5, 1, 2), 0},
        {"get qos", block(4, 1), 2},
        {"qos mode 4", block(5, 0, 4), kFail},
        {"qos port -1", block(5, -1, 1), kFail},
        {"get qos port 2", block(4, 2), kFail},
    };
    for (const auto& c : cases) EXPECT_EQ(result(c.in), c.result) << c.name;
    // The refused flow modes 4 and -1 came after the accepted 2, which must still be in force.
    EXPECT_EQ(bcm111xx_if_get_flowctrl(0), 2);
}

TEST_F(CmdTest, CommandsWithoutAnAction) {
    struct {
        int32_t cmd;
        int32_t result;
        // Lines logged with the "do not support" text. Failing does not imply a trace: commands 6,
        // 7 and 15 fail silently, and command 9 logs two lines.
        size_t traces;
    } cases[] = {{6, kFail, 0}, {7, kFail, 0}, {15, kFail, 0}, {8, 0, 0},
                 {9, kFail, 2}, {23, kFail, 1}, {24, kFail, 1}, {25, 12239, 0}};
    for (const auto& c : cases) {
        clear_records();
        EXPECT_EQ(result(block(c.cmd, 0, 1)), c.result) << c.cmd;
        EXPECT_EQ(log_matching("netport:do not support.").size(), c.traces) << c.cmd;
    }
}

TEST_F(CmdTest, LinkAndLinkModes) {
    EXPECT_EQ(result(block(10, 0)), 0);
    // Unplugging PHY 1 changes the answer of port 0 from 0 to 1 and leaves port 1 at 0, so 0
    // stands for link up.
    hk_switch_set_cable(1, 0);
    EXPECT_EQ(result(block(10, 0)), 1);
    EXPECT_EQ(result(block(10, 1)), 0);
    EXPECT_EQ(result(block(10, 2)), kFail);

    // Register 0 of the port's PHY: port 0 is PHY 1, port 1 is PHY 0.
    struct {
        // Bit 12 gives mode 0 whatever the speed bits hold. Without it, bits 13 and 6 choose the
        // speed and bit 8 full duplex: 0x0140 is 1000 full, mode 5. 0x2040 sets both speed bits,
        // which is no valid speed, hence kFail.
        uint16_t control;
        int32_t mode;
    } modes[] = {{0x1140, 0}, {0x0100, 1}, {0x0000, 2}, {0x2100, 3},
                 {0x2000, 4}, {0x0140, 5}, {0x0040, 6}, {0x2040, kFail}};
    for (const auto& m : modes) {
        hk_switch_phy_poke(1, 0, m.control);
        // The other PHY is kept on auto-negotiation, so port 1 reading 0 shows that the two ports
        // do not share a register.
        hk_switch_phy_poke(0, 0, 0x1140);
        EXPECT_EQ(result(block(11, 0)), m.mode) << std::hex << m.control;
        EXPECT_EQ(result(block(11, 1)), 0);
    }
    EXPECT_EQ(result(block(11, -1)), kFail);

    // Auto, 10 full, 10 half, 100 full, 100 half: bits 13, 12 and 8 with the restart bit.
    const uint16_t written[] = {0x1200, 0x0300, 0x0200, 0x2300, 0x2200};
    for (int32_t mode = 0; mode < 5; ++mode) {
        // Bit 6 is set beforehand and missing from the expected values, so the write must clear
        // the old gigabit speed too. Mode 3, for example, gives 0x2000 + 0x0100 + 0x0200 = 0x2300.
        hk_switch_phy_poke(0, 0, 0x0040);
        EXPECT_EQ(result(block(12, 1, mode)), 0) << mode;
        EXPECT_EQ(hk_switch_phy_peek(0, 0), written[mode]) << mode;
    }
    // Modes just outside 0 to 4 are refused before the register is touched.
    for (int32_t mode : {5, -1}) {
        hk_switch_phy_poke(0, 0, 0x0040);
        EXPECT_EQ(result(block(12, 1, mode)), kFail) << mode;
        EXPECT_EQ(hk_switch_phy_peek(0, 0), 0x0040);
    }
}

TEST_F(CmdTest, VlanOfThePhoneSide) {
    // When setting, the value word carries the enable flag; when reading, value is the outcome and
    // the flag comes back in vlanEnable.
    netport_cmd_t set = block(14, 0, 1);
    set.vlanId = 100;
    set.vlanPriority = 5;
    EXPECT_EQ(result(set), 0);
    netport_cmd_t got = run(block(13, 0));
    EXPECT_EQ(got.value, 0);
    EXPECT_EQ(got.vlanEnable, 1);
    EXPECT_EQ(got.vlanId, 100);
    EXPECT_EQ(got.vlanPriority, 5);
    EXPECT_EQ(got.vlanCfi, 0);
    EXPECT_EQ(got.vlanMode, 0);
    // Setting the VLAN also leaves an address table entry for the board's MAC in VLAN 100, checked
    // here by its low nine bits.
    EXPECT_EQ(hk_switch_arl_lookup(kBoardMac, 100) & 0x1FF, 8u);

    // Each row has one field out of range, named in its label; enable travels in the value word.
    struct {
        const char* name;
        int32_t port, enable, vid, priority, mode;
    } refused[] = {{"vid 4096", 0, 1, 4096, 0, 0}, {"vid -1", 0, 1, -1, 0, 0},
                   {"priority -1", 1, 1, 10, -1, 1}, {"priority 8", 1, 1, 10, 8, 1},
                   {"enable 2", 0, 2, 10, 0, 0},  {"enable -1", 0, -1, 10, 0, 0},
                   {"mode -1", 1, 1, 10, 0, -1},  {"port -1", -1, 1, 10, 0, 0}};
    for (const auto& r : refused) {
        netport_cmd_t b = block(14, r.port, r.enable);
        b.vlanId = r.vid;
        b.vlanPriority = r.priority;
        b.vlanMode = r.mode;
        EXPECT_EQ(result(b), kFail) << r.name;
    }
    // None of the refused requests for port 0 may have replaced the accepted VLAN 100.
    got = run(block(13, 0));
    EXPECT_EQ(got.vlanId, 100);
    // On a refused read just the value word changes; the 42 placed in vlanId returns as it was
    // sent.
    netport_cmd_t wrong = block(13, 3);
    wrong.vlanId = 42;
    got = run(wrong);
    EXPECT_EQ(got.value, kFail);
    EXPECT_EQ(got.vlanId, 42);
}

// Copies the MDIO operations logged since the last hk_switch_mdio_clear(), oldest first.
std::vector<hk_mdio_op> mdio_ops() {
    std::vector<hk_mdio_op> ops(hk_switch_mdio_count());
    for (size_t i = 0; i < ops.size(); ++i) hk_switch_mdio_get(i, &ops[i]);
    return ops;
}

TEST_F(CmdTest, LoopbackOnThePortsPhy) {
    // Port 0 is PHY 1 (bus address 0x11), port 1 is PHY 0 (0x10).
    for (int32_t port : {0, 1}) {
        unsigned phy = port == 0 ? 1 : 0;
        hk_switch_mdio_clear();
        EXPECT_EQ(result(block(18, port, 1)), 0);
        // The two expected values differ in bit 15 alone, the loopback switch: 0xC007 is on,
        // 0x4007 off.
        EXPECT_EQ(hk_switch_phy_peek(phy, 24), 0xC007);
        EXPECT_EQ(result(block(18, port, 0)), 0);
        EXPECT_EQ(hk_switch_phy_peek(phy, 24), 0x4007);
        // Cleared again so that the log holds the read command's traffic only. Reading is not
        // passive on the bus: it first writes 0x4007 to register 24 to select what to read, then
        // reads it.
        hk_switch_mdio_clear();
        EXPECT_EQ(result(block(17, port)), 0);  // bit 15 of what the selection reads back
        auto ops = mdio_ops();
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_EQ(ops[0].phy_addr, 0x10 + phy);
        EXPECT_EQ(ops[0].reg, 24u);
        EXPECT_EQ(ops[0].value, 0x4007u);
        EXPECT_EQ(ops[0].write, 1);
        EXPECT_EQ(ops[1].write, 0);
    }
    EXPECT_EQ(result(block(17, 2)), kFail);
    EXPECT_EQ(result(block(18, -1, 1)), kFail);
}

// Both power-down bits of the PHY (13 + PHY and 15 + PHY of the chip status word).
uint32_t powered_down(unsigned phy) {
    uint32_t status = hk_switch_chip_peek(0x00);
    return (status >> (13 + phy)) & (status >> (15 + phy)) & 1u;
}

TEST_F(CmdTest, PowerDownAndNegotiationOnThePortsPhy) {
    struct {
        const char* name;
        // Looks at the registers directly, so a set and a get that agree with each other but reach
        // the wrong PHY are still caught.
        std::function<uint32_t()> state;  // of the PHY the port names
        int32_t set, get, port;
    } cases[] = {
        {"power-down", [] { return powered_down(1); }, 20, 19, 0},
        {"power-down pc", [] { return powered_down(0); }, 20, 19, 1},
        {"restart", [] { return hk_switch_phy_peek(1, 0) >> 9 & 1u; }, 22, 21, 0},
        {"restart pc", [] { return hk_switch_phy_peek(0, 0) >> 9 & 1u; }, 22, 21, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(result(block(c.get, c.port)), 0) << c.name;
        EXPECT_EQ(result(block(c.set, c.port, 1)), 0) << c.name;
        EXPECT_EQ(c.state(), 1u) << c.name;
        EXPECT_EQ(result(block(c.get, c.port)), 1) << c.name;
        EXPECT_EQ(result(block(c.get, 2)), kFail) << c.name;
        EXPECT_EQ(result(block(c.set, -1, 1)), kFail) << c.name;
    }
    // The loop left both PHYs powered down. Waking port 1 must not wake port 0, whose bits share
    // the same status word.
    EXPECT_EQ(result(block(20, 1, 0)), 0);
    EXPECT_EQ(result(block(19, 1)), 0);
    EXPECT_EQ(result(block(19, 0)), 1);
}

TEST_F(CmdTest, PassThroughAndSpanToPc) {
    EXPECT_EQ(result(block(16, 5, 1)), 0);  // the port is not used
    // Turning pass-through on adds bit 8 to the group's entry, and turning it off removes just
    // that bit: 0x103 becomes 0x003.
    EXPECT_EQ(hk_switch_arl_lookup(kGroup03, 0) & 0x1FF, 0x103u);
    EXPECT_EQ(result(block(16, 0, 0)), 0);
    EXPECT_EQ(hk_switch_arl_lookup(kGroup03, 0) & 0x1FF, 0x003u);

    EXPECT_EQ(result(block(26, 0, 1)), 0);
    // The starting values differ from the expected ones, so a getter that writes nothing is
    // noticed. With flags of 0 or 1, a sum of 3 needs all three to be set.
    int on = 0, to = -1, ingress = 0, egress = 0;
    ethHw_MirrorModeGet(&on);
    ethHw_MirrorToGet(&to);
    ethHw_MirrorIngressGet(ETHHW_PORT_IMP, &ingress);
    ethHw_MirrorEgressGet(ETHHW_PORT_IMP, &egress);
    EXPECT_EQ(on + ingress + egress, 3);
    EXPECT_EQ(to, 0);
    EXPECT_EQ(result(block(26, 0, 0)), 0);
    ethHw_MirrorModeGet(&on);
    EXPECT_EQ(on, 0);
}

}  // namespace
}  // namespace netport_test
