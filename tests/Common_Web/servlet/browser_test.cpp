// The login in headless chromium: the web host started by spawn-fcgi with the page plug-in,
// behind lighttpd, the stand-in phone application reporting a call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "knobstore.h"
#include "servlet_root.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/process_group.h"
#include "support/queue_stub.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using std::chrono::milliseconds;

constexpr MSGID kWorkStatus = 0x30007;

bool accepts(const std::string& socket) { return access(socket.c_str(), F_OK) == 0; }

// Whether the system's python3 has selenium.
bool selenium_installed() {
    if (access(SYSTEM_PYTHON, X_OK) != 0) return false;
    support::ChildProcess check({{SYSTEM_PYTHON, "-c", "import selenium"}, support::environment_with({}), ""});
    const auto status = check.wait(milliseconds(20000));
    return status && status->exited() && status->code() == 0;
}

std::string front_config(const std::string& socket) {
    std::string config = support::read_file(LIGHTTPD_FRONT_CONFIG).value();
    const std::string mark = "@SOCKET@";
    for (std::size_t at = config.find(mark); at != std::string::npos; at = config.find(mark, at)) {
        config.replace(at, mark.size(), socket);
    }
    return config;
}

TEST(LoginBrowserTest, ChromiumLogsInIsRefusedAWriteDuringACallLogsOutAndIsLockedOut) {
    SUPPORT_REQUIRE(access(SPAWN_FCGI, X_OK) == 0, "spawn-fcgi is not installed");
    SUPPORT_REQUIRE(support::Lighttpd::available({"mod_fastcgi"}), "lighttpd is not installed");
    SUPPORT_REQUIRE(access(CHROMIUM, X_OK) == 0 && access(CHROMEDRIVER, X_OK) == 0,
                    "chromium and chromium-driver are not installed");
    SUPPORT_REQUIRE(selenium_installed(), "python3-selenium is not installed");
    support::PhoneRoot root;
    prepare_root(root);
    configParser_SetConfigString("AreaCode", "1");
    support::QueueStub phone(root, "app_ziRazod");
    phone.answer(kWorkStatus, 0);  // a call is in progress

    support::ProcessGroup group(root);
    const std::string socket = root.path("/run/webhost.sock");
    group.start("webhost", SPAWN_FCGI, {"-n", "-s", socket, "-M", "0600", "--", WEBHOST}, {});
    ASSERT_TRUE(support::wait_until([&] { return accepts(socket); }, milliseconds(10000))) << group.output("webhost");
    support::Lighttpd::Options options;
    options.config = front_config(socket);
    support::Lighttpd front(root, options);

    const std::string output = root.path("/tmp/browser.out");
    support::ChildProcess browser({{SYSTEM_PYTHON, LOGIN_BROWSER, front.url(""), CHROMIUM, CHROMEDRIVER,
                                    root.path("/tmp/chromium-profile"), kAdmin.name, kAdmin.password},
                                   support::environment_with({}), output});
    if (!browser.wait(milliseconds(120000))) browser.stop(milliseconds(5000));
    const std::string shown = support::read_file(output).value_or("");

    EXPECT_THAT(shown, HasSubstr("form=" + front.url("/servlet?p=login&q=loginForm&jumpto=test-keys") + "\n"));
    EXPECT_THAT(shown, HasSubstr("form title=Login\n"));
    EXPECT_THAT(shown, HasSubstr("after login=" + front.url("/servlet?p=test-keys&q=load") + "\n"));
    EXPECT_THAT(shown, HasSubstr("identity=admin\n"));
    EXPECT_THAT(shown, HasSubstr("cookie JSESSIONID httpOnly=True sameSite=Strict\n"));
    EXPECT_THAT(shown, HasSubstr("notice=Talking, Please wait...\n"));
    EXPECT_THAT(shown, HasSubstr("logout=" + front.url("/servlet?p=login&q=loginForm&jumpto=status") + "\n"));
    EXPECT_THAT(shown, HasSubstr("after logout=" + front.url("/servlet?p=login&q=loginForm&jumpto=test-keys") + "\n"));
    EXPECT_THAT(shown, HasSubstr("refusal 1=The username or password is error!\n"));
    EXPECT_THAT(shown, HasSubstr("refusal 2=The username or password is error!\n"));
    EXPECT_THAT(shown, HasSubstr("refusal 3=You are not authorized to access the web interface. Please contact "
                                 "your support team or try again 3 minutes later. HTTP 401\n"));
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "1");  // the write was refused
    EXPECT_EQ(group.stop("webhost"), support::StopStep::Term);
    EXPECT_EQ(group.output("webhost").find("Sanitizer"), std::string::npos) << group.output("webhost");
}

}  // namespace
}  // namespace servlettest
