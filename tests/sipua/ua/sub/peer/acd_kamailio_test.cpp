// The ACD agent of a server-type-8 account against kamailio's presence server on loopback: the
// account's PIDF PUBLISH is accepted and the agent's presence subscription, as a watcher, is
// notified of each published document.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/files.h"
#include "support/kamailio_registrar.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_acd_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

#include "sub_peer_policies.h"

namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr const char* kTables = "/usr/share/kamailio/dbtext/kamailio";

// Builds the login record: two fields of 100 bytes each, padded with null bytes. For "agent" and
// "agent pass" the text fills bytes 0 to 4 and 100 to 109. Each replace swaps equal lengths, so
// the size stays 200; a field must stay below 100 characters to keep its terminator.
std::string two_fields(const std::string& first, const std::string& second) {
    std::string record(200, '\0');
    record.replace(0, first.size(), first);
    record.replace(100, second.size(), second);
    return record;
}

bool presence_installed() {
    return support::KamailioRegistrar::available() && fs::exists(PHONE_KAMAILIO_MODULES "/presence_xml.so") &&
           fs::exists(PHONE_KAMAILIO_MODULES "/db_text.so") && fs::exists(std::string(kTables) + "/presentity");
}

// Counts log lines, not occurrences: a line that holds the fragment twice adds one.
int lines_with(const std::string& fragment) {
    int count = 0;
    for (const support::log_line& line : support::logged_lines())
        count += line.text.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// Polls up to 200 times, 50 ms apart, so about ten seconds at most, and returns as soon as enough
// lines exist. More lines than asked for also pass.
bool wait_for_lines(const std::string& fragment, int count) {
    for (int i = 0; i < 200; ++i) {
        if (lines_with(fragment) >= count) return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

bool wait_for_log(const std::string& fragment) {
    for (int i = 0; i < 200; ++i) {
        if (support::log_contains(fragment)) return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

// The server must be configured and started before the account is filled in, because its port is
// only known then. Every step is asynchronous across two processes, so results are polled from the
// log or awaited on the phone queue.
TEST(AcdKamailioTest, PublishedAvailabilityIsNotifiedToTheAgentsSubscription) {
    SUPPORT_REQUIRE(presence_installed(), "kamailio with presence, presence_xml and db_text is not installed");
    support::PhoneRoot root;
    support::reset_sipua_fakes();
    // The timer hooks report success but start nothing, so no refresh or retry can fire during the
    // test and add requests of its own.
    sipua_disp_hooks()->set_timer = [](uintptr_t, int) { return 1; };
    sipua_disp_hooks()->kill_timer = [](uintptr_t) { return 1; };

    // The presence tables, from those kamailio installs.
    const std::string db = root.path("/run/presence-db");
    // The server works on copies under the test root, so published documents never alter the
    // installed tables.
    fs::create_directories(db);
    for (const char* table : {"version", "presentity", "active_watchers", "watchers", "xcap"})
        fs::copy_file(std::string(kTables) + "/" + table, db + "/" + table);
    std::string config = support::read_file(PRESENCE_CONFIG).value();
    // The path placeholder has to be filled before the server object is made, as it is given the
    // finished file.
    support::replace_all(config, "@DBDIR@", db);
    const std::string templ = root.path("/run/presence.cfg");
    support::write_file(templ, config);
    support::KamailioRegistrar::Options options;
    options.config = templ;
    support::KamailioRegistrar kamailio(root, options);

    support::QueueStub phone(root, "app_ziRazod");
    auto harness = std::make_unique<support::StackHarness>();
    ASSERT_GT(harness->port(), 0);
    // Routing is set up before the first action, otherwise answers and NOTIFYs would not reach the
    // handlers.
    subpeer::route_subscription_events(*harness);
    const int port = kamailio.port();
    // The account is changed on the stack's worker thread, which also uses it. The port goes to
    // both the server and the registrar entry, so all requests reach the loopback server.
    harness->run_on_worker([port] {
        LineContext* line = ecore_context_get()->line_context;
        line->line_id = 1;
        line->active = 1;
        line->server_type = 8;
        line->subscribe_acd_expire = 300;
        std::strcpy(line->user_name, "phone");
        std::strcpy(line->server_host, "127.0.0.1");
        line->server_port = static_cast<uint16_t>(port);
        std::strcpy(line->registrars[0].host, "127.0.0.1");
        line->registrars[0].port = port;
    });
    const auto act = [&](LPARAM action, const std::string& extra) {
        // The lambda refers to the parameters of act, so it relies on run_on_worker returning only
        // after it has run. The 7 in the message comes back as the first parameter of the status
        // updates awaited below.
        harness->run_on_worker([&] {
            ORV_MsgQueueHelper::msgObject msg(SIP_MSG_ACD_ACTION, 7, action, extra.empty() ? nullptr : extra.data(),
                                              extra.size(), nullptr);
            sipua_acd_on_action(msg);
        });
    };

    // Cleared so that the waits match only what the login and the later actions produce.
    support::clear_log();
    act(0, two_fields("agent", "agent pass"));
    // Logged in, and the published "open" reaches the watcher.
    EXPECT_TRUE(wait_for_log("login ACD succ")) << kamailio.log();
    EXPECT_TRUE(wait_for_log("presence state=open")) << kamailio.log();
    EXPECT_TRUE(wait_for_log("acd xml status=1")) << kamailio.log();
    // Unavailable: published "open" with the busy activity, and the watcher notified of it (the
    // dump of the PUBLISH sent and of the NOTIFY received each hold the activity).
    act(2, "");
    EXPECT_TRUE(wait_for_lines("<rpid:busy/>", 2)) << kamailio.log();
    // Read after the waits, when the server has already handled both requests.
    const std::string log = kamailio.log();
    EXPECT_NE(log.find("presence: PUBLISH event=presence to=sip:agent@127.0.0.1"), std::string::npos) << log;
    EXPECT_NE(log.find("presence: SUBSCRIBE event=presence"), std::string::npos) << log;
    EXPECT_TRUE(phone.wait_for(PHONE_MSG_ACD_STATUS_UPDATE, support::with_params(7, 2), milliseconds(5000)));

    // Action 3 makes the agent available again: the status goes from 2 back to 0.
    act(3, "");
    EXPECT_TRUE(phone.wait_for(PHONE_MSG_ACD_STATUS_UPDATE, support::with_params(7, 0), milliseconds(5000)));
    // The stack is taken down before the hooks are restored, so its worker cannot call a hook
    // while it is being replaced.
    harness.reset();
    sipua_disp_reset_hooks();
}

}  // namespace
