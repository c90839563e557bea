// Message waiting and feature-key synchronisation of an account against sipp notifiers: the RFC
// 3842 summary reaches the phone application as its record, the end of the subscription without
// extra data under MWIParseTerminated; the as-feature-event NOTIFY parts pass through, a change
// of the phone goes out in a refreshing SUBSCRIBE, and probation starts timer 6544.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/wait.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_featurekey_api.h"
#include "ua/sub/sipua_mwi_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

#include "sub_peer_policies.h"

namespace {

using std::chrono::milliseconds;

// Guards g_timers, which record_set fills from whichever thread calls the timer hook while the
// test thread reads it. Hold the lock for each access.
std::mutex g_mutex;
std::vector<std::string> g_timers;

// Stands in for the timer hook by noting the request as text and starting nothing, so a recorded
// timer never fires. Timer 6544 with 60000 ms becomes "set 6544 60000". The last test compares
// that string exactly, so the format and the comparison have to change together.
int record_set(uintptr_t id, int ms) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_timers.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    return 1;
}
// Leaves g_timers untouched: a timer that is set and then killed still counts as having been set.
int record_kill(uintptr_t) { return 1; }

class FeatureSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_timers.clear();
        }
        // The hooks go in before the harness exists, so a timer asked for from its worker already
        // lands in the recorder.
        sipua_disp_hooks()->set_timer = record_set;
        sipua_disp_hooks()->kill_timer = record_kill;
        // Written before the harness is built, so the setting is in place whenever the code under
        // test looks for it.
        root_.write("/config/user/user.ini", "[Features]\nbBroadsoftFeatureKeySync=1\n");
        phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
        subpeer::route_subscription_events(*harness_);
    }

    // The harness goes first, while the queue and the recording hooks are still there for anything
    // its worker does on the way down. The hooks are put back last so that the next test doesn't
    // inherit them.
    void TearDown() override {
        harness_.reset();
        phone_.reset();
        sipua_disp_reset_hooks();
    }

    // The 30 s limit on the sipp side is longer than any single wait in these tests (15 s at
    // most), so a missing message normally shows up as a failed wait with the server's log.
    std::unique_ptr<support::SippServer> notifier(const char* scenario) {
        support::SippServer::Options options;
        options.scenario = std::string(SUB_SIPP_SCENARIOS) + "/" + scenario;
        options.timeout = std::chrono::seconds(30);
        return std::make_unique<support::SippServer>(root_, options);
    }

    // The account registered at the notifier, which is its server.
    void account_at(const support::SippServer& server, int mwi_parse_terminated) {
        // The line context is changed on the worker rather than on the test thread. Capturing by
        // reference relies on run_on_worker returning only after the lambda has run; the tests
        // depend on the same thing when they read rc straight afterwards.
        harness_->run_on_worker([&] {
            ecore_context_get()->account_index = 1;
            LineContext* line = ecore_context_get()->line_context;
            line->line_id = 1;
            line->active = 1;
            line->line_state = 2;
            line->server_expires = 600;
            line->subscribe_mwi = 1;
            line->subscribe_mwi_expire = 600;
            line->mwi_parse_terminated = mwi_parse_terminated;
            line->sub_fail_retry_interval = 60;
            std::strcpy(line->user_name, "phone");
            // snprintf cuts an address that is too long for the field and still terminates it. The
            // registrar entry below gets the same address and port, so both name the same
            // notifier.
            std::snprintf(line->server_host, sizeof line->server_host, "%s", server.address().c_str());
            line->server_port = static_cast<uint16_t>(server.port());
            std::snprintf(line->registrars[0].host, sizeof line->registrars[0].host, "%s", server.address().c_str());
            line->registrars[0].port = server.port();
        });
    }

    // Filters a snapshot of the queue and keeps its order, so element 0 is the earliest message
    // with that id. The result is a copy: call it again to see later messages.
    std::vector<support::QueueMessage> posted(MSGID id) const {
        std::vector<support::QueueMessage> found;
        for (const auto& message : phone_->messages())
            if (message.id == id) found.push_back(message);
        return found;
    }

    // Succeeds on count or more messages, so a test that needs an exact number checks the size
    // separately.
    bool wait_posts(MSGID id, size_t count) const {
        return support::wait_until([&] { return posted(id).size() >= count; }, milliseconds(15000));
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::QueueStub> phone_;
    std::unique_ptr<support::StackHarness> harness_;
};

TEST_F(FeatureSippTest, TheMessageSummaryReachesThePhone) {
    const auto server = notifier("uas_mwi_notifier.xml");
    account_at(*server, 1);
    // Starts at -1 so that only a real return of 0 from the worker passes the check.
    int rc = -1;
    harness_->run_on_worker([&] { rc = sipua_mwi_subscribe_if_enabled(); });
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(wait_posts(PHONE_MSG_NEW_VOICE_MESSAGE, 2)) << server->log();
    EXPECT_TRUE(server->wait(milliseconds(10000)));
    const support::SippResult result = server->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    EXPECT_NE(result.log.find("subscribed: message-summary accept application/simple-message-summary"),
              std::string::npos)
        << result.log;

    // Read again once the notifier has finished, so a surplus third message would fail the size
    // check.
    const std::vector<support::QueueMessage> sent = posted(PHONE_MSG_NEW_VOICE_MESSAGE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].wparam, 1);
    // In the notation of RFC 3842 the summary reads 2/8 (0/2). The 2 is checked in lparam, and the
    // 8, 0 and 2 in the record.
    EXPECT_EQ(sent[0].lparam, 2);
    // An ASSERT, not an EXPECT: the bytes are copied into the struct below, which must not happen
    // with an extra of another size.
    ASSERT_EQ(sent[0].extra.size(), static_cast<size_t>(SIPUA_MWI_INFO_SIZE));
    sipua_mwi_info_t info;
    std::memcpy(&info, sent[0].extra.data(), sizeof info);
    EXPECT_EQ(info.old_messages, 8);
    EXPECT_EQ(info.new_urgent, 0);
    EXPECT_EQ(info.old_urgent, 2);
    EXPECT_EQ(info.waiting, 1);
    EXPECT_STREQ(info.account, "Message-Account: sip:alice@vmail.example.com");
    // The terminating NOTIFY under MWIParseTerminated: lParam 0, no record.
    EXPECT_EQ(sent[1].lparam, 0);
    EXPECT_TRUE(sent[1].extra.empty());
}

TEST_F(FeatureSippTest, FeatureStatePassesThroughAndAChangeGoesOut) {
    const auto server = notifier("uas_feature_event_notifier.xml");
    account_at(*server, 0);
    int rc = -1;
    harness_->run_on_worker([&] { rc = sipua_feature_key_subscribe(nullptr); });
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(wait_posts(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, 2)) << server->log();
    const std::vector<support::QueueMessage> parts = posted(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE);
    // Each body part arrives as its own message, in the order of the parts, and the text is
    // compared whole.
    EXPECT_EQ(parts[0].extra, "<DoNotDisturbEvent><doNotDisturbOn>true</doNotDisturbOn></DoNotDisturbEvent>");
    EXPECT_EQ(parts[1].extra, "<ForwardingEvent><forwardingType>forwardImmediate</forwardingType></ForwardingEvent>");
    const std::vector<support::QueueMessage> results = posted(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].lparam, 1);

    // The phone application's change, as it posts it.
    const std::string change = "<SetDoNotDisturb><doNotDisturbOn>false</doNotDisturbOn></SetDoNotDisturb>";
    harness_->run_on_worker([&] {
        // The size counts the terminating NUL, so the handler receives a complete C string.
        ORV_MsgQueueHelper::msgObject msg(SIP_MSG_FEATURE_KEY_SYNC, 0, 0, change.c_str(), change.size() + 1, nullptr);
        // Goes through the dispatcher's lookup instead of naming the handler, so the registration
        // for this message id is exercised too. The lookup has to find one, as its result is
        // called at once.
        sipua_disp_find_app_handler(msg)(msg);
    });
    EXPECT_TRUE(server->wait(milliseconds(15000)));
    const support::SippResult result = server->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    EXPECT_NE(result.log.find("subscribed: as-feature-event"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("sync: application/x-as-feature-event+xml " + change), std::string::npos) << result.log;
    // 60 s times 1000 gives the 60000 in the string. The check polls because the timer may be set
    // only after sipp has already finished.
    EXPECT_TRUE(support::wait_until(
        [] {
            std::lock_guard<std::mutex> lock(g_mutex);
            for (const std::string& timer : g_timers)
                if (timer == "set 6544 60000") return true;
            return false;
        },
        milliseconds(5000)))
        << "probation with retry-after 60";
}

}  // namespace
