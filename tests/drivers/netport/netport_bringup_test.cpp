// Switch bring-up: clock and ready bit, chip configuration, the Ethernet start, the rate table
// and the state the bring-up leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "hk_board.h"
#include "hk_reset.h"
#include "netport_fixture.h"

namespace netport_test {
namespace {

using BringUpTest = SwitchTest;

// Runs the switch bring-up and the Ethernet start on the models and checks the path as well as the
// result. Helpers pull chip-control writes, register read counts and log lines out of the records,
// so the tests can compare the order of steps, the length of waits and the messages. The failure
// tests hold back the ready bit or jam a table and check which later steps still run. The
// remaining tests look at the state left behind: PHY registers, rate table, VLANs, and the VLAN
// model after a second bring-up.
constexpr uintptr_t kChipcClock = HK_CHIPC_BASE + 0x0C;
constexpr uintptr_t kChipcSelect = HK_CHIPC_BASE + 0x5C;
constexpr uintptr_t kChipcReset = HK_CHIPC_AUX_BASE + 0x04;

// Writes to chip-control words, in order.
std::vector<std::pair<uintptr_t, uint32_t>> chipc_writes() {
    std::vector<std::pair<uintptr_t, uint32_t>> writes;
    // The mask compares the upper address half, so words of the auxiliary block in the same 64 KiB
    // are collected too; the reset word is one of them.
    for (const auto& access : support::mmio_journal())
        if (access.op == 'W' && (access.addr & 0xFFFF0000u) == HK_CHIPC_BASE)
            writes.emplace_back(access.addr, access.value);
    return writes;
}

// `head`, a source line as "%4d", then `tail`.
bool log_form(const std::string& line, const std::string& head, const std::string& tail) {
    // The length is compared first, so the offset of the tail is known to lie inside the line.
    if (line.size() != head.size() + 4 + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(head.size() + 4, tail.size(), tail) != 0)
        return false;
    // The source line number is the one part that may vary: four characters, padded with spaces,
    // such as " 123". Checking its form keeps the tests valid when driver lines move.
    for (char c : line.substr(head.size(), 4))
        if (c != ' ' && !std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

size_t reads_of(uintptr_t addr) {
    auto journal = support::mmio_journal();
    return std::count_if(journal.begin(), journal.end(),
                         [addr](const hk_mmio_access& a) { return a.op == 'R' && a.addr == addr; });
}

TEST_F(BringUpTest, StartsTheSwitchClockWhenItIsOff) {
    EXPECT_EQ(ethHw_Init(), 0);
    // The order counts: reset word, then clock select, then the clock enable bit last.
    std::vector<std::pair<uintptr_t, uint32_t>> expected = {
        {kChipcReset, 0x200}, {kChipcSelect, 1u << 8}, {kChipcClock, 1u << 16}};
    EXPECT_EQ(chipc_writes(), expected);
    int clock = 0;
    unsigned hz = 0;
    // Asserted, because the next call reads request 0.
    ASSERT_EQ(hk_board_clock_request_count(), 1u);
    hk_board_clock_request_get(0, &clock, &hz);
    EXPECT_EQ(clock, 2);
    EXPECT_EQ(hz, 100000000u);
    EXPECT_EQ(hk_chipc_peek(0x5C), 1u << 8);
    EXPECT_EQ(hk_chipc_peek(0x0C), 1u << 16);
    uint64_t since = 0;
    ASSERT_EQ(hk_chipc_switch_clock_since(&since), 1);
}

TEST_F(BringUpTest, LeavesARunningClockAlone) {
    // Bit 16 is the one the driver itself sets to start the clock. Found set, it leaves the reset
    // write as the only chip-control write, and the board gets no clock request.
    hk_chipc_poke(0x0C, 1u << 16);
    EXPECT_EQ(ethHw_Init(), 0);
    std::vector<std::pair<uintptr_t, uint32_t>> expected = {{kChipcReset, 0x200}};
    EXPECT_EQ(chipc_writes(), expected);
    EXPECT_EQ(hk_board_clock_request_count(), 0u);
}

TEST_F(BringUpTest, NoReadyBitGivesMinus9AndTheStartGoesOn) {
    // The ready bit never comes, so the driver has to give up by itself.
    hk_switch_set_ready_delay_us(-1);
    EXPECT_EQ(ethHw_Init(), -9);
    // Fixes the length of the wait: the chip block's first word is read 102 times in the whole
    // failed bring-up.
    EXPECT_EQ(reads_of(chip_addr(0x00)), 102u);

    // Drops the records of the first attempt, so that the log holds the lines of the start alone.
    clear_records();
    netdev_eth_t block = {};
    // The start reports success although the bring-up inside it failed; the failure is visible in
    // the log only.
    EXPECT_EQ(netdev_ethStart(&block), 0);
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(log_form(lines[0], "<3>\033[1;31mnetport[netdev_ethStart:",
                         "]-ERR-Ethernet initialization failed (rc=-9)\033[0m"))
        << lines[0];
    // These bits and the monitor port show that the start carried on after the error.
    EXPECT_EQ(reg(0x00, 8) & 3, 3u);
    EXPECT_EQ(block.monitorPort, 1);
}

TEST_F(BringUpTest, ReadyBitComesAfterTheBusyWait) {
    hk_switch_set_ready_delay_us(5000);  // longer than the fixed wait: polls alone never get there
    EXPECT_EQ(ethHw_Init(), -9);
    // 900 microseconds pass within the fixed wait, so the polls that follow find the bit set.
    hk_switch_set_ready_delay_us(900);
    EXPECT_EQ(ethHw_Init(), 0);
}

TEST_F(BringUpTest, SuccessIsAWarningNote) {
    netdev_eth_t block = {};
    EXPECT_EQ(netdev_ethStart(&block), 0);
    // With debug at 0 a successful start logs nothing, whereas the error line of a failed start
    // appears even then.
    EXPECT_TRUE(log().empty());
    use_debug = 1;
    // Gives the second start a newly installed switch model, so it does not build on the first
    // one's state.
    hk_switch_install();
    EXPECT_EQ(netdev_ethStart(&block), 0);
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(log_form(lines[0], "<4>\033[1;33mnetport[netdev_ethStart:",
                         "]-WARN-Ethernet initialization successful (rc=0)\033[0m"))
        << lines[0];
}

// The two capabilities act separately. Without capability 1 a PHY is powered down; capability 2
// decides registers 23, 21 and 9. The four rows cover every combination.
TEST_F(BringUpTest, ChipConfigFollowsTheCapabilities) {
    struct {
        int port, shadow;
        bool down;
    } cases[] = {{1, 0, false}, {1, 1, false}, {0, 0, true}, {0, 1, true}};
    for (const auto& c : cases) {
        // Capabilities and PHY registers would carry over from the row before, so everything is
        // reset and the models are installed again before new values go in.
        hk_reset();
        hk_chipc_install();
        hk_switch_install();
        for (int phy = 0; phy < 2; ++phy) {
            hk_board_set_cap(1, phy, c.port);
            hk_board_set_cap(2, phy, c.shadow);
            // Bit 0 is set along with the bits under test, to show that the driver changes single
            // bits: with capability 2, 0x0201 becomes 0x0001.
            hk_switch_phy_poke(phy, 21, 0x0201);
            // Without capability 2 the driver clears bits 8 and 9, so 0x0301 becomes 0x0001; with
            // it the register stays as it was.
            hk_switch_phy_poke(phy, 9, 0x0301);
        }
        EXPECT_EQ(ethHw_chipConfig(), 0);
        int down = -1;
        for (int phy = 0; phy < 2; ++phy) {
            ethHw_phyPowerdownGet(phy, &down);
            EXPECT_EQ(down, c.down ? 1 : 0) << c.port << c.shadow;
            EXPECT_EQ(hk_switch_phy_peek(phy, 23), c.shadow ? 0x0F08 : 0) << c.port << c.shadow;
            EXPECT_EQ(hk_switch_phy_peek(phy, 21), c.shadow ? 0x0001 : 0x0201) << c.port << c.shadow;
            EXPECT_EQ(hk_switch_phy_peek(phy, 9), c.shadow ? 0x0301 : 0x0001) << c.port << c.shadow;
        }
    }
}

TEST_F(BringUpTest, EthernetStartSetsPortsAndPhys) {
    // The start values tell the cases apart: PHY 1 must gain a bit in register 14, PHY 0 must keep
    // its 0x20, and the 0x1234 in register 24 must be overwritten, not merged.
    hk_switch_phy_poke(1, 14, 0);
    hk_switch_phy_poke(0, 14, 0x20);
    hk_switch_phy_poke(1, 24, 0x1234);
    netdev_eth_t block;
    // Filled with 0xFF so that the fields checked below, zeros included, must come from the start
    // itself.
    std::memset(&block, 0xFF, sizeof block);
    ASSERT_EQ(netdev_ethStart(&block), 0);

    int tx, rx, state;
    ethHw_macEnableGet(8, &tx, &rx);
    EXPECT_EQ(tx + rx, 0);
    for (int port : {0, 1}) {
        ethHw_stpStateGet(port, &state);
        EXPECT_EQ(state, 5) << port;
    }
    EXPECT_EQ((reg(0x02, 0x00) >> 6) & 3, 0u);  // IMP off
    EXPECT_EQ(block.monitorPort, 1);
    EXPECT_EQ(block.netPhy, 1);
    EXPECT_EQ(block.pcPhy, 0);
    for (uint32_t word : block.work) EXPECT_EQ(word, 0u);

    EXPECT_EQ(hk_switch_phy_peek(1, 14), 0x4);
    EXPECT_EQ(hk_switch_phy_peek(0, 14), 0x20);
    // 0x7007 | 0x8017 = 0xF017, with nothing left of the earlier 0x1234.
    EXPECT_EQ(hk_switch_phy_peek(1, 24), 0x7007 | 0x8017);
    EXPECT_EQ(hk_switch_phy_peek(0, 24), 0x7007 | 0x8017);

    // Network PHY first; register 24 gets 0x7007, is read, and written back with 0x8017 set.
    std::vector<std::tuple<unsigned, unsigned, int, unsigned>> register_ops;
    // Other PHY registers are accessed during the start as well; only these two have their order
    // fixed here.
    for (const auto& op : mdio_ops())
        if (op.reg == 14 || op.reg == 24)
            register_ops.emplace_back(op.phy_addr, op.reg, op.write, op.value);
    // Each tuple is PHY address, register, write flag and value; 0x11 is PHY 1 and 0x10 is PHY 0.
    // Register 14 of PHY 0 is read but not written.
    std::vector<std::tuple<unsigned, unsigned, int, unsigned>> expected = {
        {0x11, 14, 0, 0},      {0x11, 14, 1, 4},      {0x11, 24, 1, 0x7007},
        {0x11, 24, 0, 0x7007}, {0x11, 24, 1, 0xF017}, {0x10, 14, 0, 0x20},
        {0x10, 24, 1, 0x7007}, {0x10, 24, 0, 0x7007}, {0x10, 24, 1, 0xF017}};
    EXPECT_EQ(register_ops, expected);
}

// The rows sit around the changes of slope. They fit i * 64 up to 28, (i - 27) * 1024 from 29 to
// 127, and (i - 115) * 8192 from 128: index 127 gives 100 * 1024 = 102400 and index 128 gives 13 *
// 8192 = 106496.
TEST_F(BringUpTest, RateTable) {
    bring_up();
    struct {
        int index;
        uint32_t rate;
    } cases[] = {{0, 0}, {1, 64}, {28, 1792}, {29, 2048}, {30, 3072}, {127, 102400},
                 {128, 106496}, {240, 1024000}};
    for (const auto& c : cases) EXPECT_EQ(refreshCountList[c.index], c.rate) << c.index;
}

TEST_F(BringUpTest, LeavesVlansPortsAndTablesReady) {
    EXPECT_EQ(ethHw_Init(), 0);
    // Writes to the event table control: the selector-4 probe, 128 x 3 entries, the final 4.
    std::vector<uint32_t> event_writes;
    for (const auto& access : support::mmio_journal())
        if (access.op == 'W' && access.addr == switch_addr(0x34, 0x40)) event_writes.push_back(access.value);
    std::vector<uint32_t> expected = {0x5500};
    // Index in the upper bits, port times 16 plus 3 in the low byte: index 128 for port 8 is
    // 0x8083. For each index the ports come in the order 0, 1, 8.
    for (uint32_t index = 128; index < 256; ++index)
        for (uint32_t port : {0u, 1u, 8u}) expected.push_back((index << 8) | (port * 16 + 3));
    expected.push_back(4);
    EXPECT_EQ(event_writes, expected);

    // Every VLAN holds ports 0 and 1 but not port 8. The assert stops at the first wrong entry.
    for (unsigned vid = 0; vid < HK_SWITCH_VLANS; ++vid)
        ASSERT_EQ(hk_switch_vlan_entry(vid), 0x3u) << vid;
    // The default tags of ports 0, 1 and 8 lie at 0x10 + 2 * port. 0x0FFF is VLAN 4095 with
    // priority 0.
    for (unsigned offset : {0x10u, 0x12u, 0x20u}) EXPECT_EQ(reg(0x34, offset) & 0xFFFF, 0x0FFFu) << offset;
    int on = -1;
    ethHw_vlanModeGet(0, &on);
    EXPECT_EQ(on, 0);
    ethHw_vlanModeGet(5, &on);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(reg(0x34, 0x00) & 0x60, 0x60u);

    EXPECT_EQ(reg(0x00, 0x0B) & 3, 3u);
    EXPECT_EQ(reg(0x00, 0x08) & 0x1C, 0x0Cu);
    EXPECT_EQ(reg(0x02, 0x10), 0u);  // mirroring off, capture port 0
    EXPECT_EQ(reg(0x04, 0x0E), (2u << 2) | (2u << 4));
}

TEST_F(BringUpTest, StuckVlanTableFailsTheBringUp) {
    hk_switch_set_stuck(HK_SWITCH_VLAN_TABLE, 1);
    EXPECT_EQ(ethHw_Init(), -9);
    hk_switch_set_stuck(HK_SWITCH_VLAN_TABLE, 0);
    // A jammed PHY bus fails the bring-up with the same code, but does not cut it short.
    hk_switch_set_stuck(HK_SWITCH_MDIO, 1);
    EXPECT_EQ(ethHw_Init(), -9);
    EXPECT_EQ(hk_switch_vlan_entry(100), 0x3u);  // the steps after the PHYs still ran
}

TEST_F(BringUpTest, BringUpReturnsTheVlanModelToItsLoadState) {
    bring_up();
    // Both ports get settings that differ from the load state, so a value that survives the second
    // bring-up shows.
    ASSERT_EQ(bcm111xx_if_set_vlan(0, 1, 100, 5, 0, 0), 0);
    ASSERT_EQ(bcm111xx_if_set_vlan(1, 1, 200, 3, 0, 1), 0);
    bring_up();
    int enable, vid, priority, cfi, mode;
    for (int port : {0, 1}) {
        ASSERT_EQ(bcm111xx_if_get_vlan(port, &enable, &vid, &priority, &cfi, &mode), 0);
        EXPECT_EQ(enable, 0) << port;
        // 4095 is the VLAN number of a port that has not been configured.
        EXPECT_EQ(vid, 4095) << port;
        EXPECT_EQ(priority, 0) << port;
        EXPECT_EQ(mode, 0) << port;
    }
}

}  // namespace
}  // namespace netport_test
