// Registration of one account against sipp as the registrar: a digest challenge with qop=auth,
// the refresh and the removal; refused credentials; 423 with Min-Expires, and a registrar that
// always answers 423; 503 with Retry-After and a reason phrase that needs escaping; the removal of
// the old binding after a boot; two servers registered at once, one refusing; a system log that
// is not read.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/syslog_catcher.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

const char kPassword[] = "sipp-test-password";

class SippRegistrar : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    }

    // sipp answering with `scenario` on eth0's address, and the phone with one account on it;
    // `credentials` for the scenarios that check them.
    void start(const std::string& scenario, bool credentials = false, int calls = 1,
               const std::string& account_lines = {}) {
        support::SippServer::Options options = sipp_registrar(scenario);
        options.calls = calls;
        if (credentials) options.globals = {{"user", "alice"}, {"password", kPassword}};
        registrar_ = std::make_unique<support::SippServer>(root_, options);
        Account account = account_at(registrar_->port(), kPassword);
        account.account_lines = account_lines;
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
        phone_->start();
    }

    bool sipp_logged(const std::string& text, milliseconds timeout) const {
        return support::wait_until([&] { return registrar_->log().find(text) != std::string::npos; }, timeout);
    }

    std::string diagnostics() const { return "sipp log:\n" + registrar_->log() + "\nsipua:\n" + phone_->output(); }

    support::PhoneRoot root_;
    std::unique_ptr<support::SippServer> registrar_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(SippRegistrar, AnswersTheChallengeRefreshesAndRemovesTheBinding) {
    start("uas_register_auth.xml", true);
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegistered}));
    const std::string log = registrar_->log();
    EXPECT_NE(log.find("initial: expires 30"), std::string::npos) << log;
    EXPECT_NE(log.find("authenticated: valid qop=auth nc=00000001 cnonce=\""), std::string::npos) << log;
    EXPECT_NE(log.find("cseq 2 expires 30"), std::string::npos) << log;

    // Granted 30 s, the refresh is due after half of it.
    ASSERT_TRUE(sipp_logged("refresh: cseq", milliseconds(25000))) << diagnostics();
    EXPECT_TRUE(sipp_logged("refresh: cseq 3 expires 30", milliseconds(0))) << diagnostics();
    EXPECT_TRUE(sipp_logged("refresh: credentials valid", milliseconds(0))) << diagnostics();

    ASSERT_TRUE(phone_->post(0, kUnregister, 0, 0));
    ASSERT_TRUE(phone_->wait_line_state(0, kUnregistering, milliseconds(5000))) << diagnostics();
    EXPECT_TRUE(sipp_logged("removal: expires 0", milliseconds(5000))) << diagnostics();
    // The removal granted, the account starts again (the restart and the start of the new line
    // context may each report LS_REGISTERING: the new context has no stored state yet).
    EXPECT_TRUE(support::wait_until([&] { return phone_->line_states(0).size() >= 4; }, milliseconds(5000)));
    std::vector<LPARAM> states = phone_->line_states(0);
    states.resize(4);
    EXPECT_EQ(states, (std::vector<LPARAM>{kRegistering, kRegistered, kUnregistering, kRegistering}));
}

TEST_F(SippRegistrar, CredentialsRefusedOnEveryResendEndInFailure401) {
    start("uas_register_always_401.xml");
    const auto failed = phone_->wait_line_state(0, kRegisterFail, milliseconds(10000));
    ASSERT_TRUE(failed) << diagnostics();
    EXPECT_EQ(failure_text(*failed), "<info failid=\"401\" failreason=\"Unauthorized\"/>");
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegisterFail}));

    // The first REGISTER and three resends with credentials (the most the stack makes), then
    // nothing until the retry interval (30 s) has passed.
    const size_t sent = support::sipp_received(registrar_->messages(), "REGISTER ");
    std::this_thread::sleep_for(milliseconds(1500));
    const std::string messages = registrar_->messages();
    EXPECT_EQ(support::sipp_received(messages, "REGISTER "), sent) << messages;
    EXPECT_EQ(sent, 4u) << messages;
    const std::string log = registrar_->log();
    EXPECT_NE(log.find("register: cseq 1 authorization \n"), std::string::npos) << log;
    for (size_t cseq = 2; cseq <= sent; ++cseq)
        EXPECT_NE(log.find("register: cseq " + std::to_string(cseq) + " authorization Digest"), std::string::npos)
            << log;
}

TEST_F(SippRegistrar, IntervalTooBriefIsAskedAgainWithMinExpires) {
    start("uas_register_423.xml");
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegistered}));
    const std::string log = registrar_->log();
    EXPECT_NE(log.find("first: cseq 1 expires 30"), std::string::npos) << log;
    EXPECT_NE(log.find("second: cseq 2 expires 60"), std::string::npos) << log;
    EXPECT_TRUE(registrar_->wait(milliseconds(5000)));
    EXPECT_EQ(registrar_->stop().exit_code, 0) << diagnostics();
}

// A registrar that answers 423 every time: the phone asks again only while the registrar wants a
// longer interval, three REGISTERs at most, then fails and waits for the retry timer.
TEST_F(SippRegistrar, AlwaysTooBriefEndsAfterThreeRegistersAndWaitsForTheRetryTimer) {
    start("uas_register_always_423.xml", false, 2, "RegFailRetryInterval=5\n");
    const auto failed = phone_->wait_line_state(0, kRegisterFail, milliseconds(10000));
    ASSERT_TRUE(failed) << diagnostics();
    const auto failed_at = steady_clock::now();
    EXPECT_EQ(failure_text(*failed), "<info failid=\"423\" failreason=\"Interval Too Brief\"/>");
    EXPECT_TRUE(sipp_logged("call 1: cseq 1 expires 30\ncall 1: cseq 2 expires 60\ncall 1: cseq 3 expires 120\n",
                            milliseconds(0)))
        << diagnostics();
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(support::sipp_received(registrar_->messages(), "REGISTER "), 3u) << registrar_->messages();
    // The retry timer registers anew.
    ASSERT_TRUE(sipp_logged("call 2: cseq", milliseconds(10000))) << diagnostics();
    EXPECT_GE(steady_clock::now() - failed_at, milliseconds(4000));
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegisterFail}));
}

// A system log that is never read does not hold the program up: it registers, and the count of
// the lines the system log did not take is logged once the system log is read again.
TEST_F(SippRegistrar, RegistersWhileTheSystemLogIsNotReadAndCountsTheDroppedLines) {
    support::SyslogCatcher system_log(root_);  // bound, not read until the phone registered
    registrar_ = std::make_unique<support::SippServer>(root_, sipp_registrar("uas_register_grant.xml"));
    phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account_at(registrar_->port(), kPassword)});
    phone_->start("syslog,stdout");
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    while (system_log.next(milliseconds(0))) {
    }
    ASSERT_TRUE(phone_->post(0, kQueryLineState, 0, 0));  // a few more lines
    EXPECT_TRUE(system_log.wait_for(" log lines dropped\n", milliseconds(5000))) << diagnostics();
}

TEST_F(SippRegistrar, UnavailableRegistrarIsAskedAgainAfterRetryAfterAndItsReasonArrivesEscaped) {
    // The retry interval of other failures is far from Retry-After's 5 s.
    start("uas_register_503.xml", false, 2, "RegFailRetryInterval=40\n");
    const auto failed = phone_->wait_line_state(0, kRegisterFail, milliseconds(10000));
    ASSERT_TRUE(failed) << diagnostics();
    const auto failed_at = steady_clock::now();
    // The reason phrase reaches the phone application escaped.
    EXPECT_EQ(failure_text(*failed),
              "<info failid=\"503\" failreason=\"Down for maintenance &amp; &apos;upgrade&apos;\"/>");

    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(15000))) << diagnostics();
    const auto waited = steady_clock::now() - failed_at;
    EXPECT_GE(waited, milliseconds(4000));
    EXPECT_LT(waited, milliseconds(15000));
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegisterFail, kRegistered}));
    EXPECT_TRUE(sipp_logged("call 2: register", milliseconds(0))) << diagnostics();
    EXPECT_TRUE(registrar_->wait(milliseconds(5000)));
    EXPECT_EQ(registrar_->stop().exit_code, 0) << diagnostics();
}

// With UnRegisterOnReboot the first registration after the start removes the old binding
// (Expires 0), and only then registers.
TEST_F(SippRegistrar, FirstRegistrationAfterBootRemovesTheOldBindingFirst) {
    start("uas_register_grant.xml", false, 2, "UnRegisterOnReboot=1\n");
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegistered}));
    const std::string log = registrar_->log();
    EXPECT_NE(log.find("call 1: expires 0\ncall 2: expires 30\n"), std::string::npos) << log;
    EXPECT_TRUE(registrar_->wait(milliseconds(5000)));
    EXPECT_EQ(registrar_->stop().exit_code, 0) << diagnostics();
}

// RedundancyType 0 registers with both servers at once: the second one refusing the account
// sends nothing to the phone application while the first one holds the registration (the second
// answers late, so the first holds it by then).
TEST_F(SippRegistrar, ConcurrentServersStayRegisteredWhenOneRefuses) {
    support::SippServer::Options options = sipp_registrar("uas_register_once.xml");
    options.globals = {{"user", "alice"}, {"password", kPassword}, {"expires", "30"}};
    registrar_ = std::make_unique<support::SippServer>(root_, options);
    support::SippServer second(root_, sipp_registrar("uas_register_always_401_late.xml"));
    Account account = account_at(registrar_->port(), kPassword);
    account.account_lines = "RedundancyType=0\n";
    account.sections = "[sipserver2]\nserver=" + std::string(kLocalAddress) + "\nport=" +
                       std::to_string(second.port()) + "\nexpires=30\n";
    phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
    phone_->start();

    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    // The second server's failure comes after its fourth 401.
    EXPECT_TRUE(support::wait_until(
        [&] { return support::sipp_received(second.messages(), "REGISTER ") == 4; }, milliseconds(5000)))
        << second.messages();
    EXPECT_FALSE(phone_->wait_line_state(0, kRegisterFail, milliseconds(1000))) << diagnostics();
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegistered}));
    EXPECT_TRUE(registrar_->wait(milliseconds(5000)));
    EXPECT_EQ(registrar_->stop().exit_code, 0) << diagnostics();
}

// The registrar scenario itself, against sipp's own digest client: the check of the credentials
// tells right from wrong.
TEST(SippScenarios, ChallengeScenarioGrantsOnlyTheRightCredentials) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    for (const bool right : {true, false}) {
        support::PhoneRoot root;
        support::SippServer::Options server = sipp_registrar("uas_register_once.xml");
        server.globals = {{"user", "alice"}, {"password", kPassword}, {"expires", "120"}};
        support::SippServer registrar(root, server);
        support::SippOptions client;
        client.scenario = "uac_register.xml";
        client.remote_address = kLocalAddress;
        client.remote_port = registrar.port();
        client.local_address = kLocalAddress;
        client.user = "alice";
        client.auth_user = "alice";
        client.auth_password = right ? kPassword : "wrong";
        client.timeout = seconds(5);
        const support::SippResult run = support::run_sipp(root, client);
        EXPECT_EQ(run.exit_code, right ? 0 : 1) << run.errors << run.output;
        if (right) {
            EXPECT_NE(run.log.find(";expires=120"), std::string::npos) << run.log;
        }
        EXPECT_TRUE(registrar.wait(milliseconds(5000)));
        const support::SippResult served = registrar.stop();
        EXPECT_EQ(served.exit_code, right ? 0 : 1) << served.errors;
        EXPECT_EQ(support::sipp_received(served.messages, "REGISTER "), 2u) << served.messages;
        EXPECT_EQ(served.log.find("credentials invalid") == std::string::npos, right) << served.log;
    }
}

}  // namespace
}  // namespace reg_peer
