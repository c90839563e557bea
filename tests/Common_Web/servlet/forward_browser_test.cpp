// The forward page in headless chromium: forwarding changed for one account comes back through
// the redirect showing that account's stored values; during a call the write shows the notice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "browser_fixture.h"
#include "knobstore.h"
#include "orv_registry.h"

namespace servlettest {
namespace {

using ForwardBrowserTest = BrowserTest;

TEST_F(ForwardBrowserTest, PerAccountForwardingComesBackForTheEditedAccount) {
    // Two enabled accounts give the page a choice: it opens on account 1, so the edit of account 2
    // needs a real selection.
    for (const auto& [account, name] : {std::pair{1, "alice"}, {2, "bob"}}) {
        configParser_SetConfigString(configParser_GetAccountConfigName("AccountEnable", account), "1");
        configParser_SetConfigString(configParser_GetAccountConfigName("AccountUserName", account), name);
    }
    // Mode 1 forwards per account, mode 0 for the whole phone. Do-not-disturb stays at 0, so the
    // redirect has no dnd parameter.
    configParser_SetConfigString("ForwardMode", "1");
    configParser_SetConfigString("DndMode", "0");

    // The steps run in order in one logged-in session. The second word of a value, url or text
    // step is the label under which shown finds its result.
    std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=features-forward&q=load"}),
        step({"value", "account before", "ForwardAccount"}),
        step({"choose", "ForwardAccount", "2"}),
        step({"choose", "AlwaysForwardSwitch", "1"}),
        step({"fill", "AlwaysForwardTarget", "5000"}),
        step({"choose", "NoAnswerForwardDelayTime", "3"}),
        step({"submit", "forwardForm"}),
        step({"url", "after"}),
        step({"value", "account", "ForwardAccount"}),
        step({"value", "target", "AlwaysForwardTarget"}),
        step({"value", "switch", "AlwaysForwardSwitch"}),
        step({"value", "delay", "NoAnswerForwardDelayTime"}),
    });
    EXPECT_EQ(shown(out, "account before"), "1");
    // fwd=2 tells the load which account to show; without it the page would fall back to account
    // 1, the first enabled one.
    EXPECT_EQ(shown(out, "after"), "/servlet?p=features-forward&q=load&fwd=2");
    EXPECT_EQ(shown(out, "account"), "2");
    EXPECT_EQ(shown(out, "target"), "5000");
    EXPECT_EQ(shown(out, "switch"), "1");
    EXPECT_EQ(shown(out, "delay"), "3");
    // Read from the file itself, so the page cannot pass by merely repeating what was typed.
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "Account2", "AF_Target", ""), "5000");
    // The default "(none)" shows that account 1 got no target at all, not even an empty one.
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "Account1", "AF_Target", "(none)"), "(none)");

    // From here the phone reports a call. The second run logs in again and opens account 2
    // directly.
    phone.answer(kWorkStatus, 0);
    out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=features-forward&q=load&fwd=2"}),
        step({"fill", "AlwaysForwardTarget", "6000"}),
        step({"submit", "forwardForm"}),
        step({"text", "notice", "noticeText"}),
    });
    EXPECT_EQ(shown(out, "notice"), "Talking, Please wait...");
    // The stored target is still 5000, so the typed 6000 was dropped along with the notice.
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "Account2", "AF_Target", ""), "5000");
}

}  // namespace
}  // namespace servlettest
