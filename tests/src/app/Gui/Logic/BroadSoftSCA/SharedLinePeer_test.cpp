// The shared call appearance end to end: the call logic and the shared line on the test's host,
// the real sipua program registered at sipp on eth0's address, which also serves the line's
// appearances. Its call-info NOTIFY becomes the account's appearance picture; a call's seize and
// release become line-seize SUBSCRIBEs for the call's appearance.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "AccountManager.h"
#include "BroadSoftSCAInterface.h"
#include "DriverFixture.h"
#include "SCAManager.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"

namespace talk_test {
namespace {

namespace sip_peer = support::sip_peer;
using std::chrono::milliseconds;

class SharedLinePeerTest : public DriverTest {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        DriverTest::SetUp();
        driver_.reset();  // its account-worker stand-ins go: the program's workers take the names
        support::SippServer::Options server = sip_peer::sipp_registrar("uas_sca_registrar.xml");
        server.calls = 10;
        server.timeout = std::chrono::seconds(60);
        server_ = std::make_unique<support::SippServer>(root_, server);
        sip_peer::Account account = sip_peer::account_at(server_->port(), "unused");
        account.expires = 3600;
        account.account_lines = "ShareLine=1\n";
        program_ = std::make_unique<sip_peer::SipuaProgram>(root_, std::vector<sip_peer::Account>{account});
        support::TalkDriver::Options options;
        options.account_workers = 0;
        options.sip_server = false;
        driver_ = std::make_unique<support::TalkDriver>(root_, options);
        program_->start();
        driver().run([] {
            CAccountManager::GetInstance()->InitializeObject();
            bsSCA_Init();  // as the start-up, once the accounts are loaded
        });
        ASSERT_TRUE(support::wait_until([&] { return Usable(); }, milliseconds(20000))) << Diagnostics();
    }
    void TearDown() override {
        driver_.reset();
        program_.reset();
        server_.reset();
        DriverTest::TearDown();
    }
    bool Usable() {
        return driver().run([] {
            CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(0);
            return account != nullptr && account->IsAccountUsable();
        });
    }
    std::vector<int> States(int n) {
        return driver().run([n] {
            std::vector<int> states;
            for (int i = 1; i <= n; ++i) states.push_back(CSCAManager::GetInstance()->GetStatusByIndex(i, 0));
            return states;
        });
    }
    bool Logged(const std::string& text) { return server_->log().find(text) != std::string::npos; }
    std::string Diagnostics() const {
        return "server:\n" + server_->messages() + "\nsipua:\n" + (program_ ? program_->output() : "");
    }

    std::unique_ptr<support::SippServer> server_;
    std::unique_ptr<sip_peer::SipuaProgram> program_;
};

TEST_F(SharedLinePeerTest, TheServersAppearancesAndALineSeizeOfACall) {
    ASSERT_TRUE(support::wait_until([&] { return States(4) == std::vector<int>{8, 10, 7, 4}; }, milliseconds(20000)))
        << Diagnostics();
    const auto [name, uri] = driver().run([] {
        std::string display, target;
        CSCAManager::GetInstance()->GetLineIndexCallInfo(0, 1, display, target);
        return std::make_pair(display, target);
    });
    EXPECT_EQ(name, "Bob");
    EXPECT_EQ(uri.rfind("sip:bob@", 0), 0u) << uri;

    // A call on the first free appearance seizes it and later releases it.
    auto call = std::make_unique<CCallInfo>();
    call->m_iCallId = 9;
    driver().run([&] {
        call->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
        call->m_iBLAIndex = bsSCA_GetFirstFreeIndex(0);
        bsSCA_SeizeLine(call.get(), true);
    });
    EXPECT_EQ(call->m_iBLAIndex, 4);
    ASSERT_TRUE(support::wait_until([&] { return Logged("subscribed: line-seize appearance 4 expires 15"); },
                                    milliseconds(10000)))
        << server_->log() << Diagnostics();
    // The SIP program reports the seized line once the server confirmed it.
    ASSERT_TRUE(support::wait_until([&] { return !driver().dispatched(PHONE_MSG_BLA_SEIZE_LINE).empty(); },
                                    milliseconds(10000)))
        << Diagnostics();
    EXPECT_EQ(driver().dispatched(PHONE_MSG_BLA_SEIZE_LINE)[0].lparam, 1);
    driver().run([&] { bsSCA_SeizeLine(call.get(), false); });
    EXPECT_TRUE(support::wait_until([&] { return Logged("release: expires 0 appearance 4"); }, milliseconds(10000)))
        << server_->log();
    EXPECT_EQ(States(4)[3], 4);
}

}  // namespace
}  // namespace talk_test
