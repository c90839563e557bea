// Local-address probes, host resolution and formatting into a new text.
#include <fcntl.h>

#include <cstring>
#include <string>

#include "context_fixture.h"
#include "msg/util.h"
#include "stack/transport/ecore_addr.h"
#include "support/sipua_fakes.h"

namespace contexttest {
namespace {

// F_GETFD fails on a number that is not open, so each success is one open descriptor. Numbers from
// 1024 up are not looked at.
int open_descriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

using AddrTest = ContextTest;

TEST_F(AddrTest, ProbeTowardsLoopbackFindsTheLoopbackInterface) {
    // The probe picks the local address used to reach this target, so a loopback target must give
    // the loopback address.
    std::strcpy(context_->options.ipv4_probe, "127.0.0.1");
    char address[64] = "";
    EXPECT_EQ(get_output_if(address, sizeof address), 0);
    EXPECT_STREQ(address, "127.0.0.1");

    // Eight bytes hold seven characters and the terminating zero. The address is cut to fit and
    // the call still returns 0.
    char small[8];
    EXPECT_EQ(get_output_if(small, sizeof small), 0);
    EXPECT_STREQ(small, "127.0.0");
}

TEST_F(AddrTest, ProbeWithoutUsableTargetGivesLoopbackAndNoNetwork) {
    // Compared again at the end, to show that the failed probes leave no socket open.
    const int before = open_descriptors();
    // One target is empty and the other is a name that is not expected to resolve. Both return -10
    // and still fill in a usable loopback text.
    for (const char* target : {"", "no.such.target"}) {
        std::strcpy(context_->options.ipv4_probe, target);
        char address[64] = "";
        EXPECT_EQ(get_output_if(address, sizeof address), -10) << target;
        EXPECT_STREQ(address, "127.0.0.1");
        // The buffer still holds the IPv4 result here, so "::1" must have been written by the
        // second probe.
        std::strcpy(context_->options.ipv6_probe, target);
        EXPECT_EQ(get_output_if6(address, sizeof address), -10) << target;
        EXPECT_STREQ(address, "::1");
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(AddrTest, ProbeTowardsIpv6Loopback) {
    std::strcpy(context_->options.ipv6_probe, "::1");
    char address[64] = "";
    // Without an IPv6 loopback the fallback text is the same.
    get_output_if6(address, sizeof address);
    EXPECT_STREQ(address, "::1");
}

TEST_F(AddrTest, AddrinfoSocketTypeFollowsTheProtocol) {
    // 6 and 17 are the IP protocol numbers of TCP and UDP.
    const struct {
        int protocol;
        int socktype;
    } cases[] = {{6, SOCK_STREAM}, {17, SOCK_DGRAM}};
    for (const auto& c : cases) {
        addrinfo* list = nullptr;
        ASSERT_EQ(ecore_get_addrinfo(&list, "127.0.0.1", 5070, c.protocol), 0) << c.protocol;
        ASSERT_NE(list, nullptr);
        // The resolver may return several entries, and each one must carry the requested type and
        // protocol.
        for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
            EXPECT_EQ(entry->ai_socktype, c.socktype) << c.protocol;
            EXPECT_EQ(entry->ai_protocol, c.protocol);
        }
        // The list belongs to the caller.
        freeaddrinfo(list);
    }
}

TEST_F(AddrTest, AddrinfoErrors) {
    addrinfo* list = nullptr;
    // A null host is refused with -2, while the empty host further down gets as far as the
    // resolver and returns -12. The list pointer stays null in both cases.
    EXPECT_EQ(ecore_get_addrinfo(&list, nullptr, 5060, 17), -2);
    EXPECT_EQ(list, nullptr);
    context_->account_index = 3;
    EXPECT_EQ(ecore_get_addrinfo(&list, "", 5060, 17), -12);
    EXPECT_EQ(list, nullptr);
    bool logged = false;
    // rfind with position 0 tests for a prefix. Index 3 appears as "[003]", and the text after the
    // bracket is left out of the comparison.
    for (const support::log_line& line : support::logged_lines())
        logged = logged || line.text.rfind("[003] getaddrinfo failure. :5060 (", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST(StrdupPrintfTest, GrowsToTheWholeText) {
    const std::string long_text(250, 'a');
    // The lengths 99 and 100 lie on both sides of a 100-byte buffer: 99 characters and the zero
    // just fit, 100 do not.
    for (const std::string& text : {std::string("short"), std::string(99, 'b'), std::string(100, 'c'), long_text}) {
        char* copy = ecore_strdup_printf("%s", text.c_str());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy, text);
        core_util_free(copy);
    }
    // The result has 253 characters. With two arguments the test also shows that they are read
    // from the start again if the text has to be formatted a second time.
    char* formatted = ecore_strdup_printf("%s;%d", long_text.c_str(), 42);
    ASSERT_NE(formatted, nullptr);
    EXPECT_EQ(std::string(formatted), long_text + ";42");
    core_util_free(formatted);
}

TEST(StrdupPrintfTest, FormatterErrorGivesNull) {
    // A wide character the C locale cannot encode makes the formatter fail.
    EXPECT_EQ(ecore_strdup_printf("%ls", L"\u00e9"), nullptr);
}

}  // namespace
}  // namespace contexttest
