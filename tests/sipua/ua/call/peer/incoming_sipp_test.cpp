// Incoming calls of a real account worker: sipp calls it on 127.0.0.1 (early and late offers,
// 100rel, preconditions, refusals, CANCEL before the answer), the phone application's stand-in
// replies to PHONE_MSG_CALL_INCOME and the test answers on cue as the phone application would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "msg/util.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/stack_harness.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_incoming.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using std::chrono::seconds;

constexpr int kAccount = 2;
// The account's server: sipp calls from this address and port unless a test says otherwise.
constexpr const char* kServer = "127.0.0.1";
// Picked anew in SetUp for each test. configure() writes it into the account's registrar and
// options() binds sipp to it, so the two must see the same value for a call to count as coming
// from the account's server.
int g_server_port = 0;

// Passed to the worker as a plain function taking only the line, so the port reaches it through
// g_server_port.
void configure(LineContext& line) {
    support::use_alice_with_pcmu(line);
    core_util_strncpy(line.registrars[0].host, kServer, sizeof line.registrars[0].host - 1);
    line.registrars[0].port = g_server_port;
    line.ptime = 20;
    line.dtmf.payload = 101;
    line.precondition = 1;
}

// Each test gets its own worker and its own application queue. sipp's INVITE and ACK become worker
// events that the policies below hand to the call handlers, the handlers report to app_, and the
// tests judge both sipp's exit code and what app_ collected.
class IncomingSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();  // also the context key
        // Must precede the worker's construction, because configure() reads the port.
        g_server_port = support::pick_free_port(kServer);
        worker_ = std::make_unique<support::UaWorker>(kAccount, configure);
        ASSERT_GT(worker_->port(), 0);
        // Event handlers run with the context lock held, so each policy takes it around the call.
        worker_->set_policy(ECORE_CALL_INVITE, [](ecore_event_t* event) {
            ecore_lock();
            sipua_call_on_invite(event);
            ecore_unlock();
        });
        worker_->set_policy(ECORE_CALL_ACK, [](ecore_event_t* event) {
            ecore_lock();
            sipua_call_on_ack(event);
            ecore_unlock();
        });
        // Registered before sipp starts, so the reply is ready for the first incoming call.
        app_.answer(PHONE_MSG_CALL_INCOME, 1);
    }
    void TearDown() override {
        worker_.reset();
    }

    support::SippOptions options(const std::string& scenario, const std::string& local = kServer) {
        support::SippOptions run;
        run.scenario = std::string(PHONE_PEER_SCENARIOS) + "/" + scenario;
        run.remote_port = worker_->port();
        run.local_address = local;
        if (local == kServer) run.local_port = g_server_port;
        run.user = "alice";
        run.timeout = seconds(20);
        return run;
    }
    // Runs sipp in the background of the test and answers the call once the phone application was
    // told of it; the caller record of the call.
    std::string call_and_answer(const support::SippOptions& run, support::SippResult& result) {
        std::string record;
        // sipp blocks until its scenario ends, and the scenario needs the answer given below, so
        // it runs on a second thread. That thread writes result, which may be read only after the
        // join.
        std::thread caller([&] { result = support::run_sipp(root_, run); });
        const auto income = app_.wait_for(PHONE_MSG_CALL_INCOME, seconds(10));
        if (income) {
            record = income->extra;
            const int call_id = static_cast<int>(income->wparam);
            // The answer handler works on the worker's own context, so it is run there rather than
            // on the test's thread.
            worker_->run_on_worker([call_id] {
                ORV_MsgQueueHelper::msgObject msg = support::ua_message(SIP_MSG_ANSWER_CALL, call_id, 0);
                sipua_call_on_answer_msg(msg);
            });
        }
        caller.join();
        // Checked only after the join: leaving early with a joinable thread would terminate the
        // program. Without a report the record stays empty, and the callers' size checks fail too.
        EXPECT_TRUE(income);
        return record;
    }
    // Changes the live line on the worker, so a test can switch settings between two sipp runs
    // without a new worker.
    void change_line(const std::function<void(LineContext&)>& change) {
        worker_->run_on_worker([&] { change(*ecore_context_get()->line_context); });
    }

    // root_ comes first because app_ is built from it; worker_ comes last, so it would also be
    // destroyed before them.
    support::PhoneRoot root_;
    support::QueueStub app_{root_, "app_ziRazod"};
    std::unique_ptr<support::UaWorker> worker_;
};

TEST_F(IncomingSippTest, EarlyOfferIsAnsweredAndEstablishedAfterThe200) {
    support::SippResult result;
    const std::string record = call_and_answer(options("uac_call_early.xml"), result);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
    // Stops the test before the reads at offsets 100 and 300, which need the full record. Each
    // field is read as text up to its NUL.
    ASSERT_EQ(record.size(), 1200u);
    EXPECT_EQ(std::string(record.c_str() + 100), "sipp");
    EXPECT_EQ(std::string(record.c_str() + 300), "0");  // auto answer from a server of the account
    const auto established = app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(5));
    ASSERT_TRUE(established);
    EXPECT_EQ(established->lparam, kAccount);
    EXPECT_EQ(established->extra.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));
}

TEST_F(IncomingSippTest, AutoAnswerFromAnotherAddressIsIgnored) {
    support::SippResult result;
    const std::string record = call_and_answer(options("uac_call_early.xml", "127.0.0.2"), result);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
    ASSERT_EQ(record.size(), 1200u);
    // An empty field means no auto answer. It differs from the text "0" in the test above, whose
    // first byte is the digit, not NUL.
    EXPECT_EQ(record[300], '\0');
}

TEST_F(IncomingSippTest, LateOfferIsEstablishedByTheAck) {
    support::SippResult result;
    // The INVITE carries no offer, so the peer's media description arrives only with the ACK, and
    // the call depends on the ECORE_CALL_ACK policy from SetUp.
    call_and_answer(options("uac_call_late.xml"), result);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
    const auto established = app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(5));
    ASSERT_TRUE(established);
    EXPECT_EQ(established->extra.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));
}

TEST_F(IncomingSippTest, ReliableRingingAndPreconditionsThenCancel) {
    for (const char* scenario : {"uac_call_100rel.xml", "uac_call_precondition.xml"}) {
        SCOPED_TRACE(scenario);
        // Nobody answers here: sipp runs on the test's own thread, and both runs use the same
        // worker and queue, so the count below covers the two together.
        const support::SippResult result = support::run_sipp(root_, options(scenario));
        EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
    }
    // Only the 100rel call reached the phone application; the precondition call waits for its UPDATE.
    EXPECT_EQ(app_.count(PHONE_MSG_CALL_INCOME), 1);
}

TEST_F(IncomingSippTest, RefusalsAreAnsweredWithTheirStatus) {
    change_line([](LineContext& line) { line.reject_anonymous_call = 1; });
    support::SippResult result = support::run_sipp(root_, options("uac_call_refused.xml"));
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
    EXPECT_EQ(support::sipp_received(result.messages, "SIP/2.0 433"), 1u) << result.messages;

    change_line([](LineContext& line) {
        // The first refusal is switched off again, so that the 603 can come only from the check
        // enabled next.
        line.reject_anonymous_call = 0;
        line.cid_check = 1;
        // sipp still calls "alice" (see options()), so the called user no longer matches the
        // line's name.
        core_util_strncpy(line.user_name, "carol", sizeof line.user_name - 1);
    });
    result = support::run_sipp(root_, options("uac_call_refused.xml"));
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
    EXPECT_EQ(support::sipp_received(result.messages, "SIP/2.0 603"), 1u) << result.messages;
    // Covers both runs: neither refused call may be reported to the phone application.
    EXPECT_EQ(app_.count(PHONE_MSG_CALL_INCOME), 0);
}

}  // namespace
