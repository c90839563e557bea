// The /proc/netport tree: its entries and their modes, the texts read, the commands written,
// the MDIO console, the address table dump and the removal.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hk_proc.h"
#include "hk_user.h"
#include "netport_module_fixture.h"

namespace netport_test {
namespace {

// Reads and writes the entries under /proc/netport as a user would and checks the text, the result
// and the effect on the switch model, the interface layer or the log. A write that is accepted
// returns the length of the text, even where the command in it is then ignored; a refused one
// returns a negative error. eth0 entries act on the network port, switch port and PHY 1, and eth1
// entries on the PC port, number 0. Many steps build on the state left by the step before, so
// their order matters.
constexpr long kEACCES = 13, kEFAULT = 14, kENOENT = 2, kEINVAL = 22, kFail = -14;

const char* const kGlobals[] = {"ver",        "dbg",        "mdio",     "bsp",        "flow_ctrl",
                                "hw_stats",   "sw_stats",   "mii_mode", "router",     "power_mode",
                                "span_to_pc", "hw_reset",   "sw_reset", "vlan_table", "arl_table"};
// Appended to the interface name, as in eth0_mode. With two interfaces that makes 26 entries
// beside the 15 global ones.
const char* const kPortEntries[] = {"_mode",     "_port_qos", "_link",     "_vlan_en", "_vlan_cfi",
                                    "_vlan_vid", "_vlan_pri", "_8021x",    "_hw_stats", "_sw_stats",
                                    "_loop",     "_down",     "_nego"};

std::string path_of(const std::string& entry) { return "/proc/netport/" + entry; }

// The whole text, read in windows of `window` bytes until a read gives 0.
std::string read_entry(const std::string& entry, size_t window = 4096) {
    std::string text;
    std::vector<char> buf(window);
    long long pos = 0;
    // The bound stops the loop on an entry that gives text for ever. pos is advanced by the read,
    // so the next window starts where the last one ended.
    for (int reads = 0; reads < 1000; ++reads) {
        long n = hk_proc_read(path_of(entry).c_str(), buf.data(), buf.size(), &pos);
        EXPECT_GE(n, 0) << entry;
        if (n <= 0) break;
        text.append(buf.data(), static_cast<size_t>(n));
    }
    return text;
}

// Sends the text without its terminator, so the expected result is its length: "3\n" gives 2.
long write_entry(const std::string& entry, const std::string& text) {
    return hk_proc_write(path_of(entry).c_str(), text.data(), text.size());
}

// The newline at the end of the text gives no extra empty line, so the size is the number of lines
// printed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ProcfsTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(load("use_debug=1"), 0);
        // Tests write a new level through dbg. TearDown puts this one back before the module goes,
        // even when an assertion has ended the test early.
        saved_debug_ = use_debug;
        // Drops the lines of the load, so the log counts in the tests start from nothing.
        clear_records();
    }
    void TearDown() override {
        use_debug = saved_debug_;
        ModuleTest::TearDown();
    }
    int saved_debug_ = 0;
};

TEST_F(ProcfsTest, EntriesAreReadableByAllAndWritableByTheAdministrator) {
    std::vector<std::string> entries(std::begin(kGlobals), std::end(kGlobals));
    for (const char* port : {"eth0", "eth1"})
        for (const char* suffix : kPortEntries) entries.push_back(std::string(port) + suffix);
    char buf[16];
    for (const auto& entry : entries) {
        long long pos = 0;
        EXPECT_GE(hk_proc_read(path_of(entry).c_str(), buf, sizeof buf, &pos), 0) << entry;
    }
    // With this capability the caller passes over the file modes. Without it the mode bits decide:
    // reading stays open, and the write is refused before a handler sees it, so even the reset
    // entries do nothing.
    hk_set_capable(HK_CAP_DAC_OVERRIDE, 0);
    for (const auto& entry : entries) {
        long long pos = 0;
        EXPECT_GE(hk_proc_read(path_of(entry).c_str(), buf, sizeof buf, &pos), 0) << entry;
        EXPECT_EQ(write_entry(entry, "1"), -kEACCES) << entry;
    }
    hk_set_capable(HK_CAP_DAC_OVERRIDE, 1);
    unload();
    long long pos = 0;
    // Both the entry and its directory must be gone after the unload.
    EXPECT_EQ(hk_proc_read("/proc/netport/ver", buf, sizeof buf, &pos), -kENOENT);
    EXPECT_EQ(hk_proc_read("/proc/netport", buf, sizeof buf, &pos), -kENOENT);
}

TEST_F(ProcfsTest, FixedTexts) {
    std::string ver = read_entry("ver");
    EXPECT_EQ(ver.rfind("Version :1.0.3.7\nBuild at:", 0), 0u) << ver;
    EXPECT_EQ(ver.back(), '\n');
    // A read at the end of the text gives nothing.
    char buf[64];
    long long pos = static_cast<long long>(ver.size());
    EXPECT_EQ(hk_proc_read("/proc/netport/ver", buf, sizeof buf, &pos), 0);

    EXPECT_EQ(read_entry("dbg"), "use_debug=1\n");
    EXPECT_EQ(read_entry("mdio"),
              "Help:\necho cmd[C] addr[H] reg[H] val[H] > /proc/netport/mdio\nw:write phy reg\n"
              "r:read phy reg\ns:set phy reg bit\nc:clear phy reg bit\nx:phy test\n");
    for (const char* entry : {"mii_mode", "router", "power_mode", "span_to_pc", "eth0_hw_stats"})
        EXPECT_EQ(read_entry(entry), "do not support now!\n") << entry;
    EXPECT_EQ(read_entry("eth1_8021x"), "do not support\n");
    EXPECT_EQ(read_entry("hw_reset"), "");
    EXPECT_EQ(read_entry("eth0_link"), "PORT[0] Link up\n");
    // Switch port 0 is eth1's, although the text numbers ports by interface: eth1 prints PORT[1].
    hk_switch_set_cable(0, 0);
    EXPECT_EQ(read_entry("eth1_link"), "PORT[1] Link down\n");
}

TEST_F(ProcfsTest, DebugLevel) {
    EXPECT_EQ(write_entry("dbg", "3\n"), 2);
    EXPECT_EQ(use_debug, 3);
    // A negative level is accepted as a write but changes nothing. The level in force is logged in
    // both cases, hence two lines with 3.
    EXPECT_EQ(write_entry("dbg", "-1"), 2);
    EXPECT_EQ(use_debug, 3);
    EXPECT_EQ(log_matching("use_debug=3").size(), 2u);
    EXPECT_EQ(write_entry("dbg", "x"), -kEINVAL);
    // A long text is read only as far as the command buffer goes.
    EXPECT_EQ(write_entry("dbg", "2" + std::string(500, ' ')), 501);
    EXPECT_EQ(use_debug, 2);
    char text[4] = "1";
    hk_user_block(text, sizeof text);
    EXPECT_EQ(hk_proc_write("/proc/netport/dbg", text, 1), -kEFAULT);
    // Lifted at once, because the blocked range is a buffer on this test's stack.
    hk_user_unblock_all();
    EXPECT_EQ(use_debug, 2);
}

TEST_F(ProcfsTest, FlowControlAndStormProtection) {
    const char* help = "\nHelp:\necho cmd[C] > /proc/netport/flow_ctrl\nt:set Tx flow control\n"
                       "r:set Rx flow control\na:set Tx and Rx flow control\nc:colse flow control\n";
    struct {
        const char* command;
        long rc;
        int mode;
        const char* line;
    } flows[] = {{"a", 1, 3, "TX and RX flow control\n"}, {"c", 1, 0, "Close flow control\n"},
                 {"r", 1, 1, "RX flow control\n"},        {"t", 1, 2, "TX flow control\n"},
                 {"x", kFail, 2, "TX flow control\n"}};
    // The rows run in order: "x" is refused and leaves mode 2 from the "t" before it. In the mode,
    // 1 is receive, 2 is transmit and 3 is both. kFail carries its sign already, unlike the other
    // codes.
    for (const auto& f : flows) {
        EXPECT_EQ(write_entry("flow_ctrl", f.command), f.rc) << f.command;
        EXPECT_EQ(bcm111xx_if_get_flowctrl(1), f.mode) << f.command;
        EXPECT_EQ(read_entry("flow_ctrl"), std::string(f.line) + help) << f.command;
    }

    EXPECT_EQ(read_entry("bsp"), "LAN: 0\nWAN: 0\n");
    // The first number picks the side, 0 for WAN and 1 for LAN, and the third is the level that
    // the read shows. All three are required.
    EXPECT_EQ(write_entry("bsp", "0 100 3"), 7);
    EXPECT_EQ(write_entry("bsp", "1 10 5"), 6);
    EXPECT_EQ(read_entry("bsp"), "LAN: 5\nWAN: 3\n");
    EXPECT_EQ(write_entry("bsp", "1 100"), -kEINVAL);
    EXPECT_EQ(write_entry("bsp", "1 100 9"), 7);  // refused by the interface layer, not reported
    // A stored rate that no level gives.
    ASSERT_EQ(ethHw_portRateIngressSet(0, 5000, 500), 0);
    EXPECT_EQ(read_entry("bsp"), "LAN: UNKNOW\nWAN: 3\n");
}

TEST_F(ProcfsTest, Statistics) {
    // Above 32 bits on purpose: a counter cut to its low half would print 1 instead of 4294967297.
    hk_switch_set_counter(8, 0x00, 0x100000001ull);  // TxOctets
    hk_switch_set_counter(8, 0x08, 7);               // TxDropPkts
    // The pause count is taken from port 1 while the other counters set here belong to port 8.
    hk_switch_set_counter(1, 0x5C, 11);              // RxPausePkts of the network port
    hk_switch_set_counter(8, 0xC0, 12);              // RxDiscard
    auto hw = lines_of(read_entry("hw_stats"));
    ASSERT_EQ(hw.size(), 31u);
    EXPECT_EQ(hw[0], "TxOctets                        : 4294967297");
    EXPECT_EQ(hw[1], "TxDropPkts                      : 7");
    EXPECT_EQ(hw[6], "RxPausePkts                     : 11");
    // The name padded to 32 characters and ": " make 34; the value itself is left open.
    EXPECT_EQ(hw[12].substr(0, 34), "RxOctets                        : ");
    EXPECT_EQ(hw[30], "RxDiscard                       : 12");

    open();
    auto sw = lines_of(read_entry("sw_stats"));
    ASSERT_EQ(sw.size(), 22u);
    EXPECT_EQ(sw[0], "nr_start                        : 1");
    EXPECT_EQ(sw[4].substr(0, 10), "rx_packets");
    EXPECT_EQ(sw[21].substr(0, 10), "tx_overmem");
    auto port = lines_of(read_entry("eth0_sw_stats"));
    ASSERT_EQ(port.size(), 24u);
    EXPECT_EQ(port[0], "mtu                             : 1500");
    EXPECT_EQ(port[1].substr(0, 10), "rx_packets");
    EXPECT_EQ(port[23].substr(0, 13), "tx_compressed");
    EXPECT_EQ(write_entry("eth0_sw_stats", "x"), -kEINVAL);
    EXPECT_EQ(write_entry("eth0_sw_stats", "1"), 1);

    // Small reads add up to the whole text.
    for (const char* entry : {"hw_stats", "sw_stats", "eth1_sw_stats"})
        EXPECT_EQ(read_entry(entry, 100), read_entry(entry)) << entry;
    hk_netdev_close(eth(0));
}

TEST_F(ProcfsTest, VlanTable) {
    // A destroyed VLAN stays in the listing and shows all bits set in both maps.
    ASSERT_EQ(ethHw_vlanDestroy(5), 0);
    ASSERT_EQ(bcm111xx_if_set_vlan(1, 1, 100, 0, 0, 1), 0);
    auto lines = lines_of(read_entry("vlan_table"));
    // VLANs 0 to 100 make 101 lines, where the index is the VLAN id; VLAN 4095 and three port
    // lines bring it to 105.
    ASSERT_EQ(lines.size(), 105u);
    EXPECT_EQ(lines[0], "vid=0 pbmp=3 ubmp=0");
    EXPECT_EQ(lines[5], "vid=5 pbmp=ffffffff ubmp=ffffffff");
    // Bit n of a map stands for port n: ports 0 and 1 are members, and port 0 sends untagged.
    EXPECT_EQ(lines[100], "vid=100 pbmp=3 ubmp=1");
    EXPECT_EQ(lines[101].rfind("vid=4095 ", 0), 0u);
    EXPECT_EQ(lines[102], "PORT_0 vid=100");
    EXPECT_EQ(lines[103], "PORT_1 vid=4095");
    EXPECT_EQ(lines[104], "PORT_2 vid=4095");
}

TEST_F(ProcfsTest, AddressTableGoesToTheLog) {
    const uint8_t group[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x07};
    ASSERT_EQ(ethHw_AddArlStatic(kPeerMac, 100, 1), 0);
    // Port map 0x103 is ports 0, 1 and 8. A multicast entry is printed with this map, a unicast
    // one with a single port number.
    ASSERT_EQ(ethHw_arlEntrySet(group, 0x12, 0x103, 3, 1, 0), 0);
    ASSERT_EQ(ethHw_l2AgeTimerSet(300), 0);
    clear_records();
    // The read itself gives no text; it sets off the dump, whose lines are then looked up in the
    // log.
    EXPECT_EQ(read_entry("arl_table"), "");
    auto peer = log_matching("00-11-22-33-44-55");
    // The walk through the table must report an entry once, not again from another place.
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_NE(peer[0].find(" vid=0x064=100   static=1  pri=0  port=1"), std::string::npos) << peer[0];
    EXPECT_EQ(peer[0].find("["), 0u);
    auto multicast = log_matching("01-00-5e-00-00-07");
    ASSERT_EQ(multicast.size(), 1u);
    EXPECT_NE(multicast[0].find(" vid=0x012=18    static=0  pri=3  portmap=0x103"), std::string::npos)
        << multicast[0];
    EXPECT_EQ(log_matching("No more entries found").size(), 1u);
    EXPECT_EQ(log_matching("Age time: 300").size(), 1u);
}

TEST_F(ProcfsTest, MdioConsole) {
    // Different values in the two registers show which one a command reached.
    hk_switch_phy_poke(1, 2, 0xABCD);
    hk_switch_phy_poke(0, 0, 0x1234);
    struct {
        const char* command;
        const char* logged;
    } reads[] = {
        {"r 0x1 0x2", "mdio read:phy=1,reg=2,val=0x0000abcd"},
        {"r 1 2", "mdio read:phy=0,reg=0,val=0x00001234"},  // only the command letter parses
        {"r 0x1 0x20", "mdio read:phy=1,reg=32,val=0xffffffff"},
        {"q 0x1", "mdio :invalid cmd,q!"},
    };
    for (const auto& r : reads) {
        clear_records();
        hk_switch_mdio_clear();
        EXPECT_EQ(write_entry("mdio", r.command), static_cast<long>(std::strlen(r.command)));
        EXPECT_EQ(log_matching(r.logged).size(), 1u) << r.command;
    }
    EXPECT_EQ(hk_switch_mdio_count(), 0u);  // register 32 and 'q' reach no PHY
    EXPECT_EQ(write_entry("mdio", ""), -kEINVAL);

    hk_switch_phy_poke(0, 4, 0x01E1);
    // The three commands work on one another's result: 0x0DE1 written, 0x0C00 cleared gives
    // 0x01E1, and 0x0400 set gives 0x05E1.
    EXPECT_GT(write_entry("mdio", "w 0x0 0x4 0xde1"), 0);
    EXPECT_EQ(hk_switch_phy_peek(0, 4), 0x0DE1);
    EXPECT_EQ(log_matching("mdio write:phy=0,reg=4,val=0x00000de1").size(), 1u);
    EXPECT_GT(write_entry("mdio", "c 0x0 0x4 0xc00"), 0);
    EXPECT_EQ(hk_switch_phy_peek(0, 4), 0x01E1);
    EXPECT_EQ(log_matching("mdio clrbit:phy=0,reg=4,val=0x00000c00").size(), 1u);
    EXPECT_GT(write_entry("mdio", "s 0x0 0x4 0x400"), 0);
    EXPECT_EQ(hk_switch_phy_peek(0, 4), 0x05E1);
    EXPECT_EQ(log_matching("mdio setbit:phy=0,reg=4,val=0x00000400").size(), 1u);
}

TEST_F(ProcfsTest, MdioAbilitiesOfBothPhys) {
    hk_switch_phy_poke(0, 0, 0x2100);  // forced 100 full
    // Bit 9 of register 9 advertises 1000Base-T full duplex.
    hk_switch_phy_poke(0, 9, 0x0200);
    hk_switch_set_cable(0, 0);         // no link partner
    clear_records();
    EXPECT_GT(write_entry("mdio", "x"), 0);
    // The command goes through both PHYs, so a count of 2 means that both printed the line and 1
    // that they differ.
    EXPECT_EQ(log_matching("PORT[0]").size(), 1u);
    EXPECT_EQ(log_matching("PORT[1]").size(), 1u);
    EXPECT_EQ(log_matching("mdio read : phy=1").size(), 1u);
    EXPECT_EQ(log_matching("mdio : Auto-Negotiation on").size(), 1u);  // PHY 1
    EXPECT_EQ(log_matching("mdio :Auto-Negotiation off").size(), 1u);
    EXPECT_EQ(log_matching("mdio : Force 100Base-T").size(), 1u);
    EXPECT_EQ(log_matching("mdio : Force full duplex").size(), 1u);
    // The speed follows "mdio : " directly, so the lines about the link partner do not match, nor
    // do those saying "is not supported".
    EXPECT_EQ(log_matching("mdio : 100Base-T full duplex is supported").size(), 2u);
    EXPECT_EQ(log_matching("mdio : 1000Base-T full duplex is supported").size(), 1u);
    EXPECT_EQ(log_matching("mdio : 1000Base-T half duplex is not supported").size(), 2u);
    EXPECT_EQ(log_matching("mdio : link partner 100Base-T full duplex is supported").size(), 1u);
    EXPECT_EQ(log_matching("mdio : link partner 100Base-T full duplex is not supported").size(), 1u);
    EXPECT_EQ(log_matching("mdio : link partner 1000Base-T half duplex is supported").size(), 1u);
}

TEST_F(ProcfsTest, PortModeQosAndPhySettings) {
    struct {
        const char* word;
        uint16_t control;  // PHY 1 register 0 afterwards, from 0
    } modes[] = {{"auto", 0x1200}, {"fd100", 0x2300}, {"hd100", 0x2200}, {"fd10", 0x0300},
                 {"hd10", 0x0200}, {"other", 0x1200}};
    for (const auto& m : modes) {
        // Cleared before each word, so the register shows that word's bits alone. Bit 9, restart,
        // is set by all of them: "fd100" is 0x2000 for the speed, 0x0100 for full duplex and
        // 0x0200, together 0x2300. An unknown word acts like "auto".
        hk_switch_phy_poke(1, 0, 0);
        EXPECT_EQ(write_entry("eth0_mode", m.word), static_cast<long>(std::strlen(m.word)));
        EXPECT_EQ(hk_switch_phy_peek(1, 0), m.control) << m.word;
    }
    // Blanks hold no word at all, which is refused, unlike an unknown word.
    EXPECT_EQ(write_entry("eth0_mode", " \n"), -kEINVAL);
    // PHY 0 belongs to eth1; 0x2100 is 100 Mbit/s with full duplex and no auto-negotiation.
    hk_switch_phy_poke(0, 0, 0x2100);
    EXPECT_EQ(read_entry("eth1_mode"), "PORT[1] mode 100FD\n");
    hk_switch_phy_poke(0, 0, 0x2040);  // both speed bits: no mode
    EXPECT_EQ(read_entry("eth1_mode"), "");

    const char* names[] = {"close", "802.1P", "DiffServ", "802.1P and DiffServ"};
    const char* words[] = {"close", "8021p", "diff", "all"};
    for (int mode = 0; mode < 4; ++mode) {
        EXPECT_GT(write_entry("eth0_port_qos", words[mode]), 0);
        EXPECT_EQ(bcm111xx_if_get_qos(0), mode);
        EXPECT_EQ(lines_of(read_entry("eth0_port_qos"))[0], std::string("PORT[0] Qos ") + names[mode]);
    }
    // An unknown word is not refused: it closes QoS, which "all" had left at mode 3.
    EXPECT_GT(write_entry("eth0_port_qos", "fast"), 0);
    EXPECT_EQ(bcm111xx_if_get_qos(0), 0);

    EXPECT_EQ(write_entry("eth0_loop", "1"), 1);
    EXPECT_EQ(hk_switch_phy_peek(1, 24), 0xC007);
    EXPECT_EQ(read_entry("eth0_down"), "down=0\n");
    // Set on eth1 alone; the flag is kept for each interface.
    EXPECT_EQ(write_entry("eth1_down", "1"), 1);
    EXPECT_EQ(read_entry("eth1_down"), "down=1\n");
    hk_switch_phy_poke(1, 0, 0x1140);
    EXPECT_EQ(read_entry("eth0_nego"), "NEGO=0\n");
    EXPECT_EQ(write_entry("eth0_nego", "1"), 1);
    EXPECT_EQ(read_entry("eth0_nego"), "NEGO=1\n");
    EXPECT_EQ(write_entry("eth0_nego", "on"), -kEINVAL);
    EXPECT_EQ(write_entry("eth1_8021x", "1"), 1);
    const uint8_t group03[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
    // The mask keeps the nine port bits. Enabling 802.1X sends this group address to ports 0, 1
    // and 8.
    EXPECT_EQ(hk_switch_arl_lookup(group03, 0) & 0x1FF, 0x103u);
    EXPECT_EQ(write_entry("span_to_pc", "1"), 1);
    int on = 0;
    ethHw_MirrorModeGet(&on);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(write_entry("span_to_pc", "on"), -kEINVAL);
}

TEST_F(ProcfsTest, VlanEntriesReplaceOneFieldOfTheSidesSettings) {
    // The phone's VLAN id is kept while its VLAN is off: the IMP stays in VLAN 4095, 802.1Q off.
    EXPECT_EQ(write_entry("eth0_vlan_vid", "100"), 3);
    EXPECT_EQ(read_entry("eth0_vlan_vid"), "100\n");
    EXPECT_EQ(read_entry("eth0_vlan_en"), "0 0\n");
    int vid = -1, on = -1;
    ethHw_portUntaggedVlanGet(ETHHW_PORT_IMP, &vid);
    ethHw_vlanModeGet(0, &on);
    EXPECT_EQ(vid, 4095);
    EXPECT_EQ(on, 0);

    EXPECT_EQ(write_entry("eth1_vlan_en", "1 1"), 3);  // the PC side's VLAN turns 802.1Q on
    // Stored while eth0's VLAN is still off, and put to use by the "1 0" further down.
    EXPECT_EQ(write_entry("eth0_vlan_vid", "200"), 3);
    ethHw_vlanModeGet(0, &on);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(read_entry("eth1_vlan_en"), "1 1\n");

    EXPECT_EQ(write_entry("eth0_vlan_pri", "5"), 1);
    EXPECT_EQ(write_entry("eth0_vlan_en", "1 0"), 3);
    EXPECT_EQ(read_entry("eth0_vlan_pri"), "5\n");
    EXPECT_EQ(read_entry("eth0_vlan_cfi"), "0\n");
    // The enable used the stored id: the board's address is now found in VLAN 200, towards port 8,
    // the IMP.
    EXPECT_EQ(hk_switch_arl_lookup(kBoardMac, 200) & 0x1FF, 8u);

    // The enable entry takes two numbers; one is refused as a bad text.
    EXPECT_EQ(write_entry("eth0_vlan_en", "1"), -kEINVAL);
    EXPECT_EQ(write_entry("eth0_vlan_vid", "x"), -kEINVAL);
    clear_records();
    // A priority has three bits, so 7 is the highest. 9 parses but is refused when the settings
    // are applied, which gives kFail and a log line instead of -EINVAL.
    EXPECT_EQ(write_entry("eth0_vlan_pri", "9"), kFail);
    EXPECT_EQ(write_entry("eth0_vlan_vid", "-1"), kFail);
    EXPECT_EQ(log_matching("-ERR-set vlan en failed!").size(), 2u);
    // A refused setting is not stored; the last good id stays.
    EXPECT_EQ(read_entry("eth0_vlan_vid"), "200\n");
}

}  // namespace
}  // namespace netport_test
