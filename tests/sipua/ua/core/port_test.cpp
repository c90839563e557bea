// The port layer over fixtures: interface list and local addresses from proc files and a fake
// ioctl table, the wildcard and directory scan, MAC, hardware version and model name, the STUN
// mapping of RTP ports, the direct-IP set-up and the fatal check.
#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <map>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "iface_fixture.h"
#include "rootfs.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_stack.h"
#include "stack/transport/ecore_transport.h"
#include "support/phone_root.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/gif.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_main_thread.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/services/sipua_misc.h"

namespace core_test {
namespace {

// Drives the port layer against a fake phone: interface data sits in the shared tables below and
// in files under a per-test root, and the answers are compared together with the recorded log
// lines. The plain fixture covers addresses, names, directory scans and versions. The account
// fixture adds a stack context, a line context and one call, which the RTP port and direct-IP
// tests need. Draws, STUN answers and reports are replaced through hooks that work on
// namespace-level counters, so a test sets those counters before it makes the first call.
std::map<std::string, fake_iface>& g_ifaces = FakeInterfaces::ifaces();
std::string& g_driver_version = FakeInterfaces::driver_version();
std::vector<std::string>& g_conf_names = FakeInterfaces::conf_names();

class PortTest : public ::testing::Test {
protected:
    // The port layer and the phone context hold state outside the fixture, so both are dropped
    // before and after a test. A context kept from an earlier test would describe that test's root
    // and not this one.
    void SetUp() override {
        LogRecorder::install();
        sipua_port_reset();
        sipua_phone_context_discard();  // loaded from this root on first use
    }
    void TearDown() override {
        sipua_port_reset();
        sipua_phone_context_discard();
    }

    void write_dev(const std::vector<std::string>& names) { interfaces_.write_dev(names); }
    // Each tuple holds the address as hex digits without colons, the scope value and the interface
    // name, as in /proc/net/if_inet6. Scope 0x00 is global and 0x20 is link-local.
    void write_inet6(const std::vector<std::tuple<std::string, int, std::string>>& lines) {
        interfaces_.write_inet6(lines);
    }

    // The root must be declared before the interfaces, because members are built in declaration
    // order and the fake interfaces take the root in their constructor.
    support::PhoneRoot root_;
    FakeInterfaces interfaces_{root_};
};

// Both interfaces are up and eth0 comes first in the device list, yet tun0 supplies the answer.
// The ::1 in the IPv6 field is only a filler, so the flags name IPv4 alone.
TEST_F(PortTest, TunnelAddressDecidesAloneAndTheOtherFamilyIsLoopback) {
    g_ifaces["tun0"] = {kUp, 65534, "10.8.0.2", {}};
    g_ifaces["eth0"] = {kUp, ARPHRD_ETHER, "192.168.1.10", {}};
    write_dev({"eth0", "tun0"});
    sipua_local_addr_t local{};
    ASSERT_EQ(sipua_port_get_local_addr(&local), 0);
    EXPECT_STREQ(local.ipv4, "10.8.0.2");
    EXPECT_STREQ(local.ipv6, "::1");
    EXPECT_EQ(local.flags, SIPUA_LOCAL_ADDR_IPV4);
}

// Only br0 survives: lo is a loopback, eth1 is passed over although it is up, and eth2 and eth0
// are down. The link-local address of br0 is dropped for its scope, and the global address of eth1
// goes with its interface.
TEST_F(PortTest, IgnoredInterfacesAndGlobalIpv6Addresses) {
    g_ifaces["lo"] = {kUp, ARPHRD_LOOPBACK, "127.0.0.1", {}};
    g_ifaces["eth1"] = {kUp, ARPHRD_ETHER, "10.0.0.1", {}};
    g_ifaces["eth2"] = {0, ARPHRD_ETHER, "10.0.0.2", {}};
    g_ifaces["br0"] = {kUp, ARPHRD_ETHER, "192.168.5.5", {}};
    g_ifaces["eth0"] = {0, ARPHRD_ETHER, "192.168.1.10", {}};  // down
    write_dev({"lo", "eth0", "eth1", "eth2", "br0"});
    write_inet6({{"20010db8000000000000000000000001", 0x00, "br0"},
                 {"fe800000000000000000000000000001", 0x20, "br0"},
                 {"20010db8000000000000000000000009", 0x00, "eth1"}});
    gif_addr_info_t* list = nullptr;
    ASSERT_EQ(gif_addr_info_get(&list), 0);
    std::vector<std::string> addresses;
    for (const gif_addr_info_t* entry = list; entry != nullptr; entry = entry->next)
        addresses.push_back(std::string(entry->ifname) + " " + entry->address);
    // The list belongs to the caller. The names and addresses were copied into strings above, so
    // the comparison below does not touch freed entries.
    gif_addr_info_free(list);
    EXPECT_EQ(addresses, (std::vector<std::string>{"br0 192.168.5.5", "br0 2001:db8::1"}));
    // A missing result pointer is answered with 1 here, not with the -1 that the local-address
    // call uses for failure.
    EXPECT_EQ(gif_addr_info_get(nullptr), 1);

    sipua_local_addr_t local{};
    ASSERT_EQ(sipua_port_get_local_addr(&local), 0);
    EXPECT_STREQ(local.ipv4, "192.168.5.5");
    EXPECT_STREQ(local.ipv6, "2001:db8::1");
}

// The interface has no IPv4 address and is listed all the same. Six global addresses are offered
// and the sixth is dropped at the limit of five.
TEST_F(PortTest, AtMostFiveIpv6AddressesPerInterfaceAndLongNamesMatchNothing) {
    g_ifaces["eth0"] = {kUp, ARPHRD_ETHER, "", {}};
    write_dev({"eth0"});
    std::vector<std::tuple<std::string, int, std::string>> lines;
    // The counter must stay a single digit, since it completes the hex address and a second digit
    // would change its length.
    for (int n = 1; n <= 6; ++n) lines.emplace_back("20010db800000000000000000000000" + std::to_string(n), 0, "eth0");
    // This name begins with eth0 but is longer. It must neither be cut down to eth0 nor create an
    // interface of its own, hence the check that the list has one entry.
    lines.emplace_back("20010db8000000000000000000000007", 0, "eth0with_a_very_long_name");
    write_inet6(lines);
    gif_iface_list_t list{};
    ASSERT_EQ(gif_iface_list_read(&list, nullptr), 0);
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->ipv6_count, 5);
    EXPECT_EQ(list.head->next, nullptr);
    gif_iface_list_free(&list);
}

// No device file is written, so the names come from the fake system list. The usable eth0 stands
// last, behind 34 interfaces that are down, and is found only if the whole list is fetched after
// the first short answer.
TEST_F(PortTest, WithoutProcNetDevTheSystemNamesTheInterfaces) {
    // More names than the first answer holds; all known to the flags ioctl.
    for (int n = 0; n < 34; ++n) {
        g_conf_names.push_back("if" + std::to_string(n));
        g_ifaces[g_conf_names.back()] = {0, ARPHRD_ETHER, "10.0.0.1", {}};
    }
    g_conf_names.push_back("eth0");
    g_ifaces["eth0"] = {kUp, ARPHRD_ETHER, "192.168.1.10", {}};
    sipua_local_addr_t local{};
    // These errors are printed to standard output and not sent to the log recorder, so the capture
    // has to begin before the first call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(sipua_port_get_local_addr(&local), 0);
    EXPECT_STREQ(local.ipv4, "192.168.1.10");

    // With neither a device file nor system names the interface list cannot be read, and the
    // address call fails.
    g_conf_names.clear();
    EXPECT_EQ(sipua_port_get_local_addr(&local), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERR:fopen[/proc/net/dev] fail"), std::string::npos);
    EXPECT_NE(printed.find("ERR:get gif_read_iface_list() error"), std::string::npos);
}

// The kept record follows the interfaces; IPv4 wins the answer when both families changed. The
// sighting of a change leaves the kept record alone.
TEST_F(PortTest, LocalAddressChangeNamesTheFamilyAndLogsEachChange) {
    g_ifaces["eth0"] = {kUp, ARPHRD_ETHER, "192.168.1.10", {}};
    write_dev({"eth0"});
    sipua_local_addr_t kept{};
    ASSERT_EQ(sipua_port_get_local_addr(&kept), 0);
    EXPECT_EQ(sipua_util_local_addr_differs(&kept), 0);
    EXPECT_EQ(sipua_util_local_addr_changed(&kept), 0);
    // A null record counts as unchanged, not as an error.
    EXPECT_EQ(sipua_util_local_addr_differs(nullptr), 0);

    const struct {
        const char* ipv4;
        const char* ipv6;  // 32 hex digits of a global address on eth0, or none
        // The expected answer is the address family number, 2 for AF_INET and 10 for AF_INET6 on
        // Linux. The last step changes both families: both log lines appear, but the answer is 2.
        int family;
        std::vector<std::string> logged;
    } steps[] = {
        {"192.168.1.11", nullptr, 2, {"Local IP Changed from 192.168.1.10 to 192.168.1.11!\n"}},
        {"192.168.1.11", "20010db8000000000000000000000001", 10, {"Local IP Changed from ::1 to 2001:db8::1!\n"}},
        {"192.168.1.12", "20010db8000000000000000000000002", 2,
         {"Local IP Changed from 2001:db8::1 to 2001:db8::2!\n", "Local IP Changed from 192.168.1.11 to 192.168.1.12!\n"}},
    };
    // The steps depend on their order, because each starts from the record the step before left
    // behind. The second repeats the IPv4 address of the first, so that only the IPv6 address
    // differs and the answer must be 10.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ipv4);
        LogRecorder::clear();
        g_ifaces["eth0"].ipv4 = step.ipv4;
        if (step.ipv6 != nullptr) write_inet6({{step.ipv6, 0x00, "eth0"}});
        // The whole record is copied so that a byte comparison can show the differs call wrote
        // nothing into it.
        const sipua_local_addr_t before = kept;
        EXPECT_EQ(sipua_util_local_addr_differs(&kept), 1);
        EXPECT_EQ(std::memcmp(&before, &kept, sizeof kept), 0);
        EXPECT_EQ(LogRecorder::count("Local IP Changed"), 0);
        EXPECT_EQ(sipua_util_local_addr_changed(&kept), step.family);
        // The changed call has stored the new addresses by now, so the same interfaces no longer
        // count as a difference.
        EXPECT_EQ(sipua_util_local_addr_differs(&kept), 0);
        for (const std::string& line : step.logged) EXPECT_EQ(LogRecorder::count(line), 1) << line;
        EXPECT_STREQ(kept.ipv4, step.ipv4);
    }
    EXPECT_STREQ(kept.ipv6, "2001:db8::2");
    EXPECT_EQ(sipua_util_local_addr_changed(&kept), 0);
}

// An empty device list can be read but yields no interface; the call then fails and leaves no
// family flag set.
TEST_F(PortTest, NoInterfaceMeansNoLocalAddress) {
    write_dev({});
    sipua_local_addr_t local{};
    EXPECT_EQ(sipua_port_get_local_addr(&local), -1);
    EXPECT_EQ(local.flags, 0);
}

// The part before the star must start the name and the part after it must end it, without sharing
// characters: ab*ba needs at least four, so aba fails. The star may stand for nothing. A pattern
// without a star matches nothing, not even the identical name.
TEST_F(PortTest, WildcardMatch) {
    const struct {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"sipAccount*.cfg", "sipAccount12.cfg", 1}, {"sipAccount*.cfg", "sipAccount.cfg", 1},
        {"sipAccount*.cfg", "sipAccount1.cfg.bak", 0}, {"sipAccount*.cfg", "Account1.cfg", 0},
        {"sipAccount*.cfg", "sipAccount.cf", 0},     {"abc", "abc", 0},
        {"*", "", 1},                                {"ab*ba", "aba", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sipua_port_match_pattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(PortTest, DirectoryScanListsMatchesOnly) {
    root_.write("/config/user/voip/sipAccount0.cfg", "");
    root_.write("/config/user/voip/sipAccount7.cfg", "");
    root_.write("/config/user/voip/sipAccount7.cfg.bak", "");
    dirent* entry = nullptr;
    sipua_port_dir_t* scan = sipua_port_dir_open("/config/user/voip/sipAccount*.cfg", &entry);
    ASSERT_NE(scan, nullptr);
    // Opening the scan already delivers the first match, so it is stored before the loop asks for
    // the next one. Names are copied at once because the entry pointer is overwritten by each
    // step.
    std::vector<std::string> names{entry->d_name};
    while (sipua_port_dir_next(scan, &entry) == 0) names.push_back(entry->d_name);
    sipua_port_dir_close(scan);
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sipAccount0.cfg", "sipAccount7.cfg"}));
    // When nothing matches there is no scan to close: the result is null and the entry pointer is
    // cleared too.
    EXPECT_EQ(sipua_port_dir_open("/config/user/voip/none*.cfg", &entry), nullptr);
    EXPECT_EQ(entry, nullptr);
}

// The second argument chooses the form, 1 with colons and 0 without. Interfaces are added from the
// lowest rank upwards, so each new answer shows that the newcomer outranks those before it.
TEST_F(PortTest, MacComesFromEth0Esw0Br0ThenTheirVlanInterfaces) {
    char text[32];
    EXPECT_EQ(sipua_port_get_mac_text(text, 1), -1);
    g_ifaces["br0.100"] = {kUp, ARPHRD_ETHER, "", {0, 1, 2, 3, 4, 5}};
    // br0.100 exists already, but its name is formed from the VLAN settings, so it is not found
    // until system.ini enables the VLAN with number 100.
    EXPECT_EQ(sipua_port_get_mac_text(text, 1), -1);
    root_.write("/config/system/system.ini", "[vlan]\nbEnable=1\nnID=100\n");
    ASSERT_EQ(sipua_port_get_mac_text(text, 1), 0);
    EXPECT_STREQ(text, "00:01:02:03:04:05");
    g_ifaces["br0"] = {kUp, ARPHRD_ETHER, "", {0xaa, 0, 0, 0, 0, 3}};
    g_ifaces["esw0"] = {kUp, ARPHRD_ETHER, "", {0xaa, 0, 0, 0, 0, 2}};
    ASSERT_EQ(sipua_port_get_mac_text(text, 0), 0);
    EXPECT_STREQ(text, "aa0000000002");
    // A tunnel with an address of its own must not influence the choice.
    g_ifaces["tun0"] = {kUp, ARPHRD_ETHER, "", {0xbb, 0, 0, 0, 0, 9}};
    g_ifaces["eth0"] = {kUp, ARPHRD_ETHER, "", {0xaa, 0, 0, 0, 0, 1}};
    ASSERT_EQ(sipua_port_get_mac_text(text, 1), 0);
    EXPECT_STREQ(text, "aa:00:00:00:00:01");
}

TEST_F(PortTest, HardwareVersionAndModelName) {
    char text[64];
    // The quote and the line break after the version are cut off. The leading number 23 then
    // becomes the suffix of the model name.
    root_.write("/proc/hwversion", "23.0.0.5'\n");
    ASSERT_EQ(sipua_port_get_hw_version_text(text), 0);
    EXPECT_STREQ(text, "23.0.0.5");
    ASSERT_EQ(sipua_port_get_model_name(text), 0);
    EXPECT_STREQ(text, "DESKPHONE-23");
    EXPECT_EQ(LogRecorder::count("get Model-[DESKPHONE-23]"), 1);

    // A version beginning with 0 is asked of the display driver, then of the keypad driver.
    root_.write("/proc/hwversion", "0.0.0.0\n");
    root_.write("/dev/lcd0", "");
    root_.write("/dev/keypad0", "");
    g_driver_version = "29.1.0.0";
    ASSERT_EQ(sipua_port_get_hw_version_text(text), 0);
    EXPECT_STREQ(text, "29.1.0.0");
    // With no version from the display driver the keypad driver is asked, which the log line
    // proves. The model name then has no number to append and stays plain.
    g_driver_version.clear();
    sipua_port_get_hw_version_text(text);
    EXPECT_EQ(LogRecorder::count("read hard version from keypad"), 1);
    ASSERT_EQ(sipua_port_get_model_name(text), 0);
    EXPECT_STREQ(text, "DESKPHONE");

    // A configured product name replaces the name derived from the hardware version.
    root_.write("/config/user/user.ini", "[PhoneSetting]\nProductName=Lobby\n");
    ASSERT_EQ(sipua_port_get_model_name(text), 0);
    EXPECT_STREQ(text, "Lobby");
    EXPECT_EQ(sipua_port_get_hw_version_text(nullptr), -1);
}

TEST_F(PortTest, AddressToText) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(5062);
    inet_pton(AF_INET6, "2001:db8::5", &in6.sin6_addr);
    // The port buffer holds the five digits of 65535 and the terminator, and the text buffer
    // exceeds the longest IPv6 text form.
    char text[48], port[6];
    ASSERT_EQ(sipua_port_addr_to_text(reinterpret_cast<sockaddr*>(&in6), text, port), 0);
    EXPECT_STREQ(text, "2001:db8::5");
    EXPECT_STREQ(port, "5062");
    EXPECT_EQ(sipua_port_addr_to_text(nullptr, text, port), -1);
}

// An account thread with a stack context and a line context for the port-layer calls.
class PortAccountTest : public PortTest {
protected:
    // The key must exist before a context is allocated, and the context before the line and the
    // call are attached to it. Account index 4 is what appears as [004] in the expected log lines.
    void SetUp() override {
        PortTest::SetUp();
        ecore_context_key_create();
        ecore_context_alloc()->account_index = 4;
        ecore_context_get()->line_context = &line_;
        ASSERT_EQ(ecore_call_init(&call_), 0);  // call 1, whose record keeps its ports
        call_->id = 1;
        ecore_context_get()->calls = call_;
    }
    // The call is unlinked from the context before it is freed, so that the shutdown after it
    // finds no pointer to a freed record. Both local addresses are cleared so that no later test
    // inherits them.
    void TearDown() override {
        ecore_context_get()->calls = nullptr;
        ecore_call_free(call_);
        ecore_quit();
        ecore_context_free();
        sipua_util_set_local_ip(2, nullptr);
        sipua_util_set_local_ip(10, nullptr);
        PortTest::TearDown();
    }

    const sipua_call_ext_t* record() { return sipua_call_get_ext(1); }

    LineContext line_{};
    ecore_call_t* call_ = nullptr;
};

// The hook lambdas capture nothing, so their scripts and counters have to live at namespace level.
// Each test sets the ones it uses, as values survive from test to test.
std::vector<int> g_draws;
size_t g_next_draw;
int g_stun_requests;
int g_stun_result;

// The first draw, 11781, is odd and is rejected; 11782 is even and is stored in the call record.
// The second request is answered without a draw, so the count stays at two.
TEST_F(PortAccountTest, RtpPortsAreEvenAndStunMappingsCached) {
    g_draws = {11781, 11782};
    g_next_draw = 0;
    sipua_port_hooks()->next_rtp_port = [] { return g_draws[g_next_draw++ % g_draws.size()]; };
    EXPECT_EQ(sipua_port_stun_map_rtp_port(1, 0), 11782);
    EXPECT_EQ(record()->audio_rtp_port, 11782);
    EXPECT_EQ(sipua_port_stun_map_rtp_port(1, 0), 11782);
    EXPECT_EQ(g_next_draw, 2u);

    line_.nat.traversal = 1;
    std::strcpy(line_.nat.stun_server, "127.0.0.1");
    line_.nat.stun_port = 3478;
    g_stun_requests = 0;
    g_stun_result = 0;
    sipua_port_hooks()->stun_port_mapped = [](const stun_address_t*, int local, stun_address_t* mapped) {
        ++g_stun_requests;
        mapped->family = STUN_FAMILY_IPV4;
        // The mapped port is the local one plus 1000, so 11782 becomes 12782 and the two cannot be
        // confused in the checks.
        mapped->port = static_cast<uint16_t>(local + 1000);
        // The number is in host order, one byte for each part: 0xCB is 203, 0x00 is 0, 0x71 is 113
        // and 0x07 is 7.
        mapped->address.ipv4 = 0xCB007107;  // 203.0.113.7
        return g_stun_result;
    };
    EXPECT_EQ(sipua_port_stun_map_rtp_port(1, 0), 12782);
    EXPECT_EQ(sipua_port_stun_map_rtp_port(1, 0), 12782);
    // The second request was served from the cached mapping, so the server was asked once.
    EXPECT_EQ(g_stun_requests, 1);
    EXPECT_STREQ(line_.public_address, "203.0.113.7");
    EXPECT_EQ(LogRecorder::count("[004] STUN get rtp audio binding mapped port:12782"), 1);
    EXPECT_EQ(LogRecorder::count("[004] STUN cache local a port [11782] mapped port [12782]"), 1);

    // A failure answers the local port and resets the public address.
    g_stun_result = -1;
    sipua_util_set_local_ip(2, "192.168.1.10");
    line_.listen_port_in_use = 5062;
    // Index 1 is the even entry, so a draw made now would give 11782 at once. The hook still fills
    // in a mapped port, which must be ignored because its result is -1.
    g_next_draw = 1;
    EXPECT_EQ(sipua_port_stun_map_rtp_port(1, 1), 11782);
    EXPECT_STREQ(line_.public_address, "192.168.1.10");
    EXPECT_EQ(line_.public_port, 5062);
    EXPECT_EQ(LogRecorder::count("STUN get rtp binding mapped port fail"), 1);
}

// The hook can only give odd ports: 20001, 20003 and so on. After 20 draws the search stops and
// returns the last one, 20001 + 2 * 19 = 20039, with a log line, instead of looping on.
TEST_F(PortAccountTest, TwentyOddDrawsGiveTheLastOne) {
    g_next_draw = 0;
    sipua_port_hooks()->next_rtp_port = [] { return 20001 + 2 * static_cast<int>(g_next_draw++); };
    EXPECT_EQ(sipua_port_stun_map_rtp_port(1, 0), 20039);
    EXPECT_EQ(g_next_draw, 20u);
    EXPECT_EQ(LogRecorder::count("[004] Fail to get even rtp port!"), 1);
}

int g_reported_state;
int g_pnp_subscriptions;

// The backup host, the keepalive settings and the outbound proxy are filled first, so that the
// empty values checked later prove the set-up cleared them.
TEST_F(PortAccountTest, DirectIpSetUp) {
    sipua_util_set_local_ip(2, "192.168.1.10");
    std::strcpy(line_.backup_outbound_host, "backup");
    line_.nat.keepalive_type = 1;
    const int keepalive = 30000;
    ecore_set_option(1, &keepalive);
    ecore_set_option(5, "proxy 5060");
    // -1 marks that no state was reported, so the later 2 must come from the hook.
    g_reported_state = -1;
    g_pnp_subscriptions = 0;
    sipua_port_hooks()->report_line_state = [](int state) { g_reported_state = state; };
    sipua_port_hooks()->pnp_subscribe = [] { ++g_pnp_subscriptions; };
    ASSERT_EQ(sipua_port_direct_ip_setup(), 0);
    for (const char* field : {line_.display_name, line_.user_name, line_.auth_name, line_.server_host, line_.outbound_host})
        EXPECT_STREQ(field, "192.168.1.10");
    EXPECT_STREQ(line_.backup_outbound_host, "");
    EXPECT_EQ(line_.use_outbound, 1);
    EXPECT_EQ(line_.nat.keepalive_type, 0);
    EXPECT_EQ(ecore_context_get()->options.keepalive_interval, 0);
    EXPECT_STREQ(ecore_context_get()->options.outbound_proxy, "");
    // The stack's contact address, which the Contact rewriting of every transport reads.
    char host[65];
    char port[10];
    ecore_udp_get_masquerade_contact(host, sizeof host, port, sizeof port);
    EXPECT_STREQ(host, "192.168.1.10");
    EXPECT_STREQ(port, "5060");
    EXPECT_EQ(g_reported_state, 2);
    EXPECT_EQ(g_pnp_subscriptions, 1);

    sipua_util_set_local_ip(2, nullptr);
    // A firmware whose second number is above 69 has no plug-and-play subscription here.
    root_.write("/phone/version", "[version]\nFIRMWARE_VERSION=28.70.1.1\n");
    sipua_phone_context_discard();
    line_ = LineContext{};
    sipua_port_direct_ip_setup();
    EXPECT_STREQ(line_.user_name, "127.0.0.1");
    EXPECT_STREQ(line_.server_host, "");
    EXPECT_STREQ(ecore_context_get()->udp_state.masquerade_address, "127.0.0.1");
    EXPECT_EQ(g_pnp_subscriptions, 1);
}

using PortDeathTest = PortTest;

// A death test compares what the child process writes to standard error, so the log is directed
// there inside each statement. The threadsafe style runs the test program anew for the child. No
// account context exists here, which gives the [-01] prefix.
TEST_F(PortDeathTest, AssertionLogsAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto to_stderr = [](const char* line, int length) { std::fwrite(line, 1, static_cast<size_t>(length), stderr); };
    EXPECT_DEATH(
        {
            slog_init("SIP", 0, to_stderr);
            sipua_port_assert_fail("sipua_misc.c", 570);
        },
        "\\[-01\\] \nAssertion failed: sipua_misc.c, line 570");
    EXPECT_DEATH(
        {
            slog_init("SIP", 0, to_stderr);
            sipua_port_dir_open(nullptr, nullptr);
        },
        "Assertion failed: sipua_port.c, line 615");
}

}  // namespace
}  // namespace core_test
