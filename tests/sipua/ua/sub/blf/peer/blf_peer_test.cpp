// Busy-lamp field of the sipua program against real peers inside netns-run:
// - kamailio as registrar, proxy and dialog-state presence server (tests/peers/kamailio/
//   dialog_presence.cfg): the account subscribes its BLF key to bob; a sipp UAC calls bob, a
//   sipp UAS behind kamailio rings 1.5 s and answers, the caller hangs up 1.5 s later, and the
//   key posted to the phone application goes ringing, busy, idle (1, 2, 0);
// - sipp as registrar and list notifier: the account's BLF list subscription, sent through the
//   server to a list of another host, gets a multipart list NOTIFY, whose body reaches the phone
//   application in the message byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/files.h"
#include "support/kamailio_registrar.h"
#include "support/loopback_peer.h"
#include "support/ports.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

namespace fs = std::filesystem;

constexpr MSGID kBlfStatusUpdate = 0xA0012;  // the 270 status bytes of the key table
constexpr MSGID kBlfListUpdate = 0xA0024;    // a list body, lParam 0: in the message
constexpr size_t kStatusBytes = 270;
constexpr int kPickupFlag = 0x80;
constexpr const char* kTables = "/usr/share/kamailio/dbtext/kamailio";
constexpr const char* kPresenceTables[] = {"version", "presentity", "active_watchers", "watchers", "xcap", "pua"};
constexpr const char* kDialogModules[] = {"db_text", "dialog", "presence", "presence_dialoginfo", "pua",
                                          "pua_dialoginfo"};

bool dialog_presence_available() {
    if (!support::KamailioRegistrar::available()) return false;
    for (const char* module : kDialogModules)
        if (!fs::exists(std::string(PHONE_KAMAILIO_MODULES) + "/" + module + ".so")) return false;
    for (const char* table : kPresenceTables)
        if (!fs::exists(std::string(kTables) + "/" + table)) return false;
    return true;
}

// Status byte `key` of each status table posted, successive repeats left out.
std::vector<int> key_statuses(const Phone& phone, size_t key) {
    std::vector<int> statuses;
    for (const support::QueueMessage& message : phone.messages(kBlfStatusUpdate)) {
        if (message.extra.size() != kStatusBytes) continue;
        const int status = static_cast<unsigned char>(message.extra[key]);
        if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    }
    return statuses;
}

std::string text_of(const std::vector<int>& values) {
    std::string text;
    for (int value : values) text += std::to_string(value) + " ";
    return text;
}

// The body of the first message of sipp's trace that sipp sent and whose first line begins with
// `start`: what follows its blank line, as long as its Content-Length says.
std::string sent_body(const std::string& messages, const std::string& start) {
    for (size_t sent = messages.find("message sent"); sent != std::string::npos; sent = messages.find("message sent", sent + 1)) {
        const size_t begin = messages.find("\n\n", sent);
        if (begin == std::string::npos || messages.compare(begin + 2, start.size(), start) != 0) continue;
        const size_t length_at = messages.find("\nContent-Length: ", begin + 2);
        const size_t header_end = messages.find("\r\n\r\n", begin + 2);
        if (length_at == std::string::npos || header_end == std::string::npos) return "";
        const size_t length = std::stoul(messages.substr(length_at + 17));
        return messages.substr(header_end + 4, length);
    }
    return "";
}

class BlfKamailioTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        SUPPORT_REQUIRE(dialog_presence_available(), "kamailio with its presence and dialog modules is not installed");
        support::SippServer::Options callee = sipp_registrar("uas_call_slow_answer.xml");
        callee_ = std::make_unique<support::SippServer>(root_, callee);

        const std::string db = root_.path("/run/dialog-presence-db");
        fs::create_directories(db);
        for (const char* table : kPresenceTables) fs::copy_file(std::string(kTables) + "/" + table, db + "/" + table);
        std::string config = support::read_file(PHONE_PEER_KAMAILIO "/dialog_presence.cfg").value();
        support::replace_all(config, "@DBDIR@", db);
        support::replace_all(config, "@CALLEE@", std::string(kLocalAddress) + ":" + std::to_string(callee_->port()));
        const std::string templ = root_.path("/run/dialog_presence.cfg");
        support::write_file(templ, config);
        support::KamailioRegistrar::Options options;
        options.address = kLocalAddress;
        options.port = support::pick_free_port(kLocalAddress);  // the phone listens on 5060
        options.config = templ;
        server_ = std::make_unique<support::KamailioRegistrar>(root_, options);
    }

    std::string diagnostics(const support::SippResult& caller) const {
        return "kamailio:\n" + server_->log() + "\ncaller:\n" + caller.messages + caller.errors + "\ncallee:\n" +
               callee_->messages() + "\nsipua:\n" + phone_->output();
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::SippServer> callee_;
    std::unique_ptr<support::KamailioRegistrar> server_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(BlfKamailioTest, KeyFollowsACallBetweenTwoSippUas) {
    Account account = account_at(server_->port(), server_->account().password);
    account.user = server_->account().user;
    account.expires = 300;
    root_.write("/config/user/ziRazod.ini", "[memory1]\nLine=0\nDKtype=16\nValue=bob\n");
    phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
    phone_->start();
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics({});
    // The subscription is in place once kamailio's first NOTIFY has been answered.
    ASSERT_TRUE(support::wait_until(
        [&] { return server_->log().find("blf: SUBSCRIBE event=dialog to=sip:bob@") != std::string::npos; },
        milliseconds(10000)))
        << diagnostics({});
    const size_t before = phone_->messages(kBlfStatusUpdate).size();
    support::wait_until([&] { return phone_->messages(kBlfStatusUpdate).size() > before; }, milliseconds(2000));

    support::SippOptions call;
    call.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uac_call_routed_hold.xml";
    call.remote_address = kLocalAddress;
    call.remote_port = server_->port();
    call.local_address = kLocalAddress;
    call.user = "bob";
    call.timeout = std::chrono::seconds(15);
    const support::SippResult caller = support::run_sipp(root_, call);
    ASSERT_EQ(caller.exit_code, 0) << diagnostics(caller);
    ASSERT_TRUE(callee_->wait(milliseconds(5000))) << diagnostics(caller);

    const auto ended = [&] {
        const std::vector<int> statuses = key_statuses(*phone_, 0);
        return !statuses.empty() && statuses.back() == 0 && statuses.size() >= 3;
    };
    EXPECT_TRUE(support::wait_until(ended, milliseconds(5000))) << diagnostics(caller);
    const std::vector<int> posted = key_statuses(*phone_, 0);
    // Before the call: unknown (3) until kamailio's first NOTIFY, then possibly idle. The ringing
    // dialog names its remote target, so that status carries the pickup flag.
    std::vector<int> statuses;
    for (int status : posted)
        if (!statuses.empty() || (status != 3 && status != 0)) statuses.push_back(status & ~kPickupFlag);
    EXPECT_EQ(statuses, (std::vector<int>{1, 2, 0})) << text_of(posted) << diagnostics(caller);
    EXPECT_NE(std::find(posted.begin(), posted.end(), 1 | kPickupFlag), posted.end()) << text_of(posted);
}

TEST(BlfListSippTest, ListNotifyReachesThePhoneApplicationWhole) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    support::PhoneRoot root;
    support::SippServer::Options options = sipp_registrar("uas_blf_list_notifier.xml");
    options.calls = 2;  // the REGISTER and the list SUBSCRIBE
    support::SippServer notifier(root, options);
    Account account = account_at(notifier.port(), "list-test-password");
    account.expires = 300;
    // The list lives on a host of its own: the SUBSCRIBE reaches it through the server.
    account.sections = "[blf]\nBLFList_URI=desk-keys@lists.example.com\n";
    Phone phone(root, {account});
    phone.start();
    const auto diagnostics = [&] { return "sipp:\n" + notifier.messages() + "\nsipua:\n" + phone.output(); };
    ASSERT_TRUE(phone.wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    ASSERT_TRUE(notifier.wait(milliseconds(10000))) << diagnostics();
    const support::SippResult served = notifier.stop();
    EXPECT_EQ(served.exit_code, 0) << served.errors << diagnostics();
    EXPECT_NE(served.log.find("subscribed: <sip:desk-keys@lists.example.com>"), std::string::npos) << served.log;
    EXPECT_NE(served.log.find("request: SUBSCRIBE sip:desk-keys@lists.example.com route: <sip:" +
                              std::string(kLocalAddress) + ":" + std::to_string(notifier.port()) + ";lr>"),
              std::string::npos)
        << served.log;

    const std::string body = sent_body(served.messages, "NOTIFY ");
    ASSERT_NE(body.find("<list xmlns=\"urn:ietf:params:xml:ns:rlmi\""), std::string::npos) << served.messages;
    ASSERT_TRUE(support::wait_until([&] { return !phone.messages(kBlfListUpdate).empty(); }, milliseconds(5000)))
        << diagnostics();
    const std::vector<support::QueueMessage> lists = phone.messages(kBlfListUpdate);
    ASSERT_EQ(lists.size(), 1u) << diagnostics();
    EXPECT_EQ(lists[0].wparam, 0u);
    EXPECT_EQ(lists[0].lparam, 0);
    EXPECT_EQ(lists[0].extra, body);
}

}  // namespace
}  // namespace reg_peer
