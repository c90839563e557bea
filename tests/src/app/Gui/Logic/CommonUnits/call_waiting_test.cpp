// The call-waiting codes from the library's load on: what a settings change and an account
// becoming usable send, through the registry's handlers that the library's start registers.
// One sequence, since the codes and the remembered switch live for the process.
#include <gtest/gtest.h>

#include <string>

#include "AccountInterface.h"
#include "CallWaiting.h"
#include "CommonUnitsInterface.h"
#include "FeatureCode.h"
#include "ProgrammableKey.h"
#include "account_units_fixture.h"
#include "knobstore.h"
#include "orvmsghandler.h"

namespace {

using units_test::AccountUnitsTest;

constexpr MSGID kInvite = 0x40003;
constexpr MSGID kFinished = 0xA000E;

class CallWaitingTest : public AccountUnitsTest {
protected:
    void SetUp() override {
        AccountUnitsTest::SetUp();
        on_main([] { CommonUnits_Init(); });
    }
    void TearDown() override {
        for (int id : {0, 1})
            for (const auto& invite : posted(id, kInvite)) deliver(kFinished, invite.wparam, 0);
        on_main([] {
            CommonUnits_Final();
            NS_CU::CProgrammableKeyManager::ReleaseInstance();
        });
        AccountUnitsTest::TearDown();
    }

    // The code texts of the INVITEs account `id`'s worker received, waiting for `count` of them.
    std::vector<std::string> codes(int id, size_t count) {
        wait_posted(id, kInvite, count);
        std::vector<std::string> found;
        for (const auto& invite : posted(id, kInvite)) {
            const std::string target(invite.extra.c_str());
            found.push_back(target.substr(4, target.find('@') - 4));
        }
        return found;
    }
    void changed() { deliver(BROAD_MSG_CONFIG_CHANGE, ST_CALLWAITING, 0); }
};

TEST_F(CallWaitingTest, TheCodesFollowTheSettingsAndTheAccounts) {
    using Codes = std::vector<std::string>;
    // Until the first change of the call-waiting settings the codes are not known.
    configParser_SetConfigString("CallWaitingOnCode", "*72");
    deliver(ACCOUNT_STATUS_CHANGED, 0, LS_BE_UNREGISTERED);
    EXPECT_EQ(log_->count("Handle Account(0) Status(4-->2). Send CallWaiting Code."), 1);

    // Without an on code the switch is remembered and nothing is sent.
    configParser_SetConfigString("CallWaitingOnCode", "");
    changed();
    EXPECT_EQ(log_->count("CallWaiting: Changed[1], bEnabled[1], NeedSendOnCode[0], NeedSendOffCode[0]"), 1);

    // The codes arrive: the on code goes out through the default account.
    configParser_SetConfigString("CallWaitingOnCode", "*72");
    configParser_SetConfigString("CallWaitingOffCode", "*73");
    changed();
    EXPECT_EQ(codes(1, 1), Codes{"*72"});
    EXPECT_EQ(log_->count("CallWaiting: Changed[1], bEnabled[1], NeedSendOnCode[1], NeedSendOffCode[1]"), 1);
    // Nothing changed: nothing sent.
    changed();
    EXPECT_EQ(log_->count("CallWaiting: Changed[0]"), 1);

    // Switched off: the off code.
    configParser_SetConfigInt("CallWaitingSwitch", 0);
    changed();
    EXPECT_EQ(codes(1, 2), (Codes{"*72", "*73"}));

    // A usable account sends the code of the switch; an unusable one sends nothing.
    deliver(ACCOUNT_STATUS_CHANGED, 0, LS_REGISTERING);
    EXPECT_EQ(codes(0, 1), Codes{"*73"});
    deliver(ACCOUNT_STATUS_CHANGED, 2, LS_REGISTERING);
    configParser_SetConfigInt("CallWaitingSwitch", 1);
    deliver(ACCOUNT_STATUS_CHANGED, 0, LS_REGISTERING);
    EXPECT_EQ(codes(0, 2), (Codes{"*73", "*72"}));

    // A special or missing account is refused.
    deliver(ACCOUNT_STATUS_CHANGED, 5, LS_REGISTERING);
    deliver(ACCOUNT_STATUS_CHANGED, 4, LS_REGISTERING);
    EXPECT_EQ(log_->count("Forward config sync, but account(5) is error!"), 1);
    EXPECT_EQ(log_->count("Forward config sync, but account(4) is error!"), 1);
    EXPECT_EQ(codes(0, 2).size(), 2u);
    EXPECT_EQ(codes(1, 2).size(), 2u);
    EXPECT_TRUE(posted(2, kInvite).empty());

    // Other messages and areas.
    EXPECT_EQ(on_main([] {
                  ORV_MsgQueueHelper::msgObject msg(BROAD_MSG_CONFIG_CHANGE, 3, 0, nullptr, 0, nullptr);
                  return OnCallWaitingChanged(msg);
              }),
              -1);
    EXPECT_EQ(on_main([] {
                  ORV_MsgQueueHelper::msgObject msg(ACCOUNT_DEFAULT_CHANGED, 0, 0, nullptr, 0, nullptr);
                  return ProcessAccountMSG(msg);
              }),
              0);
}

}  // namespace
