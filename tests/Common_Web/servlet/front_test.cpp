// The login behind lighttpd: browsers of two loopback addresses (curl bound to each) reach the
// container's server through the front server, with the sessions' clock in the test's hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "servlet_fixture.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;

// These tests run the login lock-out over a real front server. SetUp starts the container's
// server, writes its listener address into the lighttpd configuration and then starts lighttpd. A
// request then runs from a curl process bound to one loopback address, through lighttpd, to the
// servlet, and its body comes back by way of a file. Time moves by clock.set alone, so three
// minutes pass without waiting.
constexpr const char* kLockOut =
    "You are not authorized to access the web interface.\n\nPlease contact your support team or try again 3 "
    "minutes later.\n\n\nHTTP 401";
constexpr const char* kForm = "<form id=\"loginForm\"";

class LoginFrontTest : public ServletServerTest {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(access(CURL, X_OK) == 0, "curl is not installed");
        SUPPORT_REQUIRE(support::Lighttpd::available({"mod_fastcgi"}), "lighttpd is not installed");
        ServletServerTest::SetUp();
        support::Lighttpd::Options options;
        options.config = support::read_file(LIGHTTPD_FRONT_CONFIG).value();
        const std::string mark = "@SOCKET@";
        // The search goes on from the place just filled in, so every marker in the configuration
        // gets the listener's address.
        for (std::size_t at = options.config.find(mark); at != std::string::npos; at = options.config.find(mark, at))
            options.config.replace(at, mark.size(), listener.address());
        front = std::make_unique<support::Lighttpd>(root, options);
    }

    // One request through the front server from the loopback address; the body curl received.
    std::string browse(const std::string& from, const std::string& path, const std::string& form = "") {
        std::vector<std::string> argv = {CURL, "-s", "--max-time", "10", "--interface", from, front->url(path)};
        // The form goes in before the last argument, which keeps the URL last. With --data curl
        // sends a POST; an empty form leaves a GET.
        if (!form.empty()) argv.insert(argv.end() - 1, {"--data", form});
        const std::string output = root.path("/tmp/curl.out");
        // A body left by the previous request must not be read as this one's.
        std::filesystem::remove(output);
        support::ChildProcess client({argv, support::environment_with({}), output});
        // The wait is longer than curl's own limit of 10 seconds, so the exception means that curl
        // itself hangs.
        if (!client.wait(std::chrono::milliseconds(15000))) throw std::runtime_error("curl does not end");
        return support::read_file(output).value_or("");
    }
    std::string refusedLogin(const std::string& from) {
        return browse(from, "/servlet?p=login&q=login", "username=admin&pwd=wrong-pw");
    }
    std::string form(const std::string& from) { return browse(from, "/servlet?p=login&q=loginForm"); }

    // Declared in the derived class, it is destroyed before the inherited listener it forwards to.
    std::unique_ptr<support::Lighttpd> front;
};

TEST_F(LoginFrontTest, EachAddressIsLockedOutForThreeMinutesFromItsOwnLockOut) {
    const std::string first = "127.0.0.2";
    const std::string second = "127.0.0.3";
    for (int attempt = 1; attempt < 3; ++attempt) EXPECT_THAT(refusedLogin(first), HasSubstr(kForm));
    EXPECT_EQ(refusedLogin(first), kLockOut);  // at 1000
    // The second address still gets the form, so the lock must go by the browser's address and not
    // by lighttpd's.
    EXPECT_THAT(form(second), HasSubstr(kForm));
    clock.set(1060);
    for (int attempt = 1; attempt < 3; ++attempt) refusedLogin(second);
    EXPECT_EQ(refusedLogin(second), kLockOut);  // at 1060
    // 1180 is 1000 + 180, the end of the first lock; the second has run for 120 seconds.
    clock.set(1180);
    EXPECT_THAT(form(first), HasSubstr(kForm));
    EXPECT_EQ(form(second), kLockOut);
    // 1060 + 180: the second lock ends by its own start.
    clock.set(1240);
    EXPECT_THAT(form(second), HasSubstr(kForm));
    EXPECT_EQ(logCount("warn lock time=1000"), 1);
    EXPECT_EQ(logCount("warn lock time=1060"), 1);
}

}  // namespace
}  // namespace servlettest
