// A park notification end to end: the real sipua program subscribes to the call-park package of
// its account's server (sipp as registrar and notifier on eth0's address); the server's NOTIFY
// reaches call park on the phone application's "app_ziRazod" (this test's host), which posts
// CALLPARK_NOTIFY there, and the call logic opens its park-notification session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "AccountManager.h"
#include "CallParkInterface.h"
#include "DriverFixture.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"

namespace talk_test {
namespace {

namespace sip_peer = support::sip_peer;
using std::chrono::milliseconds;

// Runs a real sipua program against a sipp server while the call logic is hosted in this process,
// and checks that a park notification becomes a session. SetUp replaces the base fixture's driver
// with one that leaves the account workers to the program, prepares the accounts and call park in
// it, and only then starts the program. The test body drives nothing itself: it waits for the
// dispatched message, then reads the session list through the driver.
class ParkNotifyPeerTest : public DriverTest {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        DriverTest::SetUp();
        driver_.reset();  // its account-worker stand-ins go: the program's workers take the names
        set("CallParkVisualNotifySwitch", 1);
        set("BSFTActive", 1);
        support::SippServer::Options server = sip_peer::sipp_registrar("uas_register_callpark_notifier.xml");
        server.calls = 2;  // the registration and the subscription
        server.timeout = std::chrono::seconds(60);
        server_ = std::make_unique<support::SippServer>(root_, server);
        sip_peer::Account account = sip_peer::account_at(server_->port(), "unused");
        account.expires = 3600;
        account.account_lines = "SIPServerType=2\nEnableBroadworksCallpark=1\n";
        program_ = std::make_unique<sip_peer::SipuaProgram>(root_, std::vector<sip_peer::Account>{account});
        // The new driver brings neither account workers nor a SIP server of its own, since the
        // program and sipp take those parts.
        support::TalkDriver::Options options;
        options.account_workers = 0;
        options.sip_server = false;
        driver_ = std::make_unique<support::TalkDriver>(root_, options);
        driver().run([] {
            CAccountManager::GetInstance()->InitializeObject();
            callPark_Init();
        });
        // Started last, so that call park is already initialised when the subscription's first
        // NOTIFY comes in.
        program_->start();
    }
    void TearDown() override {
        // Taken down in the reverse order of creation, so the server outlasts the program that
        // talks to it. A reset of an empty pointer does nothing, which covers a SetUp that ended
        // early.
        driver_.reset();
        program_.reset();
        server_.reset();
        DriverTest::TearDown();
    }
    // Needs server_ to be set; program_ may still be null.
    std::string diagnostics() const {
        std::string logic;
        for (const std::string& line : log_lines()) logic += line;
        return "server:\n" + server_->messages() + "\ncall logic:\n" + logic + "\nsipua:\n" +
               (program_ ? program_->output() : "");
    }

    std::unique_ptr<support::SippServer> server_;
    std::unique_ptr<sip_peer::SipuaProgram> program_;
};

TEST_F(ParkNotifyPeerTest, TheServersNotificationOpensAParkNotificationSession) {
    // SetUp does not wait for the registration, so this limit covers registering, subscribing and
    // the notification together.
    ASSERT_TRUE(support::wait_until([&] { return !driver().dispatched(CALLPARK_NOTIFY).empty(); }, milliseconds(20000)))
        << diagnostics();
    const support::QueueMessage notify = driver().dispatched(CALLPARK_NOTIFY).front();
    EXPECT_EQ(notify.wparam, 0);
    EXPECT_EQ(notify.lparam, 1);
    EXPECT_NE(server_->log().find("subscribed: x-broadworks-callpark"), std::string::npos) << server_->log();

    // The strings are copied inside the lambda, so nothing points into the session once run
    // returns.
    const auto shown = driver().run([] {
        for (CBaseSession* session : sessions()->GetSessionList()) {
            auto* single = dynamic_cast<CSingleSession*>(session);
            // The cast gives null for other kinds of session, and the routine state is checked
            // before the data is read as DataParkNotify.
            if (single != nullptr && single->GetRoutine() != nullptr &&
                single->GetRoutine()->GetRoutineState() == ROUTINE_PARK_NOTIFY) {
                const auto* park = static_cast<const DataParkNotify*>(single->GetRoutine()->GetDataToUI());
                return std::make_pair(std::string(static_cast<const char*>(park->strNumber)),
                                      std::string(static_cast<const char*>(park->strDisplayName)));
            }
        }
        // A missing session thus fails the comparison with a text of its own, distinct from wrong
        // or empty fields.
        return std::make_pair(std::string("no session"), std::string());
    });
    EXPECT_EQ(shown, std::make_pair(std::string("2001"), std::string("Bob"))) << diagnostics();
}

}  // namespace
}  // namespace talk_test
