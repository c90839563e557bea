// Call completion end to end: the call logic and call completion on the test's host, the real
// sipua program registered at a sipp registrar on eth0's address; the call-completion request
// becomes a dialog SUBSCRIBE to the called party (sipp on 127.0.0.1 at the server's port), whose
// NOTIFYs report it busy and then free: the phone, idle, plays the call-completion tone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "AccountManager.h"
#include "CallCompletionInterface.h"
#include "DriverFixture.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"
#include "uistub_state.h"

namespace talk_test {
namespace {

namespace sip_peer = support::sip_peer;
using std::chrono::milliseconds;

class CallCompletionPeerTest : public DriverTest {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        DriverTest::SetUp();
        driver_.reset();  // its account-worker stand-ins go: the program's workers take the names
        set("CallCompletionSwitch", 1);
        registrar_ = std::make_unique<support::SippServer>(root_, sip_peer::sipp_registrar("uas_register_grant_all.xml"));
        support::SippServer::Options party;
        party.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uas_dialog_busy_then_free.xml";
        party.address = "127.0.0.1";
        party.port = registrar_->port();
        party.timeout = std::chrono::seconds(60);
        party_ = std::make_unique<support::SippServer>(root_, party);
        sip_peer::Account account = sip_peer::account_at(registrar_->port(), "unused");
        account.expires = 3600;
        program_ = std::make_unique<sip_peer::SipuaProgram>(root_, std::vector<sip_peer::Account>{account});
        support::TalkDriver::Options options;
        options.account_workers = 0;
        options.sip_server = false;
        driver_ = std::make_unique<support::TalkDriver>(root_, options);
        program_->start();
        driver().run([] { CAccountManager::GetInstance()->InitializeObject(); });
        ASSERT_TRUE(support::wait_until([&] { return Usable(); }, milliseconds(20000))) << Diagnostics();
        ASSERT_TRUE(support::wait_until(
            [&] { return program_->output().find("** SIPUA Account Loaded END **") != std::string::npos; },
            milliseconds(10000)))
            << Diagnostics();
    }
    void TearDown() override {
        driver_.reset();
        program_.reset();
        party_.reset();
        registrar_.reset();
        DriverTest::TearDown();
    }
    bool Usable() {
        return driver().run([] {
            CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(0);
            return account != nullptr && account->IsAccountUsable();
        });
    }
    int Status() {
        return driver().run([] {
            CallCompletionData data;
            return CallCompletion_GetSubscribeData(&data) == 1 ? data.iStatus : -2;
        });
    }
    std::string Diagnostics() const {
        return "party:\n" + party_->messages() + "\nsipua:\n" + (program_ ? program_->output() : "");
    }

    std::unique_ptr<support::SippServer> registrar_;
    std::unique_ptr<support::SippServer> party_;
    std::unique_ptr<sip_peer::SipuaProgram> program_;
};

TEST_F(CallCompletionPeerTest, ThePartyBusyThenFreeRingsTheIdlePhone) {
    uistub::mutable_state().top_window = "idle";
    ASSERT_EQ(driver().run([] { return CallCompletion_Subscibe(0, 7, "Bob", "bob", "127.0.0.1"); }), 1);
    // Confirmed by the SIP program once the party's server accepted the subscription.
    ASSERT_TRUE(support::wait_until([&] { return Status() == 1; }, milliseconds(10000))) << Diagnostics();
    driver().post(PHONE_MSG_CALL_FAIL, 7, 486);  // the call to the party failed busy
    EXPECT_EQ(Status(), 2);
    ASSERT_TRUE(support::wait_until([&] { return Status() == 4; }, milliseconds(10000))) << Diagnostics();
    EXPECT_TRUE(support::wait_until([&] { return EngineTones() == std::vector<std::string>{"38/1"}; }, milliseconds(5000)));
    std::vector<intptr_t> notified;
    for (const support::QueueMessage& msg : driver().dispatched(CALLCOMPLETION_STATE_CHANGED)) notified.push_back(msg.wparam);
    EXPECT_EQ(notified, std::vector<intptr_t>{1});
    EXPECT_NE(party_->log().find("subscribed: dialog"), std::string::npos) << party_->log();
}

}  // namespace
}  // namespace talk_test
