// Subscriptions of an account against sipp: NOTIFYs of several packages reach their handlers
// and a terminating one gives its retry; a 423 is answered with Min-Expires; a refresh answered
// 481 fails to its owner; NOTIFYs that act on the phone from a stranger are refused with 403.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/wait.h"
#include "ua/core/sipua_account_file.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

#include "sub_peer_policies.h"

namespace {

using std::chrono::milliseconds;

std::mutex g_mutex;
std::vector<std::string> g_calls;

void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(call);
}

class SubUaSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        {
            // g_calls outlives a fixture, so it is emptied here; otherwise a count such as the
            // three "retry 1 30" entries would include those of an earlier test. The block ends
            // the lock before the harness starts.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
        subpeer::route_answers_and_failures(*harness_);
        // This policy takes the place of the plain locked dispatch so that the retry can be
        // recorded. The retry is read before the dispatch, while the handlers have not yet acted
        // on the event, and both calls share one hold of the context lock.
        harness_->set_policy(ECORE_SUBSCRIPTION_NOTIFY, [](ecore_event_t* event) {
            // -2 marks a value that sipua_notify_get_retry did not write, so a NOTIFY that leaves
            // retry alone records nothing. With retry 1 and seconds 30 the entry is "retry 1 30".
            int retry = -2, seconds = -2;
            ecore_lock();
            sipua_notify_get_retry(event, &retry, &seconds);
            if (retry != -2) record("retry " + std::to_string(retry) + " " + std::to_string(seconds));
            sipua_notify_dispatch(event);
            ecore_unlock();
        });
        harness_->run_on_worker([] {
            LineContext* line = ecore_context_get()->line_context;
            line->line_id = 1;
            line->active = 1;
            // Differs from the 30 s that the probation test expects, so that result cannot come
            // from this interval by chance.
            line->sub_fail_retry_interval = 60;
            std::strcpy(line->user_name, "phone");
            std::strcpy(line->server_host, "127.0.0.1");
            std::strcpy(line->registrars[0].host, "127.0.0.1");
        });
    }

    void TearDown() override { harness_.reset(); }

    // The number of calls must equal the number of dialogs the test opens: with more, server->wait
    // would run into its time limit, and with fewer, sipp would end before the last dialog.
    std::unique_ptr<support::SippServer> notifier(const char* scenario, int calls = 1) {
        support::SippServer::Options options;
        options.scenario = std::string(SUB_SIPP_SCENARIOS) + "/" + scenario;
        options.calls = calls;
        options.timeout = std::chrono::seconds(60);
        return std::make_unique<support::SippServer>(root_, options);
    }

    static std::string uri(const support::SippServer& server, const char* user) {
        return std::string("<sip:") + user + "@" + server.address() + ":" + std::to_string(server.port()) + ">";
    }

    // rc is captured by reference and read at once, so this relies on run_on_worker returning
    // after the lambda has run. If the lambda never ran, the -1 would fail the caller's assertion.
    int subscribe(int type, const std::string& to, const char* event, int expires) {
        int rc = -1;
        harness_->run_on_worker(
            [&] { rc = sipua_sub_subscribe(type, to.c_str(), "<sip:phone@127.0.0.1>", event, nullptr, expires, 0); });
        return rc;
    }

    // Returns a copy taken under the lock, so callers can search it while the policy goes on
    // recording.
    static std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_calls;
    }
    // Succeeds once each wanted text was recorded at least once, in any order. A text listed twice
    // needs no second occurrence, so exact numbers have to be counted separately.
    static bool wait_for_calls(const std::vector<std::string>& wanted, milliseconds time) {
        return support::wait_until(
            [&wanted] {
                const std::vector<std::string> got = calls();
                return std::all_of(wanted.begin(), wanted.end(),
                                   [&](const std::string& w) { return std::count(got.begin(), got.end(), w) > 0; });
            },
            time);
    }

    static bool wait_for_log(const std::string& line, milliseconds time) {
        return support::wait_until([&line] { return support::log_contains(line); }, time);
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::StackHarness> harness_;
};

TEST_F(SubUaSippTest, NotifiesOfEachPackageReachTheirHandlersAndProbationRetriesAfter30s) {
    const auto server = notifier("uas_notifier_packages.xml", 3);
    ASSERT_EQ(subscribe(3, uri(*server, "blf"), "dialog", 600), 0);
    ASSERT_EQ(subscribe(1, uri(*server, "phone"), "message-summary", 600), 0);
    ASSERT_EQ(subscribe(12, uri(*server, "conf"), "conference", 600), 0);
    // The first of the three retries already satisfies this wait, which is why the exact count
    // comes after the server has finished.
    EXPECT_TRUE(wait_for_calls({"retry 1 30"}, milliseconds(20000))) << server->log();
    // The conference NOTIFYs reach the conference module, which finds no body to pass on.
    EXPECT_TRUE(wait_for_log("conf content is null\n", milliseconds(10000)));
    EXPECT_TRUE(wait_for_log("BLF SUB probation, RESUB after 30 s\n", milliseconds(5000)));
    // The message-summary NOTIFYs carry no body.
    EXPECT_TRUE(wait_for_log("MWI content null\n", milliseconds(10000)));
    EXPECT_TRUE(server->wait(milliseconds(10000)));
    const support::SippResult result = server->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    for (const char* event : {"subscribed: dialog", "subscribed: message-summary", "subscribed: conference"})
        EXPECT_NE(result.log.find(event), std::string::npos) << result.log;
    const std::vector<std::string> got = calls();
    // One entry for each of the three subscriptions: a higher count would mean that a terminating
    // NOTIFY was handed up twice.
    EXPECT_EQ(std::count(got.begin(), got.end(), "retry 1 30"), 3);
    // The terminated subscriptions are gone.
    bool left = true;
    // left starts as true, so the check also fails if the worker never looked at the list.
    harness_->run_on_worker([&] { left = ecore_context_get()->subscriptions != nullptr; });
    EXPECT_FALSE(left);
}

TEST_F(SubUaSippTest, TheRegEventAnswered423IsSentAgainWithMinExpires) {
    const auto server = notifier("uas_subscribe_423.xml", 2);
    // sipp's port is known once the server runs, so the registrar set in SetUp is overwritten
    // here. The values are in place before sipua_reg_sub_after_register reads the line, all within
    // one run on the worker.
    harness_->run_on_worker([&] {
        LineContext* line = ecore_context_get()->line_context;
        std::snprintf(line->registrars[0].host, sizeof line->registrars[0].host, "%s", server->address().c_str());
        line->registrars[0].port = static_cast<uint16_t>(server->port());
        line->server_index = 0;
        line->server_expires = 60;
        line->subscribe_register = 1;
        sipua_reg_sub_after_register(nullptr);
    });
    EXPECT_TRUE(server->wait(milliseconds(15000)));
    const support::SippResult result = server->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    // The words after the number matter: "expires 90" alone would also match inside "expires 900",
    // and the two positions could then not be told apart.
    const size_t first = result.log.find("subscribe: expires 90 event reg");
    const size_t second = result.log.find("subscribe: expires 900 event reg");
    ASSERT_NE(first, std::string::npos) << result.log;
    ASSERT_NE(second, std::string::npos) << result.log;
    EXPECT_LT(first, second);
}

TEST_F(SubUaSippTest, ARefreshAnswered481FailsToTheBusyLampField) {
    const auto server = notifier("uas_refresh_481.xml");
    // 10 s is short enough for a refresh to fall due within the 40 s wait below; the 600 s of the
    // first test would not be.
    ASSERT_EQ(subscribe(3, uri(*server, "blf"), "dialog", 10), 0);
    EXPECT_TRUE(wait_for_log("BLF SUB fail\n", milliseconds(40000))) << server->log();
    EXPECT_TRUE(server->wait(milliseconds(10000)));
    const support::SippResult result = server->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    // CSeq 2 shows that the refused request was the second one of the dialog, so the failure came
    // from the refresh and not from the first SUBSCRIBE.
    EXPECT_NE(result.log.find("refresh: cseq 2"), std::string::npos) << result.log;
}

TEST_F(SubUaSippTest, NotifiesThatActOnThePhoneFromAStrangerAre403) {
    support::SippOptions options;
    options.scenario = std::string(SUB_SIPP_SCENARIOS) + "/uac_untrusted_notify.xml";
    options.local_address = "127.0.0.2";
    options.remote_address = "127.0.0.1";
    options.remote_port = harness_->port();
    options.timeout = std::chrono::seconds(20);
    const support::SippResult result = support::run_sipp(root_, options);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    const std::vector<int> events = harness_->events();
    // Besides the answer that sipp checks, no new-message event may have reached the harness: the
    // requests have to be refused before the user agent gets to act on them.
    EXPECT_EQ(std::count(events.begin(), events.end(), ECORE_MESSAGE_NEW), 0);
}

}  // namespace
