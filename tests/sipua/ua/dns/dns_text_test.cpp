// Address texts of the DNS query layer, IPv6 ones checked against Python's ipaddress as well.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/env.h"
#include "ua/dns/dnsutils.h"

namespace {

// Parses address texts into raw bytes and checks the text that dnsutils makes of them, for a table
// of chosen forms, for the error returns, and for 500 random IPv6 addresses against Python. The
// helper tells the families apart by a colon and parses with inet_pton, so the table may use any
// spelling that inet_pton accepts. A null result becomes "(failed)", as a std::string cannot be
// built from a null pointer. The 46 byte buffers hold the longest IPv6 text of 45 characters and
// its terminator.
std::string text_of(const std::string& address) {
    unsigned char raw[16];
    const int family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    EXPECT_EQ(inet_pton(family, address.c_str(), raw), 1) << address;
    char out[46];
    const char* text = dnsutils_addr_to_text(family, raw, out, sizeof out);
    return text != nullptr ? text : "(failed)";
}

// In the last row ffff follows five zero groups, which makes it a mapped address, so the remaining
// groups 0 and 1 are written as 0.0.0.1.
TEST(DnsAddressText, FormsOfThePart) {
    const struct {
        const char* address;
        const char* text;
    } cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"::1", "::1"},
        {"::", "::"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},            // mapped: five zero groups and ffff
        {"::192.0.2.1", "::192.0.2.1"},                      // compatible: six zero groups
        {"::2", "::0.0.0.2"},                                // seven zero groups, last not 1
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},       // the first of equal runs
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},             // the longest run
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},    // a single zero group stays
        {"fe80:0:0:0:0:0:0:0", "fe80::"},
        {"2001:DB8:00AB::0001", "2001:db8:ab::1"},
        {"0:ffff:0:0:0:0:0:1", "0:ffff::1"},
        {"::ffff:0:1", "::ffff:0.0.0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.address), c.text) << c.address;
}

TEST(DnsAddressText, ShortBufferAndUnknownFamilyFail) {
    const unsigned char v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    const unsigned char v4[4] = {192, 0, 2, 1};
    char out[46];
    // errno is cleared before each failing call, because a value left by the call before could
    // satisfy the check by itself.
    errno = 0;
    EXPECT_EQ(dnsutils_addr_to_text(AF_INET6, v6, out, 11), nullptr);  // "2001:db8::1" needs 12
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_STREQ(dnsutils_addr_to_text(AF_INET6, v6, out, 12), "2001:db8::1");
    errno = 0;
    EXPECT_EQ(dnsutils_addr_to_text(AF_INET, v4, out, 9), nullptr);
    EXPECT_EQ(errno, ENOSPC);
    errno = 0;
    EXPECT_EQ(dnsutils_addr_to_text(3, v4, out, sizeof out), nullptr);
    EXPECT_EQ(errno, EAFNOSUPPORT);
}

// Random addresses rich in zero groups, without the IPv4 forms (which this Python writes in hex).
TEST(DnsAddressText, MatchesPythonCompressedText) {
    SUPPORT_REQUIRE(access(PHONE_SYSTEM_PYTHON3, X_OK) == 0, "the system python3 is not installed");
    // The fixed seed gives the same addresses on each run, so a mismatch can be repeated.
    std::mt19937 random(20261227);
    std::vector<std::array<unsigned char, 16>> addresses;
    std::string input;
    while (addresses.size() < 500) {
        std::array<unsigned char, 16> raw{};
        for (int g = 0; g < 8; ++g) {
            if (random() % 2 == 0) continue;  // half the groups zero
            // About a quarter of the filled groups stay below 16, which makes the text drop
            // leading zeros.
            const unsigned value = random() % 4 == 0 ? random() % 16 : random() % 0x10000;
            // The high byte comes first, the network order in which both sides read the address.
            raw[2 * g] = static_cast<unsigned char>(value >> 8);
            raw[2 * g + 1] = static_cast<unsigned char>(value);
        }
        bool prefix_zero = true;
        for (int i = 0; i < 10; ++i) prefix_zero = prefix_zero && raw[i] == 0;
        // A rejected address is not counted, so the loop goes on until 500 are kept.
        if (prefix_zero) continue;  // the IPv4 forms start with five zero groups
        addresses.push_back(raw);
        char hex[33];
        // Each call writes two digits and a terminator that the next call overwrites, which is why
        // hex has 33 bytes.
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
        input += std::string(hex) + "\n";
    }
    const std::string input_path = testing::TempDir() + "dns_text_addresses.txt";
    FILE* file = std::fopen(input_path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(input.c_str(), file);
    std::fclose(file);
    // The line break inside the single quotes reaches Python as part of the program, putting the
    // loop on a line of its own after the import.
    const std::string command = std::string(PHONE_SYSTEM_PYTHON3) + " -c 'import ipaddress,sys\n"
                                "for l in sys.stdin: print(ipaddress.IPv6Address(bytes.fromhex(l.strip())).compressed)' < " +
                                input_path;
    FILE* python = popen(command.c_str(), "r");
    ASSERT_NE(python, nullptr);
    char line[64];
    size_t i = 0;
    for (; std::fgets(line, sizeof line, python) != nullptr && i < addresses.size(); ++i) {
        std::string expected(line);
        // For a line holding just the newline the search gives npos, and npos + 1 is 0, so the
        // whole line is erased.
        expected.erase(expected.find_last_not_of('\n') + 1);
        char out[46];
        ASSERT_NE(dnsutils_ipv6_to_text(addresses[i].data(), out, sizeof out), nullptr);
        EXPECT_EQ(std::string(out), expected);
    }
    EXPECT_EQ(pclose(python), 0);
    // If Python printed too few lines the loop would end early without a mismatch; the count
    // catches that.
    EXPECT_EQ(i, addresses.size());
    std::remove(input_path.c_str());
}

}  // namespace
