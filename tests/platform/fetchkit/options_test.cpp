// Options of the library: the values each id takes and refuses, and the log set-up calls.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fetchkit_fixture.h"
#include "support/env.h"
#include "support/phone_root.h"

namespace fetchkit_test {
namespace {

class OptionsTest : public FetchkitTest {
protected:
    support::PhoneRoot root_;
};

TEST_F(OptionsTest, NumberOptionsTakeTheirRangeOnly) {
    const struct {
        int id;
        int value;
        int result;
    } cases[] = {
        {DL_OPTIONS_SSL_METHOD, 0, 0},       {DL_OPTIONS_SSL_METHOD, 1, -1},     {DL_OPTIONS_SSL_TRUST, 0, 0},
        {DL_OPTIONS_SSL_TRUST, 1, -1},       {DL_OPTIONS_MAX_REDIRECT, 0, 0},    {DL_OPTIONS_MAX_REDIRECT, 50, 0},
        {DL_OPTIONS_MAX_REDIRECT, 51, -1},   {DL_OPTIONS_MAX_REDIRECT, -1, -1},  {DL_OPTIONS_MAX_FILESIZE, 1, 0},
        {DL_OPTIONS_MAX_FILESIZE, 0, -1},    {DL_OPTIONS_MAX_FILESIZE, 1048576, 0}, {DL_OPTIONS_TIMEOUT, 5, 0},
        {DL_OPTIONS_TIMEOUT, 0, -1},         {DL_OPTIONS_TIMEOUT, 3601, -1},     {DL_OPTIONS_USEIPV6, 0, 0},
        {DL_OPTIONS_USEIPV6, 1, 0},          {DL_OPTIONS_USEIPV6, 2, -1},        {DL_OPTIONS_SSL_CHECK_CN, 0, 0},
        {DL_OPTIONS_SSL_CHECK_CN, 1, 0},     {DL_OPTIONS_SSL_CHECK_CN, -7, 0},   {13, 0, -1},
        {-1, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(set_number(c.id, c.value), c.result) << "option " << c.id << " = " << c.value;
    for (int id = 0; id <= 12; ++id) EXPECT_EQ(dl_set_option(id, nullptr), -1) << "option " << id;
}

TEST_F(OptionsTest, TextOptionsTakeBoundedTexts) {
    for (int id : {DL_OPTIONS_USER_AGENT, DL_OPTIONS_SSL_CA_TRUST_PATH, DL_OPTIONS_SSL_CA_SERVER_FILE,
                   DL_OPTIONS_SSL_CA_TRUST_USE_PATH, DL_OPTIONS_SSL_CA_SERVER_USE_FILE}) {
        EXPECT_EQ(dl_set_option(id, ""), 0);
        EXPECT_EQ(dl_set_option(id, std::string(511, 'a').c_str()), 0);
        EXPECT_EQ(dl_set_option(id, std::string(512, 'a').c_str()), -1);
    }
}

TEST_F(OptionsTest, LogSetUp) {
    EXPECT_EQ(dl_log_init(2, 0), 0);
    EXPECT_EQ(dl_log_init(2, 1), -1);
    EXPECT_EQ(dl_set_log_module_level(0, 9), 0);
    EXPECT_EQ(dl_set_log_module_level(1, 7), -1);
    EXPECT_EQ(dl_set_log_module_level(0, 10), -1);
    // Off: a refused option leaves no line.
    ASSERT_EQ(dl_log_init(0, 0), 0);
    EXPECT_EQ(set_number(99, 0), -1);
    EXPECT_TRUE(log_lines().empty());
    ASSERT_EQ(dl_log_init(1, 0), 0);
    EXPECT_EQ(set_number(99, 0), -1);
    EXPECT_EQ(log_lines().size(), 1u);
    // Lines above the library's level are dropped.
    ASSERT_EQ(dl_set_log_module_level(0, 3), 0);
    EXPECT_EQ(set_number(99, 0), -1);
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(OptionsTest, Option8ChoosesWhetherIpv6IsUsed) {
    // A listener on the IPv6 loopback address: the connections it is offered show what was tried.
    const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       listen(listener, 4) == 0 &&
                       getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!bound) close(listener);
    SUPPORT_REQUIRE(bound, "no IPv6 loopback address");
    const std::string url = "http://[::1]:" + std::to_string(ntohs(address.sin6_port)) + "/x";
    auto offered = [listener] {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection >= 0) close(connection);
        return connection >= 0;
    };
    ASSERT_EQ(set_number(DL_OPTIONS_TIMEOUT, 1), 0);
    ASSERT_EQ(set_number(DL_OPTIONS_USEIPV6, 0), 0);
    EXPECT_NE(fetch(url, "/tmp/never").code, 0);
    EXPECT_FALSE(offered());
    ASSERT_EQ(set_number(DL_OPTIONS_USEIPV6, 1), 0);
    EXPECT_EQ(fetch(url, "/tmp/never").code, DL_ERR_TIMEOUT) << "connected, and no answer came";
    EXPECT_TRUE(offered());
    close(listener);
}

}  // namespace
}  // namespace fetchkit_test
