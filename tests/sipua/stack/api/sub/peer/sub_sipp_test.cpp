// A stack instance subscribing to a sipp notifier that challenges, accepts for 10 s and notifies:
// the resend with credentials, the automatic refresh with credentials and the unsubscribe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "msg/message_copy.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"

namespace {

using std::chrono::milliseconds;

// Plays one subscription from challenge to end against a sipp process, with the stack running on
// the harness's own worker. SetUp prepares the harness, start_notifier launches the scenario, and
// the test sends the SUBSCRIBE, follows the drained events and lastly compares the scenario's log.
// Stack calls and reads of the stack context go through run_on_worker, while the test thread only
// polls events and waits.
class SubSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        harness_ = std::make_unique<support::StackHarness>();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a harness
        // without a port.
        ASSERT_GT(harness_->port(), 0);
    }

    std::unique_ptr<support::SippServer> start_notifier() {
        support::SippServer::Options options;
        options.scenario = std::string(SUB_SIPP_SCENARIOS) + "/uas_subscribe_auth.xml";
        // Must match the credential the test registers with ecore_add_authentication_info, or the
        // scenario would not find the resend valid.
        options.globals = {{"user", "phone"}, {"password", "secret"}};
        // Longer than the test's waits on the running notifier together: 40 s + 1 s + 15 s = 56 s.
        options.timeout = std::chrono::seconds(60);
        return std::make_unique<support::SippServer>(root_, options);
    }

    // Waits until at least count events of the type were drained; false after the time.
    bool wait_for(int type, size_t count, milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            // The count is taken afresh from the whole list on each round, not summed over rounds.
            const std::vector<int> types = harness_->events();
            if (static_cast<size_t>(std::count(types.begin(), types.end(), type)) >= count) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    bool subscriptions_left() {
        bool left = true;
        // The lambda writes to a local by reference, so this relies on run_on_worker returning
        // only after it has run.
        harness_->run_on_worker([&] { left = ecore_context_get()->subscriptions != nullptr; });
        return left;
    }

    // Declared before harness_, so it is destroyed after it and outlives the stack.
    support::PhoneRoot root_;
    std::unique_ptr<support::StackHarness> harness_;
};

TEST_F(SubSippTest, ChallengedSubscriptionIsRefreshedWithCredentialsAndEnded) {
    const auto notifier = start_notifier();
    const std::string to = "<sip:presentity@" + notifier->address() + ":" + std::to_string(notifier->port()) + ">";
    int id = 0;
    harness_->run_on_worker([&] {
        ecore_add_authentication_info("phone", "phone", "secret", nullptr, nullptr);
        core_message_t* request = nullptr;
        const int built = ecore_subscribe_build_initial_request(&request, to.c_str(), "<sip:phone@127.0.0.1>", nullptr,
                                                                "presence", 10);
        // A failed build leaves its error code in id, so the one check below covers both building
        // and sending.
        id = built == 0 ? ecore_subscribe_send_initial_request(request) : built;
    });
    ASSERT_GT(id, 0);

    // The 200 to the resend with credentials, then the 200 to the automatic refresh.
    ASSERT_TRUE(wait_for(ECORE_SUBSCRIPTION_ANSWERED, 2, milliseconds(40000))) << notifier->log();
    EXPECT_TRUE(wait_for(ECORE_SUBSCRIPTION_NOTIFY, 1, milliseconds(1000)));
    int rc = -1;
    harness_->run_on_worker([&] {
        ecore_subscribe_t* subscription = nullptr;
        ecore_dialog_t* dialog = nullptr;
        if (ecore_subscribe_dialog_find(id, &subscription, &dialog) != 0 || subscription->dialogs == nullptr) return;
        // The id names the subscription and not a dialog, so the dialog is taken from the head of
        // the subscription's list. Without one, rc stays -1 and the check below fails.
        dialog = subscription->dialogs;
        rc = ecore_subscribe_automatic_refresh(subscription, dialog, ecore_find_last_out_subscribe(subscription, dialog),
                                               1);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(notifier->wait(milliseconds(15000)));
    const support::SippResult result = notifier->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;

    // The numbers run from 1 to 4 without a gap: first request, resend, refresh, unsubscribe. A
    // refresh challenged again would have needed one more.
    EXPECT_NE(result.log.find("initial: cseq 1 expires 10"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("authenticated: valid cseq 2 expires 10"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("refresh: credentials valid"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("refresh: cseq 3 expires 10"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("unsubscribe: cseq 4 expires 0"), std::string::npos) << result.log;
    // The terminating NOTIFY ends the subscription.
    const auto end = std::chrono::steady_clock::now() + milliseconds(10000);
    while (subscriptions_left() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(50));
    // Asked once more because the loop also ends when its 10 s run out.
    EXPECT_FALSE(subscriptions_left());
}

}  // namespace
