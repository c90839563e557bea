// Message waiting of the sipua program against kamailio's presence server (presence_mwi): the
// account registers on eth0's address and subscribes to its own message summary; a voice-mail
// system (sipp) publishes one, and kamailio's NOTIFY reaches the phone application as the record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "reg_peer.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/sipp.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_mwi_api.h"

namespace reg_peer {
namespace {

// The db_text tables presence keeps: their column lines as kamailio's schema gives them.
constexpr const char* kTables[][2] = {
    {"version", "id(int,auto) table_name(string) table_version(int)\n0:presentity:5\n0:active_watchers:12\n"
                "0:watchers:3\n"},
    {"presentity", "id(int,auto) username(string) domain(string) event(string) etag(string) expires(int) "
                   "received_time(int) body(string) sender(string) priority(int) ruid(string,null)\n"},
    {"active_watchers",
     "id(int,auto) presentity_uri(string) watcher_username(string) watcher_domain(string) to_user(string) "
     "to_domain(string) event(string) event_id(string,null) to_tag(string) from_tag(string) callid(string) "
     "local_cseq(int) remote_cseq(int) contact(string) record_route(string,null) expires(int) status(int) "
     "reason(string,null) version(int) socket_info(string) local_contact(string) from_user(string) "
     "from_domain(string) updated(int) updated_winfo(int) flags(int) user_agent(string,null)\n"},
    {"watchers", "id(int,auto) presentity_uri(string) watcher_username(string) watcher_domain(string) "
                 "event(string) status(int) reason(string,null) inserted_time(int)\n"},
};

// A file that can't be opened gives an empty string and no error, so a wrong path shows up only
// later, when the text is used.
std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class KamailioMwiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The requirements are checked before anything is written or started.
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
        SUPPORT_REQUIRE(std::filesystem::exists(std::string(PHONE_KAMAILIO_MODULES) + "/presence_mwi.so"),
                        "kamailio's presence modules are not installed");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        const std::string db = root_.path("/run/presence-db");
        std::filesystem::create_directories(db);
        // One file per table, named after it. The temporary stream is closed at the end of each
        // statement, so the tables are complete on disk before kamailio starts. Apart from
        // version, which carries its rows, each table begins with its column line alone.
        for (const auto& table : kTables) std::ofstream(db + "/" + table[0]) << table[1];
        std::string config = read_text(std::string(PHONE_PEER_KAMAILIO) + "/presence_mwi.cfg");
        // Replaces every placeholder; 7 is the length of "@DBDIR@". The search restarts from the
        // beginning each time, so the loop ends only because the directory's path doesn't contain
        // the placeholder itself.
        for (size_t at; (at = config.find("@DBDIR@")) != std::string::npos;) config.replace(at, 7, db);
        const std::string config_path = root_.path("/run/presence_mwi.cfg");
        std::ofstream(config_path) << config;

        support::KamailioRegistrar::Options options;
        options.address = kLocalAddress;
        options.port = support::pick_free_port(kLocalAddress);  // the phone listens on 5060
        options.config = config_path;
        registrar_ = std::make_unique<support::KamailioRegistrar>(root_, options);
        // The password comes from the registrar's own account, so the user has to be taken from
        // there as well for the two to match.
        account_ = account_at(registrar_->port(), registrar_->account().password);
        account_.user = registrar_->account().user;
        account_.expires = 300;
        // Extra settings for the account, one per line, each ending in a newline. They switch the
        // message-waiting subscription on; the test never requests it by itself.
        account_.account_lines = "SubscribeMWI=1\nSubscribeMWIExpire=300\n";
    }

    // Dereferences phone_, so it may be used only once the test has created the phone. In an
    // assertion's message it is evaluated only when that assertion fails.
    std::string diagnostics() const { return "kamailio:\n" + registrar_->log() + "\nsipua:\n" + phone_->output(); }

    // There is no TearDown, so the order of these members matters: they are destroyed in reverse,
    // the phone first, then kamailio, and last the root directory that both were given.
    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> registrar_;
    Account account_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(KamailioMwiTest, APublishedSummaryIsNotifiedToTheAccount) {
    phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account_});
    phone_->start();
    // Registration comes first, so a failure here is told apart from one in the presence exchange.
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    // Published before or after the phone's SUBSCRIBE arrives, the summary reaches it: in the
    // NOTIFY of the publication, or in the first NOTIFY of the subscription.
    support::SippOptions publish;
    publish.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uac_publish_mwi.xml";
    publish.local_address = kLocalAddress;
    publish.remote_address = kLocalAddress;
    publish.remote_port = registrar_->port();
    // The summary is published for the account's own user, the one whose messages the phone
    // subscribes to; under another user it would not reach this subscription.
    publish.user = account_.user;
    const support::SippResult published = support::run_sipp(root_, publish);
    ASSERT_EQ(published.exit_code, 0) << published.errors << published.messages << diagnostics();

    ASSERT_TRUE(support::wait_until(
        [&] {
            // Looks for lparam 2 rather than for any message, because a NOTIFY sent before the
            // publication may report a different count.
            for (const auto& message : phone_->messages(PHONE_MSG_NEW_VOICE_MESSAGE))
                if (message.lparam == 2) return true;
            return false;
        },
        milliseconds(10000)))
        << diagnostics();
    // Checks every message with the published count, since the summary may be notified more than
    // once. The wait above guarantees at least one, so the loop can't pass without having checked
    // anything.
    for (const auto& message : phone_->messages(PHONE_MSG_NEW_VOICE_MESSAGE)) {
        if (message.lparam != 2) continue;
        EXPECT_EQ(message.wparam, 0);
        // Ends the test on a wrong size, before the bytes are copied into the struct.
        ASSERT_EQ(message.extra.size(), static_cast<size_t>(SIPUA_MWI_INFO_SIZE));
        sipua_mwi_info_t info;
        std::memcpy(&info, message.extra.data(), sizeof info);
        EXPECT_EQ(info.old_messages, 8);
        EXPECT_EQ(info.old_urgent, 2);
        EXPECT_EQ(info.waiting, 1);
        // The account line names kLocalAddress as its domain, the address kamailio serves, so this
        // text follows that constant.
        EXPECT_EQ(std::string(info.account), std::string("Message-Account: sip:alice@") + kLocalAddress);
    }
}

}  // namespace
}  // namespace reg_peer
