// Options of the library: the values each id takes and refuses, and the log set-up calls.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fetchkit_fixture.h"
#include "support/env.h"
#include "support/phone_root.h"

namespace fetchkit_test {
namespace {

// Each test drives the library through its C calls and compares return codes, where 0 means taken
// and a negative code means refused. The range tests sit on the edges of what an option takes, the
// log test counts the lines that refused options leave, and the IPv6 test watches a real listening
// socket instead of trusting the error code. The last test installs a call hook that records into
// file-level variables, so those are reset first and the hook is removed before the test ends.
class OptionsTest : public FetchkitTest {
protected:
    support::PhoneRoot root_;
};

// The rows pair the last value taken with the first one refused, for example 50 and 51 redirects.
// The ids 13 and -1 belong to no option and are refused even with value 0.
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
    // A null value is refused for each id from 0 to 12, number and text options alike.
    for (int id = 0; id <= 12; ++id) EXPECT_EQ(dl_set_option(id, nullptr), -1) << "option " << id;
}

// A text of 511 characters is the longest taken and 512 is refused; the empty text is valid too.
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
    // Id 99 is unknown, so this call is refused and would log a line if logging were on.
    EXPECT_EQ(set_number(99, 0), -1);
    EXPECT_TRUE(log_lines().empty());
    ASSERT_EQ(dl_log_init(1, 0), 0);
    EXPECT_EQ(set_number(99, 0), -1);
    // Exactly one line also proves that the refusal made while logging was off was not kept and
    // written later.
    EXPECT_EQ(log_lines().size(), 1u);
    // Lines above the library's level are dropped.
    ASSERT_EQ(dl_set_log_module_level(0, 3), 0);
    // The count stays at 1 because the line for a refused option lies above level 3.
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
    // The port is still zero here, so bind lets the kernel pick a free one and getsockname reads
    // it back into address for the URL below.
    const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       listen(listener, 4) == 0 &&
                       getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!bound) close(listener);
    SUPPORT_REQUIRE(bound, "no IPv6 loopback address");
    const std::string url = "http://[::1]:" + std::to_string(ntohs(address.sin6_port)) + "/x";
    // Each call takes at most one waiting connection off the queue, so a connection seen once is
    // not counted again by a later call.
    auto offered = [listener] {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection >= 0) close(connection);
        return connection >= 0;
    };
    ASSERT_EQ(set_number(DL_OPTIONS_TIMEOUT, 1), 0);
    ASSERT_EQ(set_number(DL_OPTIONS_USEIPV6, 0), 0);
    EXPECT_NE(fetch(url, "/tmp/never").code, 0);
    // The failure code alone could come from a refused connection; the empty queue shows that no
    // connection was attempted.
    EXPECT_FALSE(offered());
    ASSERT_EQ(set_number(DL_OPTIONS_USEIPV6, 1), 0);
    // The kernel completes the handshake for a listening socket before accept is called, so the
    // client connects, gets no answer and runs into its timeout.
    EXPECT_EQ(fetch(url, "/tmp/never").code, DL_ERR_TIMEOUT) << "connected, and no answer came";
    EXPECT_TRUE(offered());
    close(listener);
}


// The test hook sees every reported call with its arguments; its nonzero answer refuses an option
// (which keeps its value) and ends a transfer call with that code, without a transfer.
std::vector<std::string> g_reported;
// Returned by report for the calls it is told to refuse; the test sets it before installing the
// hook.
int g_answer = 0;

// Builds one entry per call as function:number, followed by the request's URL or by the text and
// extra argument when these are present. Setting an option other than the redirect limit is
// answered with 0, and everything else gets g_answer.
int report(const fetchkitx_call* call) {
    std::string entry = std::to_string(call->function) + ":" + std::to_string(call->number[0]);
    if (call->info) entry += ":" + std::string(call->info->url);
    if (call->url) entry += ":" + std::string(call->url) + ":" + call->extra;
    g_reported.push_back(entry);
    return call->function == FETCHKITX_SET_OPTION && call->number[0] != DL_OPTIONS_MAX_REDIRECT ? 0 : g_answer;
}

TEST_F(OptionsTest, CallHookSeesTheCallsAndCanRefuseThem) {
    g_reported.clear();
    g_answer = -3;
    fetchkitx_set_call_hook(report);
    // The hook answers -3 here as well, yet the call returns 0: set-up and log calls are reported
    // but cannot be refused.
    EXPECT_EQ(dl_config_init(), 0);
    EXPECT_EQ(dl_log_init(2, 0), 0);
    EXPECT_EQ(set_number(DL_OPTIONS_TIMEOUT, 7), 0);
    EXPECT_EQ(set_number(DL_OPTIONS_MAX_REDIRECT, 9), -3);
    EXPECT_EQ(dl_set_log_module_level(0, 7), 0);
    dl_status status{};
    // Starts non-empty, so the check for an empty text below proves that the refused call cleared
    // the buffer.
    char redirect[DL_REDIRECT_BUFFER_SIZE] = "x";
    const std::string url = "http://127.0.0.1:9/f";
    const url_info info = request(DL_METHOD_GET, url);
    EXPECT_EQ(dl_http_recv_to_file(&info, "/tmp/f", redirect, &status), -3);
    EXPECT_EQ(status.code, -3);
    EXPECT_EQ(redirect[0], '\0');
    // Any non-null pointer will do; it is never used as a handle and only shows that the refused
    // open resets it to null.
    dl_http_handle* handle = reinterpret_cast<dl_http_handle*>(&status);
    EXPECT_EQ(dl_http_open(&handle, &info, redirect, &status), -3);
    EXPECT_EQ(handle, nullptr);
    int index = 7;
    char path[64] = "x";
    EXPECT_EQ(dl_distinctive_ringtone_download("Bellcore-dr1", "extra", &index, path, sizeof path), -3);
    // A refused ring call leaves the index alone but empties the path.
    EXPECT_EQ(index, 7);
    EXPECT_EQ(path[0], '\0');
    fetchkitx_set_call_hook(nullptr);
    // For options the number is the id, not the value: "3:5" is the redirect limit that was set to
    // 9. In the last entry 64 is the size of the path buffer.
    EXPECT_EQ(g_reported, (std::vector<std::string>{"0:0", "1:2", "3:7", "3:5", "2:0", "4:0:http://127.0.0.1:9/f",
                                                    "5:0:http://127.0.0.1:9/f", "6:64:Bellcore-dr1:extra"}));
}

}  // namespace
}  // namespace fetchkit_test
