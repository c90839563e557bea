// The advanced and codec account pages in headless chromium: every advanced key through the
// form and back, the signalling key's placeholder, the voice-mail field, and codecs reordered
// through the page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "browser_fixture.h"
#include "knobstore.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using std::chrono::milliseconds;

using AccountPagesBrowserTest = BrowserTest;

// Drives the account pages in a browser by a list of steps and compares what the page showed with
// what the configuration store holds. Each test first writes its starting values to the store,
// then lets browse() run all steps in one go. Steps that read something carry a label, and shown()
// finds the reading under that same label in the output. stored() then tells what the form really
// wrote, so it is called only after browse().
const char* const kAdvancedKeys[] = {
    "AccountExpire",           "AccountPrecondition",         "AccountSubsribeRegister",
    "AccountSubsribeMWI",      "AccountSubscribeMWIExpire",   "AccountCIDSource",
    "AccountEnableSessionTimer", "AccountSessionExpires",     "AccountSessionRefresher",
    "AccountEnableUserEqualPhone", "AccountSrtpEncryption",   "AccountPtime",
    "AccountBLFListBargeInCode", "AccountBLAType",            "AccountDialogPickup",
    "AccountBLANumber",        "AccountBLASubscribePeriod",   "AccountRegisterMAC",
    "AccountRegisterLine",     "AccountRegFailRetryInterval", "AccountSignalEncode",
    "AccountConfType",         "AccountConfURI",              "AccountSubscribeACDExpire",
    "Accountearlymedia",       "AccountSIPServerType",        "AccountMusicServerUri",
    "AccountDefaultT1",        "AccountDefaultT2",            "AccountDefaultT4",
    "AccountSubscribePeriod",  "AccountDTMFType",             "AccountDTMFInfoType",
    "AccountDTMFPayload",      "AccountNATEnableUDPUpdate",   "AccountNATUDPUpdateTime",
    "AccountMinRTPPort",       "AccountMaxRTPPort",           "AccountNATRport",
    "AccountBLFListURL",       "AccountSIPListenPort",        "AccountEnable100Rel",
    "AccountSubscribeMWIToVM", "AccountBLFListCode",          "AccountDPickupCode",
    "AccountGPickupCode",      "AccountDisableAlertInfoURL",  "AccountUnRegisterOnReboot",
    "AccountEnableOutDialogBLF"};

// Store names include the account number, so reads and writes both build them here and can't drift
// apart.
std::string account_key(const std::string& key, int account) {
    return configParser_GetAccountConfigName(key.c_str(), account);
}
// Reads account 1, the one both pages open with acc=1.
std::string stored(const std::string& key) { return configParser_GetConfigString(account_key(key, 1)); }

TEST_F(AccountPagesBrowserTest, EveryAdvancedKeyGoesThroughTheFormAndBack) {
    std::vector<std::string> steps = {step({"login", kAdmin.name, kAdmin.password}),
                                      step({"open", "/servlet?p=account-adv&q=load&acc=1"})};
    // The position of a key makes its values unique: AccountCIDSource, at n = 5, starts as 105 and
    // is filled with 205. Two fields mixed up in the form or the store would show at once. With 49
    // keys the two ranges don't meet.
    int n = 0;
    for (const char* key : kAdvancedKeys) {
        configParser_SetConfigString(account_key(key, 1), std::to_string(100 + n));
        steps.push_back(step({"value", std::string("before ") + key, key}));
        steps.push_back(step({"fill", key, std::to_string(200 + n)}));
        ++n;
    }
    // No step fills this field, so the form sends back whatever the page put there.
    configParser_SetConfigString(account_key("AccountSignalEncodeKey", 1), "s3cret");
    configParser_SetConfigString(account_key("AccountVoiceMailNumber", 1), "8000");
    steps.push_back(step({"value", "signal key", "AccountSignalEncodeKey"}));
    steps.push_back(step({"contains", "secret shown", "s3cret"}));
    // The voice-mail number has a different name on the page than in the store, so it is checked
    // apart from the list.
    steps.push_back(step({"value", "voice mail", "MessageVoiceNumber1"}));
    steps.push_back(step({"fill", "MessageVoiceNumber1", "8123"}));
    steps.push_back(step({"submit", "advForm"}));
    // The write leads back to the load address, so the "after" readings come from a newly loaded
    // page and not from the fields just filled in.
    steps.push_back(step({"url", "after write"}));
    for (const char* key : kAdvancedKeys) steps.push_back(step({"value", std::string("after ") + key, key}));
    steps.push_back(step({"value", "voice mail after", "MessageVoiceNumber1"}));
    const std::string out = browse(steps);

    n = 0;
    for (const char* key : kAdvancedKeys) {
        EXPECT_EQ(shown(out, std::string("before ") + key), std::to_string(100 + n)) << key;
        EXPECT_EQ(shown(out, std::string("after ") + key), std::to_string(200 + n)) << key;
        EXPECT_EQ(stored(key), std::to_string(200 + n)) << key;
        ++n;
    }
    // The page shows eight stars in place of the key, and its text doesn't contain the real one.
    // Receiving the stars back must leave the stored key as it was.
    EXPECT_EQ(shown(out, "signal key"), "********");
    EXPECT_EQ(shown(out, "secret shown"), "no");
    EXPECT_EQ(stored("AccountSignalEncodeKey"), "s3cret");  // the placeholder came back
    EXPECT_EQ(shown(out, "voice mail"), "8000");
    EXPECT_EQ(shown(out, "voice mail after"), "8123");
    EXPECT_EQ(stored("AccountVoiceMailNumber"), "8123");
    EXPECT_EQ(shown(out, "after write"), "/servlet?p=account-adv&q=load&acc=1");

    // The messages come through a queue and may arrive after the browser is done, so the test
    // waits up to two seconds for two of them.
    ASSERT_TRUE(support::wait_until(
        [&] {
            int seen = 0;
            for (const support::QueueMessage& m : phone.messages()) seen += m.id == kConfigChange;
            return seen >= 2;
        },
        milliseconds(2000)));
    std::vector<std::string> announced;
    for (const support::QueueMessage& m : phone.messages()) {
        if (m.id == kConfigChange) announced.push_back(std::to_string(m.wparam) + "," + std::to_string(m.lparam));
    }
    // The whole form is announced by exactly two messages, in this order, and not by one for each
    // changed key.
    EXPECT_EQ(announced, (std::vector<std::string>{"2,0", "3,1"}));
}

TEST_F(AccountPagesBrowserTest, CodecsReorderedThroughThePageStayInTheirNewOrder) {
    // Priority orders the enabled codecs and the switch picks the list: slots 0, 1 and 3 are on
    // with priorities 1, 2 and 3, so the page lists 0,1,3 and has slot 2 among the disabled.
    const struct {
        int slot;
        const char* type;
        const char* on;
        const char* priority;
    } slots[] = {{0, "PCMU", "1", "1"}, {1, "PCMA", "1", "2"}, {2, "G729", "0", "4"}, {3, "G722", "1", "3"}};
    for (const auto& s : slots) {
        const std::string stem = "AccountAudio" + std::to_string(s.slot);
        configParser_SetConfigString(account_key(stem + "Type", 1), s.type);
        configParser_SetConfigString(account_key(stem + "Switch", 1), s.on);
        configParser_SetConfigString(account_key(stem + "Priority", 1), s.priority);
    }
    // Moving slot 3 up twice turns 0,1,3 into 3,0,1. Enabling slot 2 adds it at the end, giving
    // 3,0,1,2, and disabling slot 1 leaves 3,0,2. The lists are read again after the confirmed
    // write to see that this order was kept.
    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=account-codec&q=load&acc=1"}),
        step({"options", "enabled before", "enabledList"}),
        step({"options", "disabled before", "disabledList"}),
        step({"choose", "enabledList", "3"}),
        step({"click", "up"}),
        step({"click", "up"}),
        step({"choose", "disabledList", "2"}),
        step({"click", "enable"}),
        step({"choose", "enabledList", "1"}),
        step({"click", "disable"}),
        step({"press", "confirm"}),
        step({"url", "after write"}),
        step({"options", "enabled after", "enabledList"}),
        step({"options", "disabled after", "disabledList"}),
    });
    EXPECT_EQ(shown(out, "enabled before"), "0,1,3");
    EXPECT_EQ(shown(out, "disabled before"), "2");
    EXPECT_EQ(shown(out, "after write"), "/servlet?p=account-codec&q=load&acc=1");
    EXPECT_EQ(shown(out, "enabled after"), "3,0,2");
    EXPECT_EQ(shown(out, "disabled after"), "1");
    EXPECT_EQ(stored("AccountAudio1Switch"), "0");
    // The slot that was switched off still has the priority it started with.
    EXPECT_EQ(stored("AccountAudio1Priority"), "2");
    EXPECT_EQ(stored("AccountAudio2Switch"), "1");
    // Slot 2 is third in 3,0,2, so its priority went from 4 to 3.
    EXPECT_EQ(stored("AccountAudio2Priority"), "3");
}

}  // namespace
}  // namespace servlettest
