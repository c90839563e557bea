// NOTIFY requests outside dialogs that act on the sipua program, against sipp peers in the test
// namespace: the account's registrar (sipp) pushes hot-desking XML and a message summary, which
// reach the phone application; a stranger and a sender on the registrar's address but another
// port are refused 403 and nothing is posted; a call-completion SUBSCRIBE that its server accepts
// is reported; a direct-IP account's plug-and-play SUBSCRIBE is answered by the provisioning
// server's NOTIFY, whose URL reaches the provisioning program.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"

namespace reg_peer {
namespace {

constexpr int kPhonePort = 5060;
constexpr const char* kStrangerAddress = "127.0.0.1";

std::string scenario(const char* name) { return std::string(PHONE_PEER_SCENARIOS) + "/" + name; }

// The value of the first header line of that name after `from` in a log text, "" when absent.
std::string header_value(const std::string& text, size_t from, const std::string& name) {
    const size_t at = text.find(name, from);
    if (at == std::string::npos) return "";
    const size_t start = at + name.size();
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

class PushedNotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    }

    void start(const Account& account) {
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
        phone_->start();
    }

    // The phone application's messages of that id, once there are at least `count`.
    std::vector<support::QueueMessage> received(MSGID id, size_t count) const {
        support::wait_until([&] { return phone_->messages(id).size() >= count; }, milliseconds(10000));
        return phone_->messages(id);
    }

    support::SippResult untrusted_notifies(const std::string& from) const {
        support::SippOptions run = sipp_to_phone("uac_untrusted_notify.xml", from, kPhonePort);
        return support::run_sipp(root_, run);
    }

    support::PhoneRoot root_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(PushedNotifyTest, TheRegistrarsPushesReachThePhoneAndNoOneElseActs) {
    support::SippServer::Options options = sipp_registrar("uas_register_then_notify.xml");
    options.timeout = std::chrono::seconds(60);
    support::SippServer registrar(root_, options);
    Account account = account_at(registrar.port(), "");
    account.expires = 300;
    account.listen_port = kPhonePort;
    start(account);
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << phone_->output();

    const std::vector<support::QueueMessage> pushed = received(PHONE_MSG_XML_SIP_NOTIFY, 1);
    ASSERT_EQ(pushed.size(), 1u) << registrar.messages() << phone_->output();
    EXPECT_EQ(pushed[0].wparam, 0);
    EXPECT_EQ(pushed[0].extra.rfind("<logon user=\"hotdesk\"/>", 0), 0u) << pushed[0].extra;
    const std::vector<support::QueueMessage> waiting = received(PHONE_MSG_NEW_VOICE_MESSAGE, 1);
    ASSERT_EQ(waiting.size(), 1u) << registrar.messages() << phone_->output();
    EXPECT_EQ(waiting[0].lparam, 3);

    // A stranger, and a sender on the registrar's address that is not the registrar's port.
    for (const char* from : {kStrangerAddress, kLocalAddress}) {
        const support::SippResult refused = untrusted_notifies(from);
        EXPECT_EQ(refused.exit_code, 0) << from << refused.errors << refused.messages << phone_->output();
    }
    EXPECT_EQ(phone_->messages(PHONE_MSG_XML_SIP_NOTIFY).size(), 1u);
    EXPECT_EQ(phone_->messages(PHONE_MSG_NEW_VOICE_MESSAGE).size(), 1u);
    EXPECT_TRUE(phone_->messages(BROAD_MSG_UPDATE_CONFIG).empty());
    EXPECT_TRUE(phone_->messages(PHONE_MSG_CLICK_TO_DIAL).empty());
}

TEST_F(PushedNotifyTest, AnAcceptedCallCompletionSubscriptionIsReported) {
    support::SippServer registrar(root_, sipp_registrar("uas_register_grant_all.xml"));
    // The SUBSCRIBE goes to the monitored party's host on the account's server port.
    support::SippServer::Options options;
    options.scenario = scenario("uas_subscribe_accept.xml");
    options.address = kStrangerAddress;
    options.port = registrar.port();
    support::SippServer server(root_, options);
    Account account = account_at(registrar.port(), "");
    account.expires = 300;
    account.listen_port = kPhonePort;
    start(account);
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << phone_->output();

    sipua_user_info_t monitored{};
    std::strcpy(monitored.user, "bob");
    std::strcpy(monitored.host, kStrangerAddress);
    const std::string record(reinterpret_cast<const char*>(&monitored), sizeof monitored);
    ASSERT_TRUE(phone_->post(0, SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE, 0, 1, record.substr(0, record.size() - 1)));
    EXPECT_TRUE(server.wait(milliseconds(10000))) << server.messages() << phone_->output();
    const support::SippResult subscribed = server.stop();
    EXPECT_EQ(subscribed.exit_code, 0) << subscribed.errors << subscribed.messages;
    EXPECT_NE(subscribed.log.find("subscribed: dialog"), std::string::npos) << subscribed.log;
    const std::vector<support::QueueMessage> results = received(PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT, 1);
    ASSERT_EQ(results.size(), 1u) << phone_->output();
    EXPECT_EQ(results[0].lparam, 1);
    ASSERT_EQ(results[0].extra.size(), sizeof(sipua_user_info_t));
    sipua_user_info_t party{};
    std::memcpy(&party, results[0].extra.data(), sizeof party);
    EXPECT_STREQ(party.user, "bob");
}

TEST_F(PushedNotifyTest, ThePlugAndPlayUrlReachesTheProvisioningProgram) {
    root_.write("/trelvik/config/Setting/autop.cfg", "[PNP]\nPnp=1\nPnpMethod=0\n");
    Account account = account_at(5060, "");
    account.listen_port = kPhonePort;
    account.account_lines = "directip=1\n";
    start(account);
    // The SUBSCRIBE to the plug-and-play multicast address, as the program's log shows it.
    std::string call_id, tag;
    ASSERT_TRUE(support::wait_until(
        [&] {
            const std::string output = phone_->output();
            const size_t subscribe = output.find("SUBSCRIBE sip:MAC");
            if (subscribe == std::string::npos) return false;
            call_id = header_value(output, subscribe, "Call-ID: ");
            const std::string from = header_value(output, subscribe, "From: ");
            const size_t at = from.find(";tag=");
            if (call_id.empty() || at == std::string::npos) return false;
            tag = from.substr(at + 5, from.find(';', at + 5) - at - 5);
            return output.find("@224.0.1.75", subscribe) != std::string::npos;
        },
        milliseconds(10000)))
        << phone_->output();

    const std::string url = "http://provisioning.example.test/phone.cfg";
    support::SippOptions run = sipp_to_phone("uac_pnp_notify.xml", kStrangerAddress, kPhonePort);
    run.call_id = call_id;
    run.globals = {{"tag", tag}, {"url", url}};
    const support::SippResult answered = support::run_sipp(root_, run);
    EXPECT_EQ(answered.exit_code, 0) << answered.errors << answered.messages << phone_->output();
    ASSERT_TRUE(support::wait_until([&] { return !phone_->autoprovision_messages(AP_MSG_AUTOP_WITH_PNP).empty(); },
                                    milliseconds(10000)))
        << phone_->output();
    const support::QueueMessage provisioned = phone_->autoprovision_messages(AP_MSG_AUTOP_WITH_PNP)[0];
    ASSERT_EQ(provisioned.extra.size(), 512u);
    EXPECT_EQ(std::string(provisioned.extra.c_str()).rfind(url, 0), 0u) << provisioned.extra.c_str();

    // Another Call-ID is no answer of ours.
    run.call_id = "other-" + call_id;
    const support::SippResult stranger = support::run_sipp(root_, run);
    EXPECT_NE(support::sipp_received(stranger.messages, "SIP/2.0 403 "), 0u) << stranger.messages;
    EXPECT_EQ(phone_->autoprovision_messages(AP_MSG_AUTOP_WITH_PNP).size(), 1u);
}

}  // namespace
}  // namespace reg_peer
