// The dialog package the sipua program serves, against sipp watchers: the account registers at a
// sipp registrar on eth0's address; a watcher on the registrar's address and port (the server of
// the account, which steps aside for it) gets 200 and NOTIFY requests whose dialog-info bodies
// xmllint accepts, also while a sipp caller's call rings, is answered and ends; a stranger on
// loopback and a watcher on another port of the registrar's host get 403 and no NOTIFY.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/outside_checks.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

constexpr int kPhonePort = 5060;

// The bodies of the NOTIFY requests in a sipp message trace, by their Content-Length.
std::vector<std::string> notify_bodies(const std::string& trace) {
    std::vector<std::string> bodies;
    for (size_t at = trace.find("\nNOTIFY sip:"); at != std::string::npos; at = trace.find("\nNOTIFY sip:", at + 1)) {
        const size_t length_at = trace.find("Content-Length: ", at);
        size_t end = trace.find("\r\n\r\n", at);
        size_t skip = 4;
        if (end == std::string::npos || trace.find("\n\n", at) < end) {
            end = trace.find("\n\n", at);
            skip = 2;
        }
        if (length_at == std::string::npos || end == std::string::npos) break;
        const size_t length = std::stoul(trace.substr(length_at + 16));
        bodies.push_back(trace.substr(end + skip, length));
    }
    return bodies;
}

class ServedDialogSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
        registrar_ = std::make_unique<support::SippServer>(root_, sipp_registrar("uas_register_grant_all.xml"));
        Account account = account_at(registrar_->port(), "");
        account.expires = 300;
        account.listen_port = kPhonePort;
        account.sections = "[Audio0]\nenable=1\nPayloadType=PCMU\nrtpmap=0\npriority=1\n";
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
        phone_->start();
        ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << phone_->output();
    }

    support::SippResult watch(const std::string& scenario, const std::string& from, int from_port = 0) const {
        support::SippOptions run = sipp_to_phone(scenario, from, kPhonePort);
        run.local_port = from_port;
        return support::run_sipp(root_, run);
    }
    // A watcher on the server's address and port: the registrar (its registration is granted for
    // 300 s) leaves its port to it.
    support::SippResult watch_from_the_server(const std::string& scenario) {
        const int port = registrar_->port();
        registrar_->stop();
        return watch(scenario, kLocalAddress, port);
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::SippServer> registrar_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(ServedDialogSippTest, AWatcherOnTheServerGetsWellFormedDocuments) {
    const support::SippResult result = watch_from_the_server("uac_dialog_subscribe.xml");
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone_->output();
    const std::vector<std::string> bodies = notify_bodies(result.messages);
    ASSERT_EQ(bodies.size(), 2u) << result.messages;
    for (const std::string& body : bodies) {
        EXPECT_TRUE(support::well_formed_xml(root_, body)) << body;
        EXPECT_NE(body.find("entity=\"sip:o&apos;neil&amp;co@"), std::string::npos) << body;
        EXPECT_NE(body.find("<dialog>\n<state>terminated</state>\n</dialog>\n"), std::string::npos) << body;
    }
}

TEST_F(ServedDialogSippTest, ACallsStatesReachTheWatcher) {
    constexpr MSGID kCallIncome = 0xA000D;
    constexpr MSGID kAnswerCall = 0x40007;
    const support::SippResult watcher = watch_from_the_server("uac_dialog_subscribe_keep.xml");
    ASSERT_EQ(watcher.exit_code, 0) << watcher.errors << watcher.messages << phone_->output();
    // Later NOTIFY requests of the subscription arrive at the watcher's port.
    support::SippServer::Options sink_options;
    sink_options.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uas_dialog_notify_sink.xml";
    sink_options.address = kLocalAddress;
    sink_options.port = watcher.local_port;
    support::SippServer sink(root_, sink_options);

    support::SippResult caller;
    std::thread call([&] { caller = watch("uac_call_early.xml", kLocalAddress); });
    std::optional<support::QueueMessage> income;
    support::wait_until(
        [&] {
            const std::vector<support::QueueMessage> seen = phone_->messages(kCallIncome);
            if (!seen.empty()) income = seen.front();
            return income.has_value();
        },
        milliseconds(10000));
    if (income) phone_->post(0, kAnswerCall, income->wparam, 0);
    call.join();
    ASSERT_TRUE(income) << phone_->output();
    EXPECT_EQ(caller.exit_code, 0) << caller.errors << caller.messages << phone_->output();

    // The call rang, was answered and ended: early, confirmed and terminated, in that order.
    std::vector<std::string> bodies;
    support::wait_until(
        [&] {
            bodies = notify_bodies(sink.messages());
            return !bodies.empty() && bodies.back().find("<state>terminated</state>") != std::string::npos;
        },
        milliseconds(10000));
    sink.stop();
    std::vector<std::string> states;
    for (const std::string& body : bodies) {
        EXPECT_TRUE(support::well_formed_xml(root_, body)) << body;
        const size_t element = body.find("<dialog id=");
        if (element == std::string::npos) continue;
        const size_t at = body.find("<state>", element) + 7;
        const std::string state = body.substr(at, body.find('<', at) - at);
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"early", "confirmed", "terminated"})) << sink.messages();
}

TEST_F(ServedDialogSippTest, AStrangerIsRefusedAndNotNotified) {
    for (const char* from : {"127.0.0.1", kLocalAddress}) {
        const support::SippResult result = watch("uac_dialog_subscribe_untrusted.xml", from);
        ASSERT_EQ(result.exit_code, 0) << from << result.errors << result.messages << phone_->output();
        EXPECT_EQ(support::sipp_received(result.messages, "NOTIFY "), 0u) << result.messages;
        EXPECT_EQ(support::sipp_received(result.messages, "SIP/2.0 403 "), 1u) << result.messages;
    }
}

}  // namespace
}  // namespace reg_peer
