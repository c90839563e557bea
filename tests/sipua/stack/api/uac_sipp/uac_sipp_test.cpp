// The stack as caller and registering client against sipp answering as UAS on 127.0.0.1: the
// builders' requests on the wire and the events and dialog states that the answers give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_driver.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"

namespace {

using std::chrono::milliseconds;

// What a policy saw of the dialog of an event.
struct Seen {
    int type = 0;
    int dialog_id = 0;
    uac_sipp::DialogView dialog;
};

class Peer31Test : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
    }

    // A sipp UAS of the scenario, listening on its own port until its one call is done.
    std::unique_ptr<support::SippServer> start_uas(const std::string& scenario) {
        support::SippServer::Options options;
        options.scenario = std::string(UAC_SIPP_SCENARIOS) + "/" + scenario;
        options.timeout = std::chrono::seconds(10);
        return std::make_unique<support::SippServer>(root_, options);
    }

    // Waits until the UAS has ended its call; sipp's result.
    static support::SippResult finish(support::SippServer& uas) {
        EXPECT_TRUE(uas.wait(milliseconds(15000)));
        return uas.stop();
    }

    static std::string target(const support::SippServer& uas) {
        return "<sip:callee@" + uas.address() + ":" + std::to_string(uas.port()) + ">";
    }

    // On ECORE_CALL_ANSWERED the caller acknowledges the 2xx and hangs up, as the call layer does.
    void acknowledge_and_hang_up() {
        watch(ECORE_CALL_ANSWERED, [](const Seen& seen) {
            EXPECT_EQ(uac_sipp::send_ack(seen.dialog_id), 0);
            EXPECT_EQ(uac_sipp::send_in_dialog(seen.dialog_id, "BYE"), 0);
        });
    }

    // Places a call to the UAS and waits until its scenario has ended; sipp's result.
    support::SippResult call(support::SippServer& uas) {
        int call_id = 0;
        harness_->run_on_worker([&] { call_id = uac_sipp::send_invite(target(uas)); });
        EXPECT_GT(call_id, 0);
        return finish(uas);
    }

    // Records the event with the state of its dialog, then runs the action (if any) on the worker.
    void watch(int type, std::function<void(const Seen&)> action = nullptr) {
        harness_->set_policy(type, [this, type, action](ecore_event_t* event) {
            Seen seen;
            seen.type = type;
            seen.dialog_id = event->dialog_id;
            ecore_lock();
            seen.dialog = uac_sipp::view_dialog(event->dialog_id);
            if (action) action(seen);
            ecore_unlock();
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(seen);
        });
    }

    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

    // Waits until an event of the type was seen; false after the time.
    bool wait_for(int type, milliseconds time = milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<int> types = harness_->events();
            if (std::find(types.begin(), types.end(), type) != types.end()) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    // The call events of the harness in order, without the others.
    std::vector<int> call_events() {
        std::vector<int> types;
        for (int type : harness_->events())
            if (type == ECORE_CALL_PROCEEDING || type == ECORE_CALL_RINGING || type == ECORE_CALL_ANSWERED)
                types.push_back(type);
        return types;
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::StackHarness> harness_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

TEST_F(Peer31Test, CallAnswered100Then180Then200) {
    const auto uas = start_uas("uas_call.xml");
    watch(ECORE_CALL_PROCEEDING);
    watch(ECORE_CALL_RINGING);
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    ASSERT_TRUE(wait_for(ECORE_CALL_MESSAGE_ANSWERED));  // the BYE's 200

    EXPECT_EQ(call_events(), (std::vector<int>{ECORE_CALL_PROCEEDING, ECORE_CALL_RINGING, ECORE_CALL_ANSWERED}));
    const std::vector<Seen> events = seen();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].dialog.found);  // 100 makes no dialog
    EXPECT_TRUE(events[1].dialog.found);
    EXPECT_EQ(events[1].dialog.state, 4);
    EXPECT_EQ(events[1].dialog.remote_tag, "callee1");
    EXPECT_EQ(events[2].dialog_id, events[1].dialog_id);
    EXPECT_EQ(events[2].dialog.state, 5);
    EXPECT_EQ(events[2].dialog.local_cseq, 1);
}

TEST_F(Peer31Test, ForkedAnswerReplacesTheDialogAndKeepsItsCseq) {
    const auto uas = start_uas("uas_fork.xml");
    watch(ECORE_CALL_RINGING, [](const Seen& seen) {
        // A request in fork A's early dialog raises the numbering that fork B's dialog continues.
        EXPECT_EQ(uac_sipp::send_in_dialog(seen.dialog_id, "INFO"), 0);
    });
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;

    const std::vector<Seen> events = seen();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dialog.state, 3);  // 183
    EXPECT_EQ(events[0].dialog.remote_tag, "forkA");
    EXPECT_EQ(events[1].dialog_id, events[0].dialog_id);
    EXPECT_EQ(events[1].dialog.remote_tag, "forkB");
    EXPECT_EQ(events[1].dialog.state, 5);
    EXPECT_EQ(events[1].dialog.local_cseq, 2);  // the INFO's number, kept over the fork
    EXPECT_TRUE(support::log_contains("Keeping OLD CSEQ."));
}

TEST_F(Peer31Test, RegisterAnsweredWithExpires600ShortensThePeriod) {
    const auto uas = start_uas("uas_register.xml");
    watch(ECORE_REGISTRATION_SUCCESS);
    int registration_id = 0;
    harness_->run_on_worker(
        [&] { registration_id = uac_sipp::send_register("sip:127.0.0.1:" + std::to_string(uas->port()), 3600); });
    ASSERT_GT(registration_id, 0);
    const support::SippResult result = finish(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    ASSERT_TRUE(wait_for(ECORE_REGISTRATION_SUCCESS));
    int period = 0;
    harness_->run_on_worker([&] { period = uac_sipp::registration_period(registration_id); });
    EXPECT_EQ(period, 660);
}

}  // namespace
