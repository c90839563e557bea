// A make-call request from another program placed by the call logic and sent by the real sipua
// program: orvctl sends PHONE_MSG_MAKE_CALL synchronously to "app_ziRazod" as the web contact
// pages do (account 1 + 1100, lParam 0, the number with its NUL), the call logic answers 1, and
// the INVITE of account 1, registered at sipp on eth0's address, reaches that sipp.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "AccountManager.h"
#include "DriverFixture.h"
#include "support/env.h"
#include "support/process_group.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"

namespace talk_test {
namespace {

namespace sip_peer = support::sip_peer;
using std::chrono::milliseconds;

constexpr int kAccount = 1;

class MakeCallPeerTest : public DriverTest {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        DriverTest::SetUp();
        set("AURIShowMsgBoxEnable", 0);  // remote control consented
        driver_.reset();  // its account-worker stand-ins go: the program's workers take the names
        support::SippServer::Options server = sip_peer::sipp_registrar("uas_server_register_busy.xml");
        server.calls = 2;  // the registration and the call
        server_ = std::make_unique<support::SippServer>(root_, server);
        sip_peer::Account account = sip_peer::account_at(server_->port(), "unused");
        account.index = kAccount;
        account.expires = 3600;
        account.sections = sip_peer::kPcmuSection;
        program_ = std::make_unique<sip_peer::SipuaProgram>(root_, std::vector<sip_peer::Account>{account});
        support::TalkDriver::Options options;
        options.account_workers = 0;
        options.sip_server = false;
        driver_ = std::make_unique<support::TalkDriver>(root_, options);
        talkx_set_routine_maker(MakeTestRoutine);
        program_->start();
        driver().run([] { CAccountManager::GetInstance()->InitializeObject(); });
        ASSERT_TRUE(support::wait_until(
            [&] {
                const int now = state();
                return now == LS_REGISTERED || now == LS_SYSTEM_DEFAULT_ACCOUNT;
            },
            milliseconds(20000)))
            << diagnostics();
    }
    void TearDown() override {
        driver_.reset();
        program_.reset();
        server_.reset();
        DriverTest::TearDown();
    }

    int state() {
        return driver().run([] {
            CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(kAccount);
            return account != nullptr ? static_cast<int>(account->GetAccountState()) : -1;
        });
    }
    std::string diagnostics() const {
        std::string logic;
        for (const std::string& line : log_lines()) logic += line;
        return "server:\n" + server_->messages() + "\ncall logic:\n" + logic + "\nsipua:\n" +
               (program_ ? program_->output() : "");
    }

    std::unique_ptr<support::SippServer> server_;
    std::unique_ptr<sip_peer::SipuaProgram> program_;
};

TEST_F(MakeCallPeerTest, ARequestOfAnotherProgramPlacesTheCallOnTheAccount) {
    support::ProcessGroup group(root_);
    support::ChildProcess& sender =
        group.start("orvctl", ORVCTL, {"send", "app_ziRazod", "0xA0002", "1101", "0", "1234"});
    const auto status = sender.wait(milliseconds(15000));
    ASSERT_TRUE(status.has_value() && status->exited()) << group.output("orvctl");
    EXPECT_EQ(status->code(), 0) << group.output("orvctl");
    EXPECT_EQ(group.output("orvctl"), "1\n");
    EXPECT_TRUE(logged("PHONE_MSG_MAKE_CALL Num:1234, AccountID:1\n")) << diagnostics();

    const std::string request_line = std::string("INVITE sip:1234@") + sip_peer::kLocalAddress + ":" +
                                     std::to_string(server_->port()) + " SIP/2.0";
    EXPECT_TRUE(support::wait_until(
        [&] { return server_->messages().find("\n" + request_line + "\r\n") != std::string::npos; },
        milliseconds(10000)))
        << diagnostics();
    // The far end is busy: the call ends as the server answered it.
    EXPECT_TRUE(server_->wait(milliseconds(10000))) << diagnostics();
}

}  // namespace
}  // namespace talk_test
