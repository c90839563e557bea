// Requests outside calls and the sanity checks of the sipua program, against sipp peers: the
// account registers at a sipp registrar on eth0's address; sipp on that address sends OPTIONS, an
// unknown method, MESSAGE, hand-made INVITEs and a PRACK to the phone's reliable 180, and
// receives the phone's own MESSAGE; remote-control INFO is taken from the registrar's address and
// port only, and refused to a stranger on loopback and to another port of the registrar's host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

constexpr int kPhonePort = 5060;
constexpr MSGID kInstanceMessage = 0xA0010;
constexpr MSGID kSmsResult = 0xA0013;
constexpr MSGID kRequestOutOfDialog = 0xA0039;
constexpr MSGID kSendSms = 0x4000B;
constexpr LPARAM kRemoteControl = 29;

class RequestsSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        registrar_ = std::make_unique<support::SippServer>(root_, sipp_registrar("uas_register_grant_all.xml"));
        Account account = account_at(registrar_->port(), "");
        account.expires = 300;
        account.listen_port = kPhonePort;
        account.account_lines = "EnableRFC4475=1\nEnable 100Rel=1\n";
        account.sections = "[Audio0]\nenable=1\nPayloadType=PCMU\nrtpmap=0\npriority=1\n";
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
        phone_->start();
        ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << phone_->output();
    }

    support::SippResult send(const std::string& scenario, const std::string& from = kLocalAddress,
                             int from_port = 0) const {
        support::SippOptions run = sipp_to_phone(scenario, from, kPhonePort);
        run.local_port = from_port;
        return support::run_sipp(root_, run);
    }
    // The phone application's messages of that id, once there are at least `count`.
    std::vector<support::QueueMessage> received(MSGID id, size_t count) const {
        support::wait_until([&] { return phone_->messages(id).size() >= count; }, milliseconds(5000));
        return phone_->messages(id);
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::SippServer> registrar_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(RequestsSippTest, OptionsGet200AndAnUnknownMethod405WithAllow) {
    const support::SippResult result = send("uac_options_unknown_method.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone_->output();
}

TEST_F(RequestsSippTest, TextMessagesBothWays) {
    const support::SippResult in = send("uac_message_text.xml");
    ASSERT_EQ(in.exit_code, 0) << in.errors << in.messages << phone_->output();
    const std::vector<support::QueueMessage> texts = received(kInstanceMessage, 1);
    ASSERT_EQ(texts.size(), 1u) << phone_->output();
    EXPECT_EQ(texts[0].lparam, 5);
    EXPECT_EQ(texts[0].extra.substr(0, 5), "hello");

    support::SippServer::Options sink_options;
    sink_options.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uas_message_sink.xml";
    sink_options.address = kLocalAddress;
    support::SippServer sink(root_, sink_options);
    const std::string text = "see you";
    const std::string target = "sip:bob@" + std::string(kLocalAddress) + ":" + std::to_string(sink.port());
    ASSERT_TRUE(phone_->post(0, kSendSms, text.size(), 0, text + target + '\0'));
    EXPECT_TRUE(sink.wait(milliseconds(10000))) << sink.messages() << phone_->output();
    const support::SippResult out = sink.stop();
    EXPECT_EQ(out.exit_code, 0) << out.errors << out.messages;
    EXPECT_NE(out.messages.find("\nsee you"), std::string::npos) << out.messages;
    const std::vector<support::QueueMessage> results = received(kSmsResult, 1);
    ASSERT_EQ(results.size(), 1u) << phone_->output();
    EXPECT_EQ(results[0].lparam, 0);
}

TEST_F(RequestsSippTest, RemoteControlInfoOnlyFromTheServer) {
    // The registrar's own address and port: the registrar steps aside for the sender.
    const int server_port = registrar_->port();
    registrar_->stop();
    const support::SippResult server = send("uac_info_remote_control.xml", kLocalAddress, server_port);
    ASSERT_EQ(server.exit_code, 0) << server.errors << server.messages << phone_->output();
    EXPECT_EQ(support::sipp_received(server.messages, "SIP/2.0 200 "), 1u) << server.messages;
    const std::vector<support::QueueMessage> reports = received(kRequestOutOfDialog, 1);
    ASSERT_EQ(reports.size(), 1u) << phone_->output();
    EXPECT_EQ(reports[0].lparam, kRemoteControl);

    // A stranger, and the server's host on another port.
    for (const char* from : {"127.0.0.1", kLocalAddress}) {
        const support::SippResult refused = send("uac_info_remote_control.xml", from);
        ASSERT_EQ(refused.exit_code, 0) << from << refused.errors << refused.messages << phone_->output();
        EXPECT_EQ(support::sipp_received(refused.messages, "SIP/2.0 403 "), 1u) << refused.messages;
    }
    EXPECT_EQ(phone_->messages(kRequestOutOfDialog).size(), 1u);
}

TEST_F(RequestsSippTest, HandMadeInvitesAreRefusedByTheSanityChecks) {
    const support::SippResult result = send("uac_invite_checks.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone_->output();
}

TEST_F(RequestsSippTest, APrackToTheReliable180IsAnswered) {
    const support::SippResult result = send("uac_call_prack.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone_->output();
}

}  // namespace
}  // namespace reg_peer
