// The dialog package the sipua program serves, against sipp watchers: the account registers at a
// sipp registrar on eth0's address; a watcher on that address (a server of the account) gets 200
// and NOTIFY requests whose dialog-info bodies xmllint accepts, a stranger on loopback gets 403
// and no NOTIFY.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/outside_checks.h"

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
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
        phone_->start();
        ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << phone_->output();
    }

    support::SippResult watch(const std::string& scenario, const std::string& from) const {
        support::SippOptions run;
        run.scenario = std::string(PHONE_PEER_SCENARIOS) + "/" + scenario;
        run.local_address = from;
        run.remote_address = kLocalAddress;
        run.remote_port = kPhonePort;
        run.user = "alice";
        run.timeout = std::chrono::seconds(20);
        return support::run_sipp(root_, run);
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::SippServer> registrar_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(ServedDialogSippTest, AWatcherOnTheServerGetsWellFormedDocuments) {
    const support::SippResult result = watch("uac_dialog_subscribe.xml", kLocalAddress);
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone_->output();
    const std::vector<std::string> bodies = notify_bodies(result.messages);
    ASSERT_EQ(bodies.size(), 2u) << result.messages;
    for (const std::string& body : bodies) {
        EXPECT_TRUE(support::well_formed_xml(root_, body)) << body;
        EXPECT_NE(body.find("entity=\"sip:o&apos;neil&amp;co@"), std::string::npos) << body;
        EXPECT_NE(body.find("<dialog>\n<state>terminated</state>\n</dialog>\n"), std::string::npos) << body;
    }
}

TEST_F(ServedDialogSippTest, AStrangerIsRefusedAndNotNotified) {
    const support::SippResult result = watch("uac_dialog_subscribe_untrusted.xml", "127.0.0.1");
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone_->output();
    EXPECT_EQ(support::sipp_received(result.messages, "NOTIFY "), 0u) << result.messages;
    EXPECT_EQ(support::sipp_received(result.messages, "SIP/2.0 403 "), 1u) << result.messages;
}

}  // namespace
}  // namespace reg_peer
