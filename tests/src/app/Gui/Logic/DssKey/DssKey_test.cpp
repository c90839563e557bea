// The key base classes: the light codes, a key's light over its life, which lights a remote state
// owns, the unbinding, the status shown on the key panel.
#include <memory>
#include <string>
#include <vector>

#include "DssKeyFixture.h"

namespace dsskey_test {
namespace {

using support::KeyItem;
using support::TestKeys;
using Calls = std::vector<std::string>;

using DssKeyBaseTest = DssKeyTest;

TEST_F(DssKeyBaseTest, LightCodesTurnTheLightOffThenOnWithTheirColourAndFlash) {
    TestKeys keys(root_, {{4, DT_SPEEDDIAL, "400"}});
    TestKeys expansion(root_, {{7, DT_BLF, "700"}}, DMT_EXP_LYRA, 3);
    struct Case {
        int code;
        const char* on;  // "" off only
    };
    const Case cases[] = {
        {0, ""},          {-1, ""},         {16, ""},         {1, "1 0"},       {2, "0 0"},
        {3, "2 0"},       {4, "0 4"},       {7, "0 1"},       {8, "1 4"},       {10, "1 2"},
        {11, "1 1"},      {12, "2 4"},      {13, "2 3"},      {15, "2 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        stubjournal::clear();
        keys.key(4)->LightCtrl(c.code, false);
        expansion.key(7)->LightCtrl(c.code, true);
        Calls expected = {"off 4 -1"};
        if (c.on[0] != '\0') expected.push_back("on 4 -1 " + std::string(c.on) + " 0");
        expected.push_back("off 7 3");
        if (c.on[0] != '\0') expected.push_back("on 7 3 " + std::string(c.on) + " 0");
        EXPECT_EQ(Panel(), expected);
    }
}

TEST_F(DssKeyBaseTest, AKeyStartsDarkAndGoesDarkWhenDestroyed) {
    auto keys = std::make_unique<TestKeys>(root_, std::vector<KeyItem>{{2, DT_DND}});
    CDssKey* key = keys->key(2);
    EXPECT_EQ(key->GetEXPModuleIndex(), -1);
    EXPECT_EQ(key->GetMouleType(), DMT_LINEKEY_MODULE);
    EXPECT_EQ(key->GetDsskeyID(), 2);
    EXPECT_EQ(Panel().back(), "off 2 -1");  // built dark
    key->LightCtrl(1, false);
    stubjournal::clear();
    keys->destroy(2);
    EXPECT_EQ(Panel(), (Calls{"off 2 -1"}));
}

TEST_F(DssKeyBaseTest, RemoteStatesOwnTheLightsOfWatchingKeysAndOfSharedLines) {
    LoadAccount(0, 1);  // a shared call appearance
    LoadAccount(1, 2);  // a line with a BLA number
    LoadAccount(2, 0);
    struct Case {
        const char* what;
        int type;
        int line;
        int intercomLed;
        bool remote;
    };
    const Case cases[] = {
        {"line key of a shared call appearance", DT_LINE, 0, 0, true},
        {"line key of a BLA-number line", DT_LINE, 1, 0, false},
        {"line key of an ordinary line", DT_LINE, 2, 0, false},
        {"line key of no account", DT_LINE, 5, 0, false},
        {"BLF list", DT_BLFLIST, 0, 0, true},
        {"BLF", DT_BLF, 2, 0, true},
        {"shared line", DT_BLA, 0, 0, true},
        {"call park", DT_CALLPARK, 2, 0, true},
        {"intercom", DT_INTERCOM, 2, 0, false},
        {"intercom with its light", DT_INTERCOM, 2, 1, true},
        {"speed dial", DT_SPEEDDIAL, 0, 1, false},
        {"pick up", DT_PICKUP, 0, 0, false},
        {"DND", DT_DND, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configParser_SetConfigInt("IntercomLedEnable", c.intercomLed);
        TestKeys keys(root_, {{3, c.type, "300", "", c.line}});
        EXPECT_EQ(keys.key(3)->IsStatusCtrlByRemote(), c.remote);
        // Let go of by a session, a key keeps a light that a remote state owns and goes dark otherwise.
        if (auto* bound = keys.bound(3)) {
            bound->LightCtrl(1, false);
            stubjournal::clear();
            bound->ProcessUnbindDsskey();
            // A line key then shows its account's status again (its own steps after the base's).
            Calls panel = Panel();
            panel.erase(std::find_if(panel.begin(), panel.end(),
                                     [](const std::string& call) { return call.rfind("show ", 0) == 0; }),
                        panel.end());
            EXPECT_EQ(panel, c.remote ? Calls{} : Calls{"off 3 -1"});
        }
    }
}

TEST_F(DssKeyBaseTest, AStatusGoesToTheKeyPanelWithTheKeysRecordAndIdentifier) {
    TestKeys keys(root_, {{6, DT_SPEEDDIAL, "600", "Bob"}}, DMT_EXP_PAVO, 1);
    stubjournal::clear();
    keys.key(6)->UpdateStatus(1);
    EXPECT_EQ(Panel(), (Calls{"show 6 1 13 Bob|600"}));
    const auto shown = stubjournal::entries("uistub");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].field("module"), "38");
    EXPECT_EQ(shown[0].field("value"), "600");
}

}  // namespace
}  // namespace dsskey_test
