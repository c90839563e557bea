// boardctl on the simulated board: queries follow the state file over the platform settings,
// address checks, the clock offset, and the recorded controls.
#include "boardctl.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "boardctl_sim.h"
#include "support/fake_device.h"
#include "support/phone_root.h"

namespace {

// Drives the board calls in-process against a PhoneRoot, whose files stand for the phone's own.
// Query tests write settings into the state file or the platform file, call the query and compare
// its answer. Control tests make the call and then look at two traces it leaves, the journal and
// the values in the state. The journal outlives a single test, so it is cleared before a test
// counts its entries. Because each entry carries a time, lines_without_time checks and strips that
// field before the text is compared.
constexpr const char* kStateFile = "/run/board/state.ini";

// The entries as JSON lines without their time, which must be there and never go back.
std::vector<std::string> lines_without_time(const std::vector<boardx::JournalEntry>& entries) {
    std::vector<std::string> lines;
    long long last = 0;
    // Taken by value because the time field is removed from the entry below.
    for (boardx::JournalEntry entry : entries) {
        EXPECT_FALSE(entry.fields.empty());
        // EXPECT does not end the function, and back() on an empty list would be undefined.
        if (entry.fields.empty()) continue;
        // The time must be the last field of an entry; one in another place fails here.
        const boardx::JournalField time = entry.fields.back();
        EXPECT_EQ(time.name, boardx::kJournalTimeField);
        EXPECT_TRUE(time.number);
        // Equal times pass, since two calls can fall within the same tick.
        EXPECT_GE(std::stoll(time.value), last);
        last = std::stoll(time.value);
        entry.fields.pop_back();
        lines.push_back(entry.json());
    }
    return lines;
}

class BoardctlTest : public ::testing::Test {
protected:
    void SetUp() override { boardx::clear_journal(); }

    // Replaces the whole file, so keys from an earlier call are gone unless they are given again.
    void set_state(const std::string& lines) { root_.write(kStateFile, "[board]\n" + lines); }

    support::PhoneRoot root_;
};

TEST_F(BoardctlTest, MacTextTakesTheSeparatorAndReadsTheStateInAnyForm) {
    // Three stored forms of one address: colons, lower-case dashes and bare digits. The output is
    // upper-case whichever was stored, and a separator of 0 joins the digits without any.
    for (const char* stored : {"02:A0:C9:00:00:00", "02-a0-c9-00-00-00", "02a0c9000000"}) {
        set_state(std::string("mac=") + stored + "\n");
        EXPECT_STREQ(netGetMACText('-', 0), "02-A0-C9-00-00-00") << stored;
        EXPECT_STREQ(netGetMACText(':', 0), "02:A0:C9:00:00:00") << stored;
        EXPECT_STREQ(netGetMACText(0, 0), "02A0C9000000") << stored;
        EXPECT_STREQ(netGetMACText('-', 1), "") << "no other port";
    }
    // In order: five groups, mixed separators, a digit that is not hexadecimal, dots as
    // separators, and no value. Each gives an empty text rather than part of an address.
    for (const char* broken : {"02:A0:C9:00:00", "02:A0-C9:00:00:00", "02:A0:C9:00:00:0G", "02.A0.C9.00.00.00", ""}) {
        set_state(std::string("mac=") + broken + "\n");
        EXPECT_STREQ(netGetMACText('-', 0), "") << broken;
    }
}

TEST_F(BoardctlTest, DefaultMacIsTheTestNamespacesLocallyAdministeredAddressNotTheFactoryTestOne) {
    const std::string mac = netGetMACText(':', 0);
    EXPECT_EQ(mac, "02:00:7F:00:01:01");
    // The first octet holds both flags: 02 is binary 00000010, so bit 1 (locally administered) is
    // set and bit 0 (multicast) is clear.
    const unsigned first = static_cast<unsigned>(std::stoul(mac.substr(0, 2), nullptr, 16));
    EXPECT_TRUE(first & 0x02) << "locally administered";
    EXPECT_FALSE(first & 0x01) << "unicast";
    EXPECT_STRNE(netGetMACText('-', 0), "02-A0-C9-00-00-00");
}

TEST_F(BoardctlTest, QueriesFollowTheStateFileOverThePlatformSettingsAtEachCall) {
    // Made after the fixture's root_, this root is the one the queries read from here on.
    support::PhoneRoot root({{"/etc/platform.ini", "[board]\ncable_connected=0\nphone_type=5\nipv4=127.0.1.7\n"}});
    EXPECT_EQ(netIsCableConnected(), 0) << "the platform setting";
    EXPECT_EQ(GetPhoneType(), 5);
    std::string address;
    EXPECT_EQ(netGetWanIP(address), 1);
    EXPECT_EQ(address, "127.0.1.7");
    // Neither file names network_ready at this point, so the lowest of the three layers answers.
    EXPECT_EQ(netIsNetworkReady(), 1) << "the built-in value";

    // cable_connected and phone_type now stand in both files with different values, which shows
    // which layer wins. network_mode is in neither, so the mode checked last is the default.
    root.write(kStateFile, "[board]\ncable_connected=1\nnetwork_ready=0\nip_conflict=1\nipv4_status=3\n"
                           "ipv6_status=4\nnetwork_type=2\nipv6_type=1\nphone_type=7\n");
    EXPECT_EQ(netIsCableConnected(), 1) << "the state file wins";
    EXPECT_EQ(netIsNetworkReady(), 0);
    EXPECT_EQ(netIsIPConflictting(), 1);
    EXPECT_EQ(netGetNetworkSta(), 3);
    EXPECT_EQ(netGetIPv6Status(), 4);
    EXPECT_EQ(netGetNetworkType(), 2);
    EXPECT_EQ(netGetIPv6Type(), 1);
    EXPECT_EQ(GetPhoneType(), 7);
    EXPECT_EQ(netGetNetworkMode(), IPv4);

    // This also drops the other state keys. A value that does not parse must not be taken as 0,
    // which would read as a network that is down.
    root.write(kStateFile, "[board]\nnetwork_ready=yes\n");
    EXPECT_EQ(netIsNetworkReady(), 1) << "a value that is no number reads as the built-in value";
}

TEST_F(BoardctlTest, AddressQueriesFillAnyTextAndEmptyItWhenTheBoardHasNone) {
    // network_mode=1 selects IPv6, so the WAN query answers fd00::5 although an IPv4 address is
    // set as well. Local queries name their family and do not depend on the mode.
    set_state("network_mode=1\nipv6=fd00::5\nipv6_prefix=64\nipv6_gateway=fd00::1\nipv4=127.0.1.5\n"
              "ipv4_dns2=\nlan_ip=127.0.2.1\n");
    std::string text = "old";
    EXPECT_EQ(netGetWanIP(text), 1);
    EXPECT_EQ(text, "fd00::5") << "the family the network runs in";
    EXPECT_EQ(netGetLocalIP(text, IPv4), 1);
    EXPECT_EQ(text, "127.0.1.5");
    EXPECT_EQ(netGetLocalIP(text, IPv6), 1);
    EXPECT_EQ(text, "fd00::5");
    // 7 is no known family: the call returns 0 and clears the address left by the call before.
    EXPECT_EQ(netGetLocalIP(text, 7), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(netGetWanPrefixIPv6(text), 1);
    EXPECT_EQ(text, "64");
    EXPECT_EQ(netGetLanIP(text), 1);
    EXPECT_EQ(text, "127.0.2.1");
    // The old text is put back so that the check below proves the call emptied it. A key with an
    // empty value counts as no address.
    text = "old";
    EXPECT_EQ(netGetWanSecondaryDNSIPv4(text), 0);
    EXPECT_EQ(text, "");

    // fd00::1 has seven characters and the array holds six, so five are kept and the last place
    // takes the terminator. The call still returns 1, so the result does not tell the caller about
    // the cut.
    char small[6] = "xxxxx";
    EXPECT_EQ(netGetWanGatewayIPv6(small), 1);
    EXPECT_STREQ(small, "fd00:") << "cut to the array, terminated";
}

TEST(BoardctlAddressCheck, IPv4AndIPv6LiteralsHostNamesAndPorts) {
    struct Case {
        const char* text;
        int ipv4;
        int ipv6;
    };
    // Each row gives the text, then the expected IPv4 and IPv6 answers. The IPv4 check takes an
    // optional port, with 65535 accepted and 0 and 65536 refused, but no leading zeros or blanks.
    // The IPv6 check takes the bare literal only, without brackets, port or zone. Host names fail
    // both.
    const Case cases[] = {
        {"127.0.1.1", 1, 0},         {"0.0.0.0", 1, 0},         {"255.255.255.255", 1, 0},
        {"256.1.1.1", 0, 0},         {"1.2.3", 0, 0},           {"1.2.3.4.5", 0, 0},
        {"01.2.3.4", 0, 0},          {" 1.2.3.4", 0, 0},        {"1.2.3.4 ", 0, 0},
        {"224.0.1.75:5060", 1, 0},   {"1.2.3.4:65535", 1, 0},   {"1.2.3.4:65536", 0, 0},
        {"1.2.3.4:0", 0, 0},         {"1.2.3.4:", 0, 0},        {"1.2.3.4:50a", 0, 0},
        {"::1", 0, 1},               {"fe80::1", 0, 1},         {"2001:db8::8:800:200c:417a", 0, 1},
        {"::ffff:1.2.3.4", 0, 1},    {"[::1]", 0, 0},           {"[::1]:5060", 0, 0},
        {"fe80::1%eth0", 0, 0},      {"1:2:3:4:5:6:7:8:9", 0, 0}, {"phone.example.com", 0, 0},
        {"localhost", 0, 0},         {"phone.example.com:5060", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netIsValidIP(c.text), c.ipv4) << '"' << c.text << '"';
        EXPECT_EQ(netIsValidIPV6(c.text), c.ipv6) << '"' << c.text << '"';
    }
    // A null pointer is a valid argument and gets the same answer as a text that is no address.
    EXPECT_EQ(netIsValidIP(nullptr), 0);
    EXPECT_EQ(netIsValidIPV6(nullptr), 0);
}

TEST_F(BoardctlTest, SetLocalTimeMovesOnlyTheBoardsClockWhichGoesOnFromTheSetTime) {
    const time_t host_before = time(nullptr);
    // An ASSERT, because the comparisons below mean nothing if the time was refused.
    ASSERT_EQ(netSetLocalTime(2031, 6, 15, 12, 30, 0), 0);
    const time_t first = netGetLocalTime();
    tm local{};
    localtime_r(&first, &local);
    EXPECT_EQ(local.tm_year + 1900, 2031);
    EXPECT_EQ(local.tm_mon + 1, 6);
    EXPECT_EQ(local.tm_mday, 15);
    EXPECT_EQ(local.tm_hour, 12);
    EXPECT_EQ(local.tm_min, 30);
    // The clock keeps running after it is set, so up to 29 seconds may pass between the two calls.
    EXPECT_LT(local.tm_sec, 30);
    EXPECT_GE(netGetLocalTime(), first) << "the clock goes on";
    // The board's clock jumped to 2031, so a change of the host clock would show as a difference
    // of years; 60 seconds leaves room for a slow run.
    EXPECT_LT(std::labs(static_cast<long>(time(nullptr) - host_before)), 60L) << "the host clock is untouched";

    // Kept from the accepted call, to show afterwards that no refused date has replaced it.
    const long long offset = boardx::state_get_int(boardx::key::kClockOffset);
    struct Date {
        int year, month, day, hour, minute, second;
    };
    // Besides fields out of range, such as month 13 or hour 24, the list has a day that February
    // lacks and one year on each side of what is accepted, 1969 and 2038.
    for (const Date& bad : {Date{2031, 2, 30, 0, 0, 0}, Date{2038, 1, 1, 0, 0, 0}, Date{1969, 12, 31, 0, 0, 0},
                            Date{2031, 13, 1, 0, 0, 0}, Date{2031, 0, 1, 0, 0, 0}, Date{2031, 1, 1, 24, 0, 0},
                            Date{2031, 1, 1, 0, 60, 0}, Date{2031, 1, 1, 0, 0, -1}}) {
        EXPECT_EQ(netSetLocalTime(bad.year, bad.month, bad.day, bad.hour, bad.minute, bad.second), -1)
            << bad.year << "-" << bad.month << "-" << bad.day << " " << bad.hour << ":" << bad.minute;
    }
    EXPECT_EQ(boardx::state_get_int(boardx::key::kClockOffset), offset) << "a refused time changes nothing";
    // Only the accepted call is in the journal; the eight refused ones left no entry.
    ASSERT_EQ(boardx::journal().size(), 1u);
    EXPECT_EQ(boardx::journal()[0].field("time"), "2031-06-15 12:30:00");
}

TEST_F(BoardctlTest, WatchdogBacklightRebootAndBootEnvironmentAreRecorded) {
    EXPECT_EQ(feed_watch_dog(3), 0);
    EXPECT_EQ(feed_watch_dog(3), 0);
    EXPECT_EQ(close_watch_dog(), 0);
    EXPECT_EQ(dev_set_backlight_level(40), 0);
    // 101 and -1 lie just outside the percent range. They appear neither in the journal below nor
    // in the stored level, which stays 40.
    EXPECT_EQ(dev_set_backlight_level(101), -1);
    EXPECT_EQ(dev_set_backlight_level(-1), -1);
    EXPECT_EQ(userenv_set("BOOTMODE", "safemode"), 0);
    EXPECT_EQ(sysreboot(1), 0) << "without [board] reboot=exit the call comes back";

    // Eight calls give six entries, in call order, because the two refused levels are missing.
    EXPECT_EQ(lines_without_time(boardx::journal()), (std::vector<std::string>{
                         R"({"call":"feed_watch_dog","interval":3})",
                         R"({"call":"feed_watch_dog","interval":3})",
                         R"({"call":"close_watch_dog"})",
                         R"({"call":"dev_set_backlight_level","percent":40})",
                         R"({"call":"userenv_set","name":"BOOTMODE","value":"safemode"})",
                         R"({"call":"sysreboot","mode":1})",
                     }));
    // The feeds are counted, while the interval keeps the value last given.
    EXPECT_EQ(boardx::state_get(boardx::key::kWatchdogFeeds), "2");
    EXPECT_EQ(boardx::state_get(boardx::key::kWatchdogInterval), "3") << "the interval number, not milliseconds";
    EXPECT_EQ(boardx::state_get(boardx::key::kWatchdogClosed), "1");
    EXPECT_EQ(boardx::state_get(boardx::key::kBacklight), "40");
    EXPECT_EQ(boardx::state_get(boardx::key::kRebootRequests), "1");
    EXPECT_EQ(boardx::state_get(boardx::key::kRebootMode), "1");
    EXPECT_EQ(boardx::userenv_get("BOOTMODE"), "safemode");
    EXPECT_FALSE(root_.exists(boardx::kJournalFile)) << "no journal file without [log] journal=1";
}

TEST_F(BoardctlTest, BootEnvironmentRefusesNamesAndValuesThatWouldBreakIt) {
    // One character over the limit; the name of 63 further down is the longest accepted.
    const std::string too_long(64, 'n');
    // Names that are empty, too long or hold a blank, an equals sign, brackets or a line break are
    // refused, since the name has to stay readable as a key.
    for (const char* name : {"", "Need Sync", "a=b", "[userenv]", "x\n", too_long.c_str()})
        EXPECT_EQ(userenv_set(name, "1"), -1) << '"' << name << '"';
    EXPECT_EQ(userenv_set(nullptr, "1"), -1);
    EXPECT_EQ(userenv_set("NeedSync", nullptr), -1);
    // A line break in the value would add a second setting, here BOOTMODE, behind the caller's
    // back.
    EXPECT_EQ(userenv_set("NeedSync", "1\nBOOTMODE=safemode"), -1);
    EXPECT_TRUE(boardx::journal().empty());
    // An empty value is allowed, unlike an empty name.
    EXPECT_EQ(userenv_set(std::string(63, 'n').c_str(), ""), 0);
    EXPECT_EQ(userenv_set("NeedSync", "1"), 0);
    // Setting a name again replaces its value, so the read below gives 0.
    EXPECT_EQ(userenv_set("NeedSync", "0"), 0);
    EXPECT_EQ(boardx::userenv_get("NeedSync"), "0");
    // A name that was never set reads as an empty text, not as an error.
    EXPECT_EQ(boardx::userenv_get("BOOTMODE"), "");
}

TEST(BoardctlJournal, JournalLinesAreAppendedToTheJournalFileWhenAsked) {
    support::PhoneRoot root({{"/etc/platform.ini", "[log]\njournal=1\n"}});
    boardx::clear_journal();
    feed_watch_dog(15);
    // The value holds quotes and a backslash, so the expected line below shows each of them
    // escaped in the JSON.
    userenv_set("bWebUpgrade", "say \"1\"\\");
    // The file holds the lines of the journal, time included.
    std::string expected;
    for (const boardx::JournalEntry& entry : boardx::journal()) expected += entry.json() + "\n";
    EXPECT_EQ(root.read(boardx::kJournalFile), expected);
    EXPECT_EQ(lines_without_time(boardx::journal()),
              (std::vector<std::string>{R"({"call":"feed_watch_dog","interval":15})",
                                        R"({"call":"userenv_set","name":"bWebUpgrade","value":"say \"1\"\\"})"}));
}

TEST(BoardctlReboot, RebootEndsTheProcessWithTheStatedStatusWhenAsked) {
    support::PhoneRoot root;
    // The statement runs in a child process, so neither its exit nor its setenv reaches the test
    // itself. The child must end with the stated status and print the expected words to stderr.
    EXPECT_EXIT(
        {
            setenv("PHONE_BOARD_REBOOT", "exit", 1);
            sysreboot(1);
        },
        ::testing::ExitedWithCode(BOARDCTL_REBOOT_EXIT_STATUS), "simulated reboot");
    // The child counted the request and the parent reads it, so the count must have been stored
    // outside the child's memory before it exited.
    EXPECT_EQ(boardx::state_get(boardx::key::kRebootRequests), "1") << "recorded before the end";
}

TEST_F(BoardctlTest, HardwareVersionIsTheProcFileTextAndTypeAndModelHaveDefaults) {
    EXPECT_STREQ(str_dev_get_hardware_version(), "") << "no /proc/hwversion";
    // The version ends before the quote here, and before the carriage return in the next text.
    // Both are picked up without a restart, so the file is read again after it changes.
    root_.write("/proc/hwversion", "36.0.0.1'\n");
    EXPECT_STREQ(str_dev_get_hardware_version(), "36.0.0.1");
    root_.write("/proc/hwversion", "23.1.0.5\r\nmore");
    EXPECT_STREQ(str_dev_get_hardware_version(), "23.1.0.5");
    EXPECT_STREQ(dev_get_hardware_type(), "Merlin");
    EXPECT_EQ(GetPhoneType(), BOARDCTL_PHONE_TYPE_MERLIN);
}

TEST_F(BoardctlTest, DeviceRequestGoesThroughTheDevicePort) {
    auto lcd = std::make_shared<support::FakeDevice>();
    // Sets the fake's reply to request 22: result 0 and this text, which dev_ioctl must copy into
    // the caller's buffer.
    lcd->answer(22, 0, "36.0.0.1");
    support::RegisteredDevice registered("/dev/lcd0", lcd);
    char text[32] = {};
    EXPECT_EQ(dev_ioctl("/dev/lcd0", 22, text), 0);
    EXPECT_STREQ(text, "36.0.0.1");
    // Cleared first, so that ENOENT can only come from the call below, whose path has no device
    // registered.
    errno = 0;
    EXPECT_EQ(dev_ioctl("/dev/keypad0", 22, text), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
