// The account register page in headless chromium: load, a write through the form, the reload
// it leads to, and a label that holds markup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "browser_fixture.h"
#include "knobstore.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using std::chrono::milliseconds;

using AccountRegisterBrowserTest = BrowserTest;

std::string account_key(const char* key, int account) { return configParser_GetAccountConfigName(key, account); }

TEST_F(AccountRegisterBrowserTest, LoadShowsTheAccountAndAWriteThroughTheFormStoresAndReloads) {
    // The account is filled before the browser starts, because the first values it reports are
    // those of the stored account.
    configParser_SetConfigString(account_key("AccountEnable", 1), "1");
    configParser_SetConfigString(account_key("AccountUserName", 1), "1001");
    configParser_SetConfigString(account_key("AccountPassword", 1), "secret-pw");
    configParser_SetConfigString(account_key("AccountLabel", 1), "desk");
    // State 5 is what the page has to show as "Registered".
    accounts.set(1, 5);
    // The steps run in order within one browser session. Values read before the submit are the
    // stored ones, those read after it come from the reloaded page. The second word of a reading
    // step is the name under which shown() finds its result.
    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=account-register&q=load&acc=1"}),
        step({"value", "user", "AccountUserName"}),
        step({"value", "label", "AccountLabel"}),
        step({"value", "password", "AccountPassword"}),
        step({"text", "status", "AccountStatus"}),
        step({"value", "account", "accountSelect"}),
        step({"contains", "secret", "secret-pw"}),
        step({"fill", "server1", "10.0.0.1"}),
        step({"fill", "port1", "5062"}),
        step({"choose", "AccountTransport", "1"}),
        step({"fill", "AccountLabel", "<script>x</script>"}),
        step({"submit", "registerForm"}),
        step({"url", "after write"}),
        step({"value", "label after", "AccountLabel"}),
        step({"value", "server after", "server1"}),
        step({"value", "transport after", "AccountTransport"}),
        step({"count", "scripts", "script"}),
        step({"text", "identity", "identity"}),
    });
    EXPECT_EQ(shown(out, "user"), "1001");
    EXPECT_EQ(shown(out, "label"), "desk");
    EXPECT_EQ(shown(out, "password"), "********");
    EXPECT_EQ(shown(out, "status"), "Registered");
    EXPECT_EQ(shown(out, "account"), "1");
    // The whole page is searched for the stored password, not just its field, so it may not turn
    // up anywhere else either.
    EXPECT_EQ(shown(out, "secret"), "no");
    // The browser followed the redirect by itself, so the values read afterwards come from a fresh
    // load and not from the filled form.
    EXPECT_EQ(shown(out, "after write"), "/servlet?p=account-register&q=load&acc=1");
    EXPECT_EQ(shown(out, "label after"), "<script>x</script>");  // shown as text, never run
    EXPECT_EQ(shown(out, "scripts"), "2");  // the page's own
    EXPECT_EQ(shown(out, "server after"), "10.0.0.1");
    EXPECT_EQ(shown(out, "transport after"), "1");
    EXPECT_EQ(shown(out, "identity"), "admin");

    const std::string file = root.read("/config/user/voip/sipAccount1.cfg");
    EXPECT_THAT(file, HasSubstr("[sipserver1]\nserver=10.0.0.1\nport=5062\nexpires=3600\ntransport=1\n"));
    // The form posts each field it shows, also the untouched ones. Server 2 therefore gets its
    // section with an empty server and the shown defaults 5060 and 3600, and the one transport
    // choice goes into both sections.
    EXPECT_THAT(file, HasSubstr("[sipserver2]\nserver=\nport=5060\nexpires=3600\ntransport=1\n"));
    EXPECT_EQ(configParser_GetConfigString(account_key("AccountTransport", 1)), "1");
    // The form sent the asterisks back as the password, and that must not overwrite the stored
    // one.
    EXPECT_EQ(configParser_GetConfigString(account_key("AccountPassword", 1)), "secret-pw");
    EXPECT_EQ(configParser_GetConfigString(account_key("AccountLabel", 1)), "<script>x</script>");
    // The last proof that the write was complete: the phone is told about account 1.
    EXPECT_TRUE(phone.wait_for(kConfigChange, support::with_params(3, 1), milliseconds(2000)));
}

TEST_F(AccountRegisterBrowserTest, AUserTheLevelHidesThePageFromGetsTheJurisdictionNotice) {
    // The level is set before the login, and account 0 is valid, so the role is the only reason
    // left for a refusal.
    configParser_SetConfigString("account-register", "1");
    const std::string out = browse({
        step({"login", kUser.name, kUser.password}),
        step({"open", "/servlet?p=account-register&q=load&acc=0"}),
        step({"text", "notice", "noticeText"}),
        step({"count", "forms", "#registerForm"}),
    });
    EXPECT_EQ(shown(out, "notice"), "Error:You don't have enough jurisdiction!");
    // The form is absent from the page and not merely hidden, so there is nothing to submit from
    // it.
    EXPECT_EQ(shown(out, "forms"), "0");
}

}  // namespace
}  // namespace servlettest
