// The module: parameters, log levels, probe of the platform device and its interfaces, remove
// and shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hk_alloc.h"
#include "hk_board.h"
#include "hk_module.h"
#include "hk_printk.h"
#include "netport_module_fixture.h"

namespace netport_test {
namespace {

using ProbeTest = ModuleTest;

// Loads the module under different parameters, board settings and injected failures, and checks
// the interfaces, their private view and the log. Board settings are read during the load, so each
// test makes them before load() and unloads before the next case. load() gives the probe's result,
// and a failed probe is still followed by unload() where another load comes after it. Failure
// tests compare the live allocations and the interface count with those before the load.
constexpr int kEFAULT = 14, kENOMEM = 12, kEEXIST = 17, kEOPNOTSUPP = 95;

TEST_F(ProbeTest, InitNamesTheVersionAndTheBuild) {
    ASSERT_EQ(load(), 0);
    auto lines = log_matching("Netport Init:");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 is a test for the prefix; what follows "Build at" changes with the
    // build and is not compared.
    EXPECT_EQ(lines[0].rfind(std::string("Netport Init:") + NETPORT_VERSION + ", Build at ", 0), 0u)
        << lines[0];
    EXPECT_STREQ(hk_module_info("netport", "version"), NETPORT_VERSION);
    EXPECT_STREQ(hk_module_info("netport", "description"), "bcm111xx netport driver");
    EXPECT_STREQ(hk_module_info("netport", "license"), "GPL");
}

TEST_F(ProbeTest, ParametersComeFromTheLoad) {
    ASSERT_EQ(load("use_debug=2 use_vlantype=1 use_devname=lan use_procfs=0"), 0);
    EXPECT_EQ(use_debug, 2);
    EXPECT_EQ(use_vlantype, 1);
    unload();
    // A second load without arguments finds the defaults, so nothing is carried over from the load
    // before.
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(use_debug, 0);
    EXPECT_EQ(use_vlantype, 0);
}

// Colons, dots or no separators give the same six bytes. A character that is no hex digit counts
// as 0 and the text is still accepted: "1g" becomes 0x10. Both port interfaces get the same
// address.
TEST_F(ProbeTest, MacTextsGiveOneAddress) {
    struct {
        const char* text;
        uint8_t mac[6];
    } cases[] = {
        {"02:00:00:1a:2b:3c", {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c}},
        {"0200001a2b3c", {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c}},
        {"02.00.00.1a.2b.3c", {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c}},
        {"02:00:00:1g:2b:3c", {0x02, 0x00, 0x00, 0x10, 0x2b, 0x3c}},
    };
    for (const auto& c : cases) {
        hk_board_set_macaddr(c.text);
        ASSERT_EQ(load(), 0) << c.text;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(std::memcmp(eth(i)->dev_addr, c.mac, 6), 0) << c.text << " eth" << i;
        unload();
    }
}

TEST_F(ProbeTest, PortInterfacesGetTheirSettings) {
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(hk_netdev_count(), 2u);
    for (int i = 0; i < 2; ++i) {
        const net_device* dev = eth(i);
        ASSERT_NE(dev, nullptr);
        // The Ethernet header plus the four bytes of an 802.1Q tag.
        EXPECT_EQ(dev->hard_header_len, 14 + 4);
        // Without these features the stack hands over each frame in one linear buffer.
        EXPECT_EQ(dev->features & (NETIF_F_SG | NETIF_F_FRAGLIST), 0u);
        EXPECT_EQ(dev->tx_queue_len, 1024u);
        EXPECT_EQ(dev->watchdog_timeo, 500);
        EXPECT_EQ(dev->irq, 8u);
        EXPECT_NE(dev->ethtool_ops, nullptr);
        netport_view v = view(dev);
        EXPECT_EQ(v.port_index, i);
        EXPECT_EQ(v.napi_weight, 64);
        // Either interface's view leads to both, so they can reach each other whichever one is
        // asked.
        EXPECT_EQ(v.ports[0], eth(0));
        EXPECT_EQ(v.ports[1], eth(1));
    }
    // The MII record of the local interface: PHY 1 with its registers 4, 24 and 0.
    netport_view v = view();
    EXPECT_EQ(v.monitor_port, 1);
    EXPECT_EQ(v.mii_phy_id, 1);
    // Compared with the PHY register itself, so the check holds whatever the model starts with.
    EXPECT_EQ(v.mii_advertising, hk_switch_phy_peek(1, 4));
    EXPECT_EQ(v.mii_force_media, 0);
    EXPECT_EQ(v.cap_ports, 2);
    EXPECT_EQ(hk_platform_device_bound(pdev_), 1);
}

TEST_F(ProbeTest, PhyInterfacesNeedTwoCapability3Ports) {
    struct {
        int port0, port1;
        bool phys;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        hk_board_set_cap(3, 0, c.port0);
        hk_board_set_cap(3, 1, c.port1);
        ASSERT_EQ(load(), 0);
        net_device* phy0 = hk_netdev_by_name("phy0");
        EXPECT_EQ(phy0 != nullptr, c.phys) << c.port0 << c.port1;
        EXPECT_EQ(hk_netdev_by_name("phy1") != nullptr, c.phys);
        // The capability is counted even when it is not enough: ports 1 and 0 give a count of 1
        // and no PHY interface.
        EXPECT_EQ(view().cap_phys, c.port0 + c.port1);
        if (phy0) {
            EXPECT_EQ(view(phy0).monitor_port, 0);
            EXPECT_EQ(view(hk_netdev_by_name("phy1")).monitor_port, 1);
            EXPECT_EQ(view().phys[0], phy0);
            // No transmit operation: the PHY interfaces cannot be brought up.
            EXPECT_EQ(hk_netdev_open(phy0), -kEOPNOTSUPP);
        }
        unload();
        EXPECT_EQ(hk_netdev_count(), 0u);
    }
}

// The counters of interfaces being freed.
uint32_t g_freed_netport_errors = 0;
// Called while an interface is being freed. After a failed probe there is no interface left to
// ask, so its counters have to be taken here. They are summed over the freed interfaces.
void count_freed_errors(const net_device* dev) {
    netport_view v{};
    netport_view_of(dev, &v);
    g_freed_netport_errors += v.nr_netport_error;
}

TEST_F(ProbeTest, NoPortWithCapability1LeavesNothing) {
    hk_board_set_cap(1, 0, 0);
    // The value 2 does not count as having the capability: with 0 and 2 the probe still finds no
    // port.
    hk_board_set_cap(1, 1, 2);
    long live = hk_alloc_live();
    g_freed_netport_errors = 0;
    hk_netdev_on_free(count_freed_errors);
    EXPECT_EQ(load(), -kEFAULT);
    EXPECT_EQ(g_freed_netport_errors, 1u);
    EXPECT_EQ(log_matching("No ethernet ports available").size(), 1u);
    EXPECT_EQ(hk_netdev_count(), 0u);
    EXPECT_EQ(hk_platform_device_bound(pdev_), 0);
    EXPECT_EQ(hk_alloc_live(), live);
}

TEST_F(ProbeTest, AllocationAndRegistrationFailuresLeaveNothing) {
    hk_board_set_cap(3, 0, 1);
    hk_board_set_cap(3, 1, 1);
    long live = hk_alloc_live();
    // The two port interfaces: the probe fails with nothing left.
    for (long n = 1; n <= 2; ++n) {
        hk_alloc_fail_nth(n);
        EXPECT_EQ(load(), -kENOMEM) << n;
        EXPECT_EQ(log_matching("Failed to alloc device").size(), 1u);
        EXPECT_EQ(hk_netdev_count(), 0u);
        EXPECT_EQ(hk_alloc_live(), live);
        unload();
        hk_printk_clear();
    }
    for (long n = 1; n <= 2; ++n) {
        // The code of the failed registration comes out of the probe unchanged.
        hk_netdev_fail_register(n, -kEEXIST);
        EXPECT_EQ(load(), -kEEXIST) << n;
        EXPECT_EQ(log_matching("Failed to register device").size(), 1u);
        EXPECT_EQ(hk_netdev_count(), 0u);
        EXPECT_EQ(hk_alloc_live(), live);
        unload();
        hk_printk_clear();
    }
    // A PHY interface is optional: the probe goes on without it.
    struct {
        // The third allocation and the third registration belong to phy0; 0 leaves that kind of
        // failure out. phy1 is still made, so one lost PHY interface does not take the other with
        // it.
        long alloc_n, register_n;
        const char* message;
    } phy_cases[] = {{3, 0, "Failed to alloc PHY device"}, {0, 3, "Failed to register PHY device"}};
    for (const auto& c : phy_cases) {
        hk_alloc_fail_nth(c.alloc_n);
        hk_netdev_fail_register(c.register_n, -kEEXIST);
        EXPECT_EQ(load(), 0);
        EXPECT_EQ(log_matching(c.message).size(), 1u) << c.message;
        EXPECT_EQ(hk_netdev_by_name("phy0"), nullptr);
        EXPECT_NE(hk_netdev_by_name("phy1"), nullptr);
        unload();
        EXPECT_EQ(hk_alloc_live(), live);
        hk_printk_clear();
    }
}

// Errors at level 0 and above, warnings above 0, traces above 1; colour codes around the first two.
TEST_F(ProbeTest, LogLinesFollowTheLevel) {
    const std::string error =
        "\033[1;31mnetport[bcmring_net_probe:    ]-ERR-No ethernet ports available\033[0m";
    const std::string warning =
        "\033[1;33mnetport[netdev_ethStart:    ]-WARN-Ethernet initialization successful (rc=0)\033[0m";
    const std::string trace = "netport:bcmring_net configuration: brcmMode=0, descRx=64, descTx=1024";
    // A line with its source line number blanked.
    auto blank_line_number = [](std::string text) {
        size_t colon = text.find(':', text.find('['));
        if (colon != std::string::npos && text.size() > colon + 4 && text[colon + 5] == ']')
            text.replace(colon + 1, 4, "    ");
        return text;
    };
    struct {
        int level;
        bool errors, warnings, traces;
    } cases[] = {{-1, false, false, false}, {0, true, false, false}, {1, true, true, false},
                 {2, true, true, true}};
    // With no port the probe fails only after the configuration trace and the success warning of
    // the Ethernet start, so one load can yield all three kinds of line.
    hk_board_set_cap(1, 0, 0);
    hk_board_set_cap(1, 1, 0);
    for (const auto& c : cases) {
        std::string args = "use_debug=" + std::to_string(c.level);
        EXPECT_EQ(load(args.c_str()), -kEFAULT);
        bool errors = false, warnings = false, traces = false;
        for (const auto& line : support::printk_lines()) {
            std::string text = blank_line_number(line.text);
            // The kernel's own level must fit too: 3 is an error, 4 a warning.
            errors |= text == error && line.level == 3;
            warnings |= text == warning && line.level == 4;
            traces |= text == trace;
        }
        EXPECT_EQ(errors, c.errors) << c.level;
        EXPECT_EQ(warnings, c.warnings) << c.level;
        EXPECT_EQ(traces, c.traces) << c.level;
        unload();
        hk_printk_clear();
    }
}

TEST_F(ProbeTest, RemoveAndShutdown) {
    hk_board_set_cap(3, 0, 1);
    hk_board_set_cap(3, 1, 1);
    long live = hk_alloc_live();
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(hk_netdev_count(), 4u);
    // No interface is opened here, so the IMP port is turned on by hand; otherwise shutdown would
    // find it off and its effect would not show.
    ethHw_macEnableSet(ETHHW_PORT_IMP, 1, 1);
    ethHw_impEnableSet(1);
    hk_platform_shutdown();
    EXPECT_EQ(hk_switch_peek(0x00, 8, 0) & 0x3, 0x3u);  // port 8 receive and transmit off
    int imp = -1;
    ethHw_impEnableGet(&imp);
    EXPECT_EQ(imp, 0);
    unload();
    EXPECT_EQ(hk_netdev_count(), 0u);
    EXPECT_EQ(hk_alloc_live(), live);
}

}  // namespace
}  // namespace netport_test
