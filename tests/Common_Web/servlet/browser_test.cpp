// The login in headless chromium: the web host started by spawn-fcgi with the page plug-in,
// behind lighttpd, the stand-in phone application reporting a call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "browser_fixture.h"
#include "knobstore.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;

using LoginBrowserTest = BrowserTest;

TEST_F(LoginBrowserTest, ChromiumLogsInIsRefusedAWriteDuringACallLogsOutAndIsLockedOut) {
    configParser_SetConfigString("AreaCode", "1");
    phone.answer(kWorkStatus, 0);  // a call is in progress
    const std::string shown = run_script("login_browser.py", {kAdmin.name, kAdmin.password});
    const std::string base = url("");

    EXPECT_THAT(shown, HasSubstr("form=" + base + "/servlet?p=login&q=loginForm&jumpto=test-keys\n"));
    EXPECT_THAT(shown, HasSubstr("form title=Login\n"));
    EXPECT_THAT(shown, HasSubstr("after login=" + base + "/servlet?p=test-keys&q=load\n"));
    EXPECT_THAT(shown, HasSubstr("identity=admin\n"));
    EXPECT_THAT(shown, HasSubstr("cookie JSESSIONID httpOnly=True sameSite=Strict\n"));
    EXPECT_THAT(shown, HasSubstr("notice=Talking, Please wait...\n"));
    EXPECT_THAT(shown, HasSubstr("logout=" + base + "/servlet?p=login&q=loginForm&jumpto=status\n"));
    EXPECT_THAT(shown, HasSubstr("after logout=" + base + "/servlet?p=login&q=loginForm&jumpto=test-keys\n"));
    EXPECT_THAT(shown, HasSubstr("refusal 1=The username or password is error!\n"));
    EXPECT_THAT(shown, HasSubstr("refusal 2=The username or password is error!\n"));
    EXPECT_THAT(shown, HasSubstr("refusal 3=You are not authorized to access the web interface. Please contact "
                                 "your support team or try again 3 minutes later. HTTP 401\n"));
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "1");  // the write was refused
}

}  // namespace
}  // namespace servlettest
