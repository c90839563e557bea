// ethtool on the port and PHY interfaces: driver information, the register dump, PHY settings
// and pause, ring sizes, self-test, string sets, statistics and identification.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hk_board.h"
#include "hk_dmac.h"
#include "hk_ethtool.h"
#include "hk_interrupt.h"
#include "hk_sleep.h"
#include "hk_user.h"
#include "netport_module_fixture.h"
#include "support/ethtool_request.h"

namespace netport_test {
namespace {

// The error numbers are positive and negated in the comparisons. The channel is the one the ring
// test holds to keep frames waiting.
constexpr int kEPERM = 1, kEINVAL = 22, kEOPNOTSUPP = 95;
constexpr unsigned kTxChannel = 3;

// A record followed by room for its items.
template <typename Record, size_t Bytes>
struct WithItems {
    // The items are bytes, so no padding comes between them and the record, and the address of the
    // record serves for both. Bytes must cover whatever the driver writes, as the caller's size is
    // fixed here.
    Record record{};
    uint8_t items[Bytes] = {};
};

class EthtoolTest : public ModuleTest {
protected:
    // phy0 and phy1 exist; only the network port has the gigabit capability.
    void SetUp() override {
        ModuleTest::SetUp();
        // The capabilities are set before load(), as the tests expect the phy interfaces to be
        // there once it returns.
        hk_board_set_cap(3, 0, 1);
        hk_board_set_cap(3, 1, 1);
        hk_board_set_cap(2, 1, 1);
        ASSERT_EQ(load(), 0);
        // use_debug is a global that several tests overwrite; it is saved here and put back in
        // TearDown().
        saved_debug_ = use_debug;
        clear_records();
        hk_switch_mdio_clear();
    }
    void TearDown() override {
        use_debug = saved_debug_;
        // The ring test ends with the channel still held, so it is released before the interface
        // is closed and the module unloaded.
        hk_dmac_hold(kTxChannel, 0);
        // The interface can be missing if SetUp() stopped at a failed load.
        if (eth(0)) hk_netdev_close(eth(0));
        ModuleTest::TearDown();
    }

    template <typename Record>
    static int request(Record& record, const char* dev = "eth0") {
        // The record is both input and output, and the return value is the request's own, so tests
        // can check refusals as well.
        return support::ethtool_request(dev, &record);
    }
    static ethtool_cmd settings(const char* dev = "eth0") {
        ethtool_cmd cmd{};
        cmd.cmd = ETHTOOL_GSET;
        EXPECT_EQ(request(cmd, dev), 0);
        return cmd;
    }
    static uint32_t value(uint32_t cmd, const char* dev = "eth0") {
        // The marker shows up in the result if a request succeeds without filling in the data,
        // which a starting 0 would hide.
        ethtool_value v{cmd, 0xDEAD};
        EXPECT_EQ(request(v, dev), 0);
        return v.data;
    }
    static std::vector<uint64_t> statistics(const char* dev) {
        // Room for 64 counters; the number actually returned comes from n_stats, which must not
        // exceed that.
        WithItems<ethtool_stats, 64 * sizeof(uint64_t)> stats;
        stats.record.cmd = ETHTOOL_GSTATS;
        EXPECT_EQ(request(stats, dev), 0);
        std::vector<uint64_t> values(stats.record.n_stats);
        std::memcpy(values.data(), stats.items, values.size() * sizeof(uint64_t));
        return values;
    }
    static std::vector<std::string> strings(uint32_t set) {
        WithItems<ethtool_gstrings, 64 * ETH_GSTRING_LEN> request_record;
        request_record.record.cmd = ETHTOOL_GSTRINGS;
        request_record.record.string_set = set;
        EXPECT_EQ(request(request_record), 0);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < request_record.record.len; ++i) {
            const char* name = reinterpret_cast<const char*>(request_record.items) + i * ETH_GSTRING_LEN;
            // A name that fills its whole slot has no terminator, so the length is bounded by the
            // slot size.
            names.emplace_back(name, strnlen(name, ETH_GSTRING_LEN));
        }
        return names;
    }
    // Values written to one register address, in the order of the writes; reads and other
    // addresses are dropped.
    static std::vector<uint32_t> writes_to(uintptr_t addr) {
        std::vector<uint32_t> values;
        for (const auto& access : support::mmio_journal())
            if (access.op == 'W' && access.addr == addr) values.push_back(access.value);
        return values;
    }

    int saved_debug_ = 0;
};

TEST_F(EthtoolTest, DriverInformation) {
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ASSERT_EQ(request(info), 0);
    EXPECT_STREQ(info.driver, "bcm111xx netport driver");
    EXPECT_STREQ(info.version, "1.0.3.7");
    EXPECT_STREQ(info.fw_version, "none");
    // The bus text is one character longer than its field: cut before the terminator.
    EXPECT_STREQ(info.bus_info, "Internal bus, internal PHY (GMI");
    // These counts must agree with the string sets: strings() finds 31 statistics names and 3 test
    // names.
    EXPECT_EQ(info.n_stats, 31u);
    EXPECT_EQ(info.testinfo_len, 3u);
    EXPECT_EQ(info.regdump_len, 16384u);
    EXPECT_EQ(info.eedump_len, 0u);
}

TEST_F(EthtoolTest, RegisterDumpReadsTheRangesInOrder) {
    // Both ends are inclusive and registers lie 8 bytes apart: the first range holds 0x3F0 / 8 + 1
    // = 127 registers, and all nine together 1163.
    const struct {
        uint32_t first, last;
    } ranges[] = {
        {0x30400000, 0x304003F0}, {0x30400800, 0x30400850}, {0x30401000, 0x30401280},
        {0x30402000, 0x304020C0}, {0x30402800, 0x30402C18}, {0x30410000, 0x304107F8},
        {0x30410800, 0x30410FF8}, {0x30414000, 0x304147F8}, {0x304A0000, 0x304A0090},
    };
    std::vector<uintptr_t> addresses;
    // Turns a bus address into the mapped one seen in the journal: bits 31 to 28 move down to 27
    // to 24 and the top becomes 0xF, so 0x30400000 is expected at 0xF3400000.
    for (const auto& range : ranges)
        for (uint32_t bus = range.first; bus <= range.last; bus += 8)
            addresses.push_back(((bus >> 4) & 0x0F000000u) | (bus & 0x00FFFFFFu) | 0xF0000000u);
    ASSERT_EQ(addresses.size(), 1163u);
    // Marks registers at the edges of the dump. Page 0 register 0x7E lies at offset 0x3F0, the end
    // of the first range and so word 126; page 0x28 register 0xFF is word 1143, and chip register
    // 0x90 is the last word, 1162.
    hk_switch_poke(0x00, 0x00, 0, 0x11);
    hk_switch_poke(0x00, 0x7E, 0, 0x22);
    hk_switch_poke(0x28, 0xFF, 0, 0x33);
    hk_switch_chip_poke(0x90, 0x44);
    // Cleared after the markers are placed, so the journal compared below holds the dump's
    // accesses alone.
    clear_records();

    WithItems<ethtool_regs, 16384> regs;
    regs.record.cmd = ETHTOOL_GREGS;
    regs.record.len = 16384;
    ASSERT_EQ(request(regs), 0);
    EXPECT_EQ(regs.record.version, 0u);
    // The length returned is the one really filled, 1163 words of 4 bytes, not the 16384 that were
    // offered.
    EXPECT_EQ(regs.record.len, 4652u);
    auto journal = support::mmio_journal();
    // Equal sizes mean one read per register and no other access, which matters for registers that
    // react to being read.
    ASSERT_EQ(journal.size(), addresses.size());
    uint32_t words[1163];
    std::memcpy(words, regs.items, sizeof words);
    for (size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(journal[i].op, 'R');
        EXPECT_EQ(journal[i].addr, addresses[i]) << i;
        // Comparing with the journal checks registers whose contents the test did not set, without
        // knowing their values.
        EXPECT_EQ(words[i], journal[i].value) << i;
    }
    EXPECT_EQ(words[0], 0x11u);
    EXPECT_EQ(words[126], 0x22u);
    EXPECT_EQ(words[1143], 0x33u);
    EXPECT_EQ(words[1162], 0x44u);
}

TEST_F(EthtoolTest, MessageLevelIsTheDebugParameter) {
    use_debug = 1;
    EXPECT_EQ(value(ETHTOOL_GMSGLVL), 1u);
    // Writing the level changes the same global that the read above returned; there is no separate
    // copy for the interface.
    ethtool_value level{ETHTOOL_SMSGLVL, 3};
    ASSERT_EQ(request(level), 0);
    EXPECT_EQ(use_debug, 3);
}

TEST_F(EthtoolTest, NegotiationRestartLinkAndChecksums) {
    hk_switch_phy_poke(1, 0, 0x1140);
    ethtool_value restart{ETHTOOL_NWAY_RST, 0};
    ASSERT_EQ(request(restart), 0);
    // The restart adds bit 9 to what the register held, 0x1140 + 0x0200, and keeps the other bits.
    EXPECT_EQ(hk_switch_phy_peek(1, 0), 0x1340);
    EXPECT_EQ(value(ETHTOOL_GLINK), 1u);
    // eth0 reports the link of the PHY it monitors, PHY 1 at first, so pulling this cable takes
    // its link down and leaves phy0 up.
    hk_switch_set_cable(1, 0);
    EXPECT_EQ(value(ETHTOOL_GLINK), 0u);
    EXPECT_EQ(value(ETHTOOL_GLINK, "phy0"), 1u);  // PHY 0 still has its cable
    EXPECT_EQ(value(ETHTOOL_GRXCSUM), 1u);
    EXPECT_EQ(value(ETHTOOL_GTXCSUM), 1u);
    EXPECT_EQ(value(ETHTOOL_GUFO), 0u);
}

TEST_F(EthtoolTest, RingParametersCountTheTransmitFifo) {
    ethtool_ringparam ring{};
    ring.cmd = ETHTOOL_GRINGPARAM;
    // A leftover 99 would show that the field was not written when there is no FIFO to count.
    ring.tx_pending = 99;
    ASSERT_EQ(request(ring), 0);  // never opened: no FIFO
    EXPECT_EQ(ring.rx_max_pending, 64u);
    EXPECT_EQ(ring.tx_max_pending, 1024u);
    EXPECT_EQ(ring.rx_mini_max_pending + ring.rx_jumbo_max_pending + ring.rx_pending, 0u);
    EXPECT_EQ(ring.tx_pending, 0u);

    open();
    // With the channel held, frames sent from here on cannot complete.
    hk_dmac_hold(kTxChannel, 1);
    // Six frames are sent but five count as pending: this first one is sent with hk_settle() and
    // has left the FIFO by the time the others queue up behind it.
    send(ethernet_frame(kPeerMac, 0x0800, 60));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(hk_netdev_xmit(eth(0), skb_of(ethernet_frame(kPeerMac, 0x0800, 60))), 0);
    ASSERT_EQ(request(ring), 0);
    EXPECT_EQ(ring.tx_pending, 5u);
    ring.cmd = ETHTOOL_SRINGPARAM;
    EXPECT_EQ(request(ring), -kEOPNOTSUPP);
}

TEST_F(EthtoolTest, PauseParametersBothWays) {
    struct {
        // Bit 10 alone means pause in both directions, both bits receive only, and bit 11 alone
        // transmit only.
        uint16_t bits;  // register 4 bits 11..10
        uint32_t rx, tx;
    } cases[] = {{0x000, 0, 0}, {0x400, 1, 1}, {0xC00, 1, 0}, {0x800, 0, 1}};
    for (const auto& c : cases) {
        hk_switch_phy_poke(1, 4, static_cast<uint16_t>(0x01E1 | c.bits));
        hk_switch_phy_poke(1, 0, 0x1140);
        ethtool_pauseparam pause{};
        pause.cmd = ETHTOOL_GPAUSEPARAM;
        ASSERT_EQ(request(pause), 0);
        EXPECT_EQ(pause.rx_pause, c.rx) << std::hex << c.bits;
        EXPECT_EQ(pause.tx_pause, c.tx) << std::hex << c.bits;
        EXPECT_EQ(pause.autoneg, 1u);

        hk_switch_phy_poke(1, 4, 0xFFFF ^ 0x0C00 ^ c.bits);
        // The second member is autoneg, switched off here while the two directions come from the
        // row.
        pause = {ETHTOOL_SPAUSEPARAM, 0, c.rx, c.tx};
        ASSERT_EQ(request(pause), 0);
        EXPECT_EQ(hk_switch_phy_peek(1, 4), (0xFFFF & ~0x0C00) | c.bits) << std::hex << c.bits;
        // Turning pause negotiation off clears bit 12 of the control register: 0x1140 becomes
        // 0x0140, with speed and duplex kept.
        EXPECT_EQ(hk_switch_phy_peek(1, 0), 0x0140);
    }
}

TEST_F(EthtoolTest, SettingsFromThePhyRegisters) {
    constexpr uint32_t k10_100 = SUPPORTED_10baseT_Half | SUPPORTED_10baseT_Full |
                                 SUPPORTED_100baseT_Half | SUPPORTED_100baseT_Full;
    // Expected in the supported mask of all four rows, whatever the status register says.
    constexpr uint32_t kAlways =
        SUPPORTED_Autoneg | SUPPORTED_TP | SUPPORTED_Pause | SUPPORTED_Asym_Pause;
    struct {
        const char* dev;
        // PHY registers 1, 4, 9, 15 and 0, in this order. In the second row, status 0x494D has
        // bits 14 and 11 for 100 full and 10 half, and bit 8 makes register 15 count: its 0x2000
        // adds 1000 full. In the third row bit 8 is clear, so the 0x3000 of register 15 is
        // ignored.
        uint16_t status, advertise, control1000, estatus, control;
        // The two masks are independent: the third row supports no gigabit mode yet advertises
        // 1000 half, because register 9 has bit 8 set.
        uint32_t supported, advertising;
        uint16_t speed;
        uint8_t duplex, autoneg, phy;
    } cases[] = {
        // Auto-negotiated: speed and duplex of register 25 (code 7, 1000 full).
        {"eth0", 0x794D, 0x01E1, 0x0000, 0x3000, 0x1140,
         k10_100 | kAlways | SUPPORTED_1000baseT_Half | SUPPORTED_1000baseT_Full,
         k10_100 | ADVERTISED_TP | ADVERTISED_Autoneg, 1000, 1, 1, 1},
        {"eth0", 0x494D, 0x0D41, 0x0200, 0x2000, 0x1140,
         SUPPORTED_100baseT_Full | SUPPORTED_10baseT_Half | kAlways | SUPPORTED_1000baseT_Full,
         ADVERTISED_100baseT_Full | ADVERTISED_10baseT_Full | ADVERTISED_Pause |
             ADVERTISED_Asym_Pause | ADVERTISED_TP | ADVERTISED_1000baseT_Full | ADVERTISED_Autoneg,
         1000, 1, 1, 1},
        // No extended status: no gigabit abilities; forced 100 full.
        {"eth0", 0x784D, 0x0101, 0x0100, 0x3000, 0x2100, k10_100 | kAlways,
         ADVERTISED_100baseT_Full | ADVERTISED_TP | ADVERTISED_1000baseT_Half, 100, 1, 0, 1},
        // PHY 0 lacks the gigabit capability; forced 10 half.
        {"phy0", 0x794D, 0x01E1, 0x0000, 0x3000, 0x0000, k10_100 | kAlways, k10_100 | ADVERTISED_TP,
         10, 0, 0, 0},
    };
    for (const auto& c : cases) {
        unsigned phy = c.phy;
        hk_switch_phy_poke(phy, 1, c.status);
        hk_switch_phy_poke(phy, 4, c.advertise);
        hk_switch_phy_poke(phy, 9, c.control1000);
        hk_switch_phy_poke(phy, 15, c.estatus);
        hk_switch_phy_poke(phy, 0, c.control);
        ethtool_cmd cmd = settings(c.dev);
        SCOPED_TRACE(std::string(c.dev) + " status 0x" + std::to_string(c.status));
        EXPECT_EQ(cmd.supported, c.supported);
        EXPECT_EQ(cmd.advertising, c.advertising);
        EXPECT_EQ(cmd.speed, c.speed);
        EXPECT_EQ(cmd.duplex, c.duplex);
        EXPECT_EQ(cmd.autoneg, c.autoneg);
        EXPECT_EQ(cmd.phy_address, c.phy);
        EXPECT_EQ(cmd.transceiver, XCVR_INTERNAL);
        EXPECT_EQ(cmd.port, PORT_TP);
        EXPECT_EQ(cmd.maxtxpkt + cmd.maxrxpkt, 0u);
    }
}

TEST_F(EthtoolTest, SettingsWriteAdvertisementGigabitControlAndControl) {
    // All-ones registers show both sides of a masked write: bits the driver owns are cleared, and
    // the others must survive.
    hk_switch_phy_poke(1, 4, 0xFFFF);
    hk_switch_phy_poke(1, 9, 0xFFFF);
    hk_switch_phy_poke(1, 0, 0xFFFF);
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_SSET;
    cmd.advertising = ADVERTISED_100baseT_Full | ADVERTISED_10baseT_Half | ADVERTISED_Pause |
                      ADVERTISED_1000baseT_Half;
    cmd.speed = SPEED_100;
    cmd.duplex = DUPLEX_FULL;
    cmd.autoneg = AUTONEG_ENABLE;
    cmd.phy_address = 1;
    ASSERT_EQ(request(cmd), 0);
    // The mask clears bits 5 to 8, 10 and 11; 100 full, 10 half and pause then set 8, 5 and 10,
    // giving 0xF73F.
    EXPECT_EQ(hk_switch_phy_peek(1, 4), (0xFFFF & 0xF21F) | 0x0100 | 0x0020 | 0x0400);
    EXPECT_EQ(hk_switch_phy_peek(1, 9), (0xFFFF & 0xFCFF) | 0x0100);
    // Speed, negotiation and duplex (bits 13, 12, 8 and 6) are cleared and set anew. For 100 full
    // with negotiation the outcome is 0xFFBF, with just the gigabit bit off.
    EXPECT_EQ(hk_switch_phy_peek(1, 0), (0xFFFF & ~0x3140) | 0x2000 | 0x1000 | 0x0100);
    EXPECT_TRUE(log_matching("Unable to change").empty());

    // Starts from the registers left by the first request, so an empty advertisement must also
    // remove the bits set there. Speed 1000 at half duplex leaves bit 6 as the one control bit
    // set.
    cmd.advertising = 0;
    cmd.speed = SPEED_1000;
    cmd.duplex = DUPLEX_HALF;
    cmd.autoneg = AUTONEG_DISABLE;
    cmd.port = PORT_FIBRE;
    cmd.maxtxpkt = 5;
    ASSERT_EQ(request(cmd), 0);
    EXPECT_EQ(hk_switch_phy_peek(1, 4), 0xF21F);
    EXPECT_EQ(hk_switch_phy_peek(1, 9), 0xFCFF);
    EXPECT_EQ(hk_switch_phy_peek(1, 0), (0xFFFF & ~0x3140) | 0x0040);
    // An unsupported port type or interrupt count does not fail the request; it is logged once and
    // the rest is applied.
    EXPECT_EQ(log_matching("Unable to change port type.  Only twisted-pair is supported").size(), 1u);
    EXPECT_EQ(log_matching("Unable to change packet interrupts.  This setting is not supported").size(),
              1u);
}

TEST_F(EthtoolTest, ThePhyAddressChoosesThePhyOfLaterRequests) {
    // Taking the current settings as the base changes little besides the PHY address.
    ethtool_cmd cmd = settings();
    cmd.cmd = ETHTOOL_SSET;
    cmd.phy_address = 0;
    ASSERT_EQ(request(cmd), 0);
    EXPECT_EQ(view().monitor_port, 0);
    EXPECT_EQ(settings().phy_address, 0u);
    // PHY 1 keeps its cable, so a link of 0 on eth0 proves that it now follows PHY 0.
    hk_switch_set_cable(0, 0);
    EXPECT_EQ(value(ETHTOOL_GLINK), 0u);
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "eth0");
    ASSERT_EQ(hk_netdev_ioctl(SIOCGMIIPHY, &ifr), 0);
    uint16_t phy_id;
    // The PHY number is the first 16-bit word of the request's union, copied out to avoid reading
    // it through another type.
    std::memcpy(&phy_id, &ifr.ifr_ifru, sizeof phy_id);
    EXPECT_EQ(phy_id, 0u);

    // Only PHYs 0 and 1 exist: another address changes nothing.
    hk_switch_mdio_clear();
    cmd.phy_address = 2;
    // The address is refused before any register is written: the MDIO log stays empty and the
    // monitored port does not move.
    EXPECT_EQ(request(cmd), -kEINVAL);
    EXPECT_EQ(view().monitor_port, 0);
    EXPECT_EQ(hk_switch_mdio_count(), 0u);
}

TEST_F(EthtoolTest, ChangesNeedNetAdmin) {
    hk_set_capable(HK_CAP_NET_ADMIN, 0);
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_SSET;
    // Address 0 differs from the monitored PHY 1, so a request that got through would be visible
    // in monitor_port.
    cmd.phy_address = 0;
    EXPECT_EQ(request(cmd), -kEPERM);
    ethtool_value restart{ETHTOOL_NWAY_RST, 0};
    EXPECT_EQ(request(restart), -kEPERM);
    ethtool_value level{ETHTOOL_SMSGLVL, 3};
    EXPECT_EQ(request(level), -kEPERM);
    EXPECT_EQ(view().monitor_port, 1);
    EXPECT_EQ(hk_switch_mdio_count(), 0u);
    EXPECT_EQ(use_debug, saved_debug_);
    // Reading needs no privilege: the pause query still succeeds with the capability gone.
    ethtool_pauseparam pause{};
    pause.cmd = ETHTOOL_GPAUSEPARAM;
    EXPECT_EQ(request(pause), 0);
}

TEST_F(EthtoolTest, SelfTestAndStringSets) {
    WithItems<ethtool_test, 8 * sizeof(uint64_t)> test;
    test.record.cmd = ETHTOOL_TEST;
    // The request succeeds even though the self-test reports failure; the verdict is in the flags
    // and the per-test results.
    ASSERT_EQ(request(test), 0);
    EXPECT_EQ(test.record.len, 3u);
    EXPECT_NE(test.record.flags & ETH_TEST_FL_FAILED, 0u);
    uint64_t results[3];
    std::memcpy(results, test.items, sizeof results);
    EXPECT_EQ(results[0], 100u);
    EXPECT_EQ(results[1], 101u);
    EXPECT_EQ(results[2], 102u);

    // The names are in the order of the results, so "Register Access" belongs to 100 and the
    // loopback to 102.
    EXPECT_EQ(strings(ETH_SS_TEST),
              (std::vector<std::string>{"Register Access", "Internal Memory", "PHY Loopback (local)"}));
    auto names = strings(ETH_SS_STATS);
    ASSERT_EQ(names.size(), 31u);
    // The part before the bar is the direction seen from an eth interface, the part after it from
    // a phy interface.
    EXPECT_EQ(names[0], "Octets    <eth>|<phy>->Rx|Rx");
    EXPECT_EQ(names[6], "PausePkts              Rx|Rx");
    EXPECT_EQ(names[20], "Pkts1024ToMaxPktOctets Tx|Rx");
    EXPECT_EQ(names[30], "Discard                Tx|Rx");
    WithItems<ethtool_gstrings, 64> other;
    other.record.cmd = ETHTOOL_GSTRINGS;
    other.record.string_set = ETH_SS_PRIV_FLAGS;
    EXPECT_EQ(request(other), -kEINVAL);  // the core knows no size for it

    // Asked directly for another set, the driver warns above level 0.
    uint8_t buffer[ETH_GSTRING_LEN] = {};
    use_debug = 0;
    // Called through the operations table because the core refuses such a set before the driver
    // sees it.
    eth(0)->ethtool_ops->get_strings(eth(0), 5, buffer);
    EXPECT_TRUE(log_matching("Unsupported string set").empty());
    use_debug = 1;
    eth(0)->ethtool_ops->get_strings(eth(0), 5, buffer);
    EXPECT_EQ(log_matching("-WARN-Unsupported string set 5").size(), 1u);
}

TEST_F(EthtoolTest, StatisticsOfThePortAndThePhyInterfaces) {
    // Values above 32 bits reveal a counter of which only one half is read. Port 8 faces the host,
    // so directions swap for eth0: what this port transmits is received by the host and lands at
    // index 0, and its RxOctets at index 12. Pause counts come from port 1 instead.
    hk_switch_set_counter(8, 0x00, 0x100000001ull);  // TxOctets
    hk_switch_set_counter(8, 0x50, 0x200000002ull);  // RxOctets
    hk_switch_set_counter(8, 0x88, 0x300000003ull);  // RxGoodOctets
    hk_switch_set_counter(8, 0x5C, 99);              // pause counters of the IMP are not read
    hk_switch_set_counter(1, 0x5C, 11);              // RxPausePkts
    hk_switch_set_counter(1, 0x38, 12);              // TxPausePkts
    hk_switch_set_counter(0, 0x50, 0x400000004ull);
    hk_switch_set_counter(0, 0x00, 0x500000005ull);
    hk_switch_set_counter(0, 0x5C, 21);
    hk_switch_set_counter(0, 0x38, 22);
    struct {
        const char* dev;
        uint64_t values[5];  // indexes 0, 6, 12, 14, 21
    } cases[] = {
        {"eth0", {0x100000001ull, 11, 0x200000002ull, 12, 0x300000003ull}},
        {"phy0", {0x400000004ull, 21, 0x500000005ull, 22, 0x500000005ull}},
    };
    // Index 21 is fed differently per interface: eth0 takes the good octets counter, while phy0
    // repeats its TxOctets from index 12.
    const size_t indexes[] = {0, 6, 12, 14, 21};
    for (const auto& c : cases) {
        auto values = statistics(c.dev);
        ASSERT_EQ(values.size(), 31u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(values[indexes[i]], c.values[i]) << c.dev << " " << indexes[i];
    }
}

TEST_F(EthtoolTest, IdentifyLightsTheMonitoredPortAndRestores) {
    // Registers 0x18 and 0x1A of page 0; registers are 8 bytes apart in the mapping.
    const uintptr_t first = HK_SWITCH_BASE + 0x18 * 8, second = HK_SWITCH_BASE + 0x1A * 8;
    // Sleeps are recorded rather than waited for, so the 30-second case costs no time.
    hk_sleep_set_instant(1);
    struct {
        const char* dev;
        uint32_t seconds;
        // One bit for the monitored port: 2 is bit 1 for eth0 on port 1, and 1 is bit 0 for phy0.
        uint32_t lit;
        // A request for 60 seconds is cut to 30, and 0 seconds lights and restores without
        // sleeping.
        uint64_t slept_us;  // 0: no sleep
    } cases[] = {
        {"eth0", 0, 2, 0}, {"eth0", 5, 2, 5000000}, {"eth0", 60, 2, 30000000}, {"phy0", 1, 1, 1000000},
    };
    for (const auto& c : cases) {
        // Distinct contents make the restore visible, and show that the two registers are not
        // mixed up.
        hk_switch_poke(0x00, 0x18, 0, 0x1234);
        hk_switch_poke(0x00, 0x1A, 0, 0x5678);
        clear_records();
        hk_sleep_clear();
        ethtool_value id{ETHTOOL_PHYS_ID, c.seconds};
        ASSERT_EQ(request(id, c.dev), 0);
        // The list must match exactly: one write to take over the register and one to put back its
        // old value.
        EXPECT_EQ(writes_to(first), (std::vector<uint32_t>{0, 0x1234})) << c.seconds;
        EXPECT_EQ(writes_to(second), (std::vector<uint32_t>{c.lit, 0x5678})) << c.seconds;
        if (c.slept_us == 0) {
            EXPECT_EQ(hk_sleep_count(), 0u);
            continue;
        }
        ASSERT_EQ(hk_sleep_count(), 1u) << c.seconds;
        hk_sleep record;
        hk_sleep_get(0, &record);
        EXPECT_EQ(record.us, c.slept_us);
        EXPECT_STREQ(record.what, "msleep_interruptible");
    }
}

}  // namespace
}  // namespace netport_test
