// PHY access over the MDIO controller, link modes, loopback, power-down and negotiation.
#include <gtest/gtest.h>

#include <algorithm>

#include "netport_fixture.h"

namespace netport_test {
namespace {

class PhyTest : public SwitchTest {
protected:
    void SetUp() override {
        SwitchTest::SetUp();
        bring_up();
    }

    // Writes to the chip block's MDIO registers, in order.
    static std::vector<std::pair<uint32_t, uint32_t>> mdio_writes() {
        // Keeps writes only, so the polls of the command register do not show. Offsets are
        // relative to the chip block, and 0x08 and 0x20 are both included.
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const auto& access : support::mmio_journal())
            if (access.op == 'W' && access.addr >= chip_addr(0x08) && access.addr <= chip_addr(0x20))
                writes.emplace_back(static_cast<uint32_t>(access.addr - HK_SWITCH_CHIP_BASE),
                                    access.value);
        return writes;
    }
};

// The address word is the PHY address shifted by 8 and the register shifted by 1. PHY 1 answers at
// 0x11, or is addressed at 0x81 with the PHY80 flag, so register 5 of PHY 1 gives 0x110A. The
// command is 0x0E to read and 0x0D to write, and ALTCMD adds 0x10.
TEST_F(PhyTest, TransactionAddressAndCommand) {
    hk_switch_phy_poke(1, 5, 0xBEEF);
    struct {
        int phy;
        uint32_t flags;
        int reg;
        bool write;
        uint32_t address;
        uint32_t command;
    } cases[] = {
        {1, 0, 5, false, (0x11u << 8) | (5u << 1), 0x0E},
        {0, 0, 31, true, (0x10u << 8) | (31u << 1), 0x0D},
        {0, ETHHW_MII_FLAG_ALTCMD, 2, false, (0x10u << 8) | (2u << 1), 0x1E},
        {1, ETHHW_MII_FLAG_ALTCMD, 2, true, (0x11u << 8) | (2u << 1), 0x1D},
        {1, ETHHW_MII_FLAG_PHY80, 3, false, (0x81u << 8) | (3u << 1), 0x0E},
    };
    for (const auto& c : cases) {
        clear_records();
        int value = 0x1234;
        int rc = c.write ? ethHw_miiSet(c.phy, c.flags, c.reg, value)
                         : ethHw_miiGet(c.phy, c.flags, c.reg, &value);
        EXPECT_EQ(rc, 0);
        // Order counts here: the address goes first, the data only for a write, and the command
        // last, since it starts the transaction with what the other registers hold.
        std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x08, c.address}};
        if (c.write) expected.emplace_back(0x10, 0x1234);
        expected.emplace_back(0x20, c.command);
        EXPECT_EQ(mdio_writes(), expected) << c.phy << " " << c.reg;
    }
    // The loop checked only the register traffic. Here the values are checked: the read returns
    // what was poked at the top, and PHY 0 register 31 holds what the second case wrote.
    int value = 0;
    EXPECT_EQ(ethHw_miiGet(1, 0, 5, &value), 0);
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(hk_switch_phy_peek(0, 31), 0x1234);
    EXPECT_EQ(ethHw_miiGet(1, ETHHW_MII_FLAG_PHY80, 5, &value), 0);
    EXPECT_EQ(value, 0xFFFF);  // nothing answers at 0x81
}

TEST_F(PhyTest, StuckBusyTimesOutAfter10001Polls) {
    hk_switch_set_stuck(HK_SWITCH_MDIO, 1);
    int value = 0;
    EXPECT_EQ(ethHw_miiGet(0, 0, 1, &value), -9);
    EXPECT_EQ(value, -1);
    // Copied before the next two calls, which poll the same register and would add to the count.
    auto journal = support::mmio_journal();
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const hk_mmio_access& a) {
                                return a.op == 'R' && a.addr == chip_addr(0x20);
                            }),
              10001);
    EXPECT_EQ(ethHw_miiSet(0, 0, 1, 0), -9);
    EXPECT_EQ(ethHw_portNegoGet(1), -9);
}

// The bits in 0x3140 (speed, negotiation and duplex) are cleared and set anew, and 0x0200, which
// restarts negotiation, is in every expected value. From 0xFFFF, forced 100 full gives 0xCEBF |
// 0x2300 = 0xEFBF. The last case shows that values other than the known ones set none of the mode
// bits.
TEST_F(PhyTest, LinkModeSetRewritesTheControlBits) {
    struct {
        int autoNego, speed, duplex;
        uint16_t set;
    } cases[] = {
        {0, 100, 1, 0x2300}, {1, 10, 0, 0x1200}, {0, 1000, 0, 0x0240}, {1, 1000, 1, 0x1340},
        {2, 20, 2, 0x0200},
    };
    for (const auto& c : cases) {
        hk_switch_phy_poke(1, 0, 0xFFFF);
        EXPECT_EQ(ethHw_linkModeSet(1, c.autoNego, c.speed, c.duplex), 0);
        EXPECT_EQ(hk_switch_phy_peek(1, 0), (0xFFFF & ~0x3140) | c.set) << c.autoNego << c.speed;
    }
}

// With 0x1000 clear in the control register, speed and duplex come from that register, and both
// speed bits together (0x2040) give -1. With it set, they come from bits 8 to 10 of register 25: 0
// to 2 mean 10, 3 to 5 mean 100, 6 and 7 mean 1000, and 2, 5 and 7 are full duplex. 0xF700 shows
// that the bits above are ignored.
TEST_F(PhyTest, LinkModeGetForcedAndNegotiated) {
    struct {
        uint16_t control;
        uint16_t aux;
        int autoNego, speed, duplex;
    } cases[] = {
        {0x0000, 0, 0, 10, 0},       {0x2100, 0, 0, 100, 1},       {0x0040, 0, 0, 1000, 0},
        {0x2040, 0, 0, -1, 0},       {0x1000, 0x0000, 1, 10, 0},   {0x1000, 0x0100, 1, 10, 0},
        {0x1000, 0x0200, 1, 10, 1},  {0x1000, 0x0300, 1, 100, 0},  {0x1000, 0x0400, 1, 100, 0},
        {0x1000, 0x0500, 1, 100, 1}, {0x1000, 0x0600, 1, 1000, 0}, {0x1000, 0xF700, 1, 1000, 1},
    };
    for (const auto& c : cases) {
        hk_switch_phy_poke(0, 0, c.control);
        hk_switch_phy_poke(0, 25, c.aux);
        // Starts at -2 because -1 is a real result for speed; an output left unwritten would show.
        int autoNego = -2, speed = -2, duplex = -2;
        EXPECT_EQ(ethHw_linkModeGet(0, &autoNego, &speed, &duplex), 0);
        EXPECT_EQ(autoNego, c.autoNego) << std::hex << c.control << " " << c.aux;
        EXPECT_EQ(speed, c.speed) << std::hex << c.control << " " << c.aux;
        EXPECT_EQ(duplex, c.duplex) << std::hex << c.control << " " << c.aux;
    }
}

TEST_F(PhyTest, LoopbackSelectsTheShadowFirst) {
    EXPECT_EQ(ethHw_LoopbackSet(1, 1), 0);
    EXPECT_EQ(ethHw_LoopbackGet(1), 0);
    auto ops = mdio_ops();
    ASSERT_EQ(ops.size(), 5u);
    struct {
        int write;
        // The set makes the first three accesses: write 0x4007 to select the shadow, read it,
        // write it back with 0x8000 added. The get makes the last two, select and read, and
        // returns 0 because the value read has 0x8000 clear.
        unsigned value;
    } expected[] = {{1, 0x4007}, {0, 0x4007}, {1, 0xC007}, {1, 0x4007}, {0, 0x4007}};
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].reg, 24u) << i;
        EXPECT_EQ(ops[i].phy_addr, 0x11u) << i;
        EXPECT_EQ(ops[i].write, expected[i].write) << i;
        EXPECT_EQ(ops[i].value, expected[i].value) << i;
    }
    // Starts with 0x8000 set, so the result shows that switching loopback off clears it.
    hk_switch_phy_poke(0, 24, 0xC007);
    clear_records();
    EXPECT_EQ(ethHw_LoopbackSet(0, 0), 0);
    EXPECT_EQ(hk_switch_phy_peek(0, 24), 0x4007);
}

TEST_F(PhyTest, PowerDownAndNegotiation) {
    int down = -1;
    EXPECT_EQ(ethHw_phyPowerdownSet(1, 1), 0);
    // The mask covers the power-down bits of both PHYs, so this also shows that PHY 0's bits
    // stayed clear.
    EXPECT_EQ(hk_switch_chip_peek(0x00) & 0x1E000, (1u << 14) | (1u << 16));
    EXPECT_EQ(ethHw_phyPowerdownGet(1, &down), 0);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(ethHw_phyPowerdownGet(0, &down), 0);
    EXPECT_EQ(down, 0);
    hk_switch_chip_poke(0x00, 1u << 13);  // one of PHY 0's two bits
    // A PHY counts as down only when both of its bits are set; one alone reads as up.
    EXPECT_EQ(ethHw_phyPowerdownGet(0, &down), 0);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(ethHw_phyPowerdownSet(1, 0), 0);
    // Powering up PHY 1 must leave PHY 0's bit as it was.
    EXPECT_EQ(hk_switch_chip_peek(0x00), 1u << 13);

    // Negotiation is enabled (0x1000) but the restart bit 0x0200 is clear, and the get reports
    // that bit, hence 0.
    hk_switch_phy_poke(0, 0, 0x1140);
    EXPECT_EQ(ethHw_portNegoGet(0), 0);
    clear_records();
    EXPECT_EQ(ethHw_portNegoSet(0, 0), 0);
    EXPECT_EQ(mdio_ops().size(), 1u);  // only the read
    // Adds only 0x0200 to the value read, 0x1140 to 0x1340. The simulated PHY keeps the bit, so
    // the get that follows returns 1.
    EXPECT_EQ(ethHw_portNegoSet(0, 1), 0);
    EXPECT_EQ(hk_switch_phy_peek(0, 0), 0x1340);
    EXPECT_EQ(ethHw_portNegoGet(0), 1);
}

}  // namespace
}  // namespace netport_test
