// Call transfer of a real account worker against sipp: the phone refers a call to sipp and
// follows its sipfrag NOTIFYs; sipp calls the phone and refers it to a second sipp, the transfer
// target, which must see the Replaces and Referred-By of the REFER while the first one checks
// the phone's sipfrag NOTIFYs; and sipp sends REFERs outside calls, from one of the account's
// servers and from another host.
#include <gtest/gtest.h>

#include <chrono>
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
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/ua_fixture.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using std::chrono::seconds;

// Handed to the worker as its account index; an accepted REFER outside a call must bring the same
// number back as the wparam of its message.
constexpr int kAccount = 2;

// Ties one account worker to a stub of the phone application. Tests act on the phone only through
// post() and see it only through the messages app_ collects, while sipp plays the SIP peers.
class TransferSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        // The port must be picked before the worker is built, because the setup callback copies it
        // into the account. Nothing is started on it here; the REFER test later sends from it to
        // pass for the server.
        server_port_ = support::pick_free_port("127.0.0.1");
        worker_ = std::make_unique<support::UaWorker>(kAccount, [this](LineContext& line) {
            support::use_alice_with_pcmu(line);
            core_util_strncpy(line.registrars[0].host, "127.0.0.1", sizeof line.registrars[0].host - 1);
            line.registrars[0].port = server_port_;
            core_util_strncpy(line.server_host, "127.0.0.1", sizeof line.server_host - 1);
            line.ptime = 20;
            line.refer_to_brackets = 1;  // the account file's defaults
            line.refer_event_header = 1;
        });
        // caller() gives this port to sipp as its remote port, so no test can go on without it.
        ASSERT_GT(worker_->port(), 0);
        // Every row of the worker's event table, under the context lock as the drain runs them.
        for (int type = 0; type < ECORE_EVENT_COUNT; ++type)
            worker_->set_policy(type, [](ecore_event_t* event) {
                // The lock is held around both the table lookup and the handler, and released
                // before the next event. Event types without a row yield no handler and are passed
                // over.
                ecore_lock();
                if (sipua_event_handler_fn handler = sipua_disp_find_event_handler(event)) handler(event);
                ecore_unlock();
            });
        // This reply alone does not pick up a call: a test still has to post SIP_MSG_ANSWER_CALL.
        app_.answer(PHONE_MSG_CALL_INCOME, 1);
    }

    // Looks up and runs the application's handler on the worker's thread. The lambda captures by
    // reference, so it relies on run_on_worker() not returning before it has run. An empty extra
    // is sent as a null pointer, not as an empty string.
    void post(MSGID id, int call_id, LPARAM lparam, const std::string& extra = "") {
        worker_->run_on_worker([&] {
            ORV_MsgQueueHelper::msgObject msg =
                support::ua_message(id, call_id, lparam, extra.empty() ? nullptr : &extra);
            // The result of the lookup is called unchecked, so id must be a message that has a
            // handler.
            sipua_disp_find_app_handler(msg)(msg);
        });
    }
    static std::string scenario(const std::string& name) { return std::string(PHONE_PEER_SCENARIOS) + "/" + name; }
    // Leaves the local port unset; a test that needs a certain source port fills in local_port
    // itself.
    support::SippOptions caller(const std::string& name, const std::string& address = "127.0.0.1") const {
        support::SippOptions run;
        run.scenario = scenario(name);
        run.remote_port = worker_->port();
        run.local_address = address;
        run.user = "alice";
        run.timeout = seconds(20);
        return run;
    }

    support::PhoneRoot root_;
    support::QueueStub app_{root_, "app_ziRazod"};
    int server_port_ = 0;  // the account's server is 127.0.0.1 on this port
    // Declared last and so destroyed first, while root_ and app_ still exist.
    std::unique_ptr<support::UaWorker> worker_;
};

TEST_F(TransferSippTest, BlindTransferEndsTheCallOnTheTargetsSuccess) {
    // The test picks the id of an outgoing call, and the phone's reports on it must carry the same
    // one.
    constexpr int kCall = 7101;
    support::SippServer::Options options;
    options.scenario = scenario("uas_transferee.xml");
    options.timeout = seconds(20);
    support::SippServer transferee(root_, options);
    post(SIP_MSG_CALL_INVITE, kCall, 0, "sip:bob@127.0.0.1:" + std::to_string(transferee.port()));
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10)));
    // No peer is started for carol here, so the outcome rests on what the transferee reports about
    // her.
    post(SIP_MSG_REQUEST_TRANSFER, kCall, 0, "sip:carol@127.0.0.1");
    const auto result = app_.wait_for(PHONE_MSG_TRANSFER_RESULT, seconds(10));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->wparam, static_cast<WPARAM>(kCall));
    EXPECT_EQ(result->lparam, 0);
    // The test posts no hangup, so the call has to end as a consequence of the transfer.
    EXPECT_TRUE(app_.wait_for(PHONE_MSG_CALL_FINISHED, seconds(5)));
    // Waiting first lets the scenario reach its own end before stop() collects the exit code.
    EXPECT_TRUE(transferee.wait(std::chrono::seconds(10)));
    const support::SippResult run = transferee.stop();
    EXPECT_EQ(run.exit_code, 0) << run.errors << run.output << run.messages;
}

TEST_F(TransferSippTest, TransfereeCallsTheTargetAndReportsToTheTransferor) {
    support::SippServer::Options target_options;
    target_options.scenario = scenario("uas_transfer_target.xml");
    // Longer than the 20 seconds of the transferor, because the target starts first and sits idle
    // until the phone has been called and referred.
    target_options.timeout = seconds(30);
    support::SippServer target(root_, target_options);
    support::SippOptions run = caller("uac_transferor.xml");
    run.globals = {{"target", "127.0.0.1:" + std::to_string(target.port())}};
    support::SippResult result;
    // The sipp run needs its own thread because this one has to answer the call meanwhile. The
    // thread writes result, which may be read only after join().
    std::thread transferor([&] { result = support::run_sipp(root_, run); });
    // No ASSERT may stand between here and join(): it would return from the test and destroy a
    // joinable std::thread, which ends the process. Missing messages are therefore carried along
    // as empty optionals and checked at the end.
    const auto income = app_.wait_for(PHONE_MSG_CALL_INCOME, seconds(10));
    if (income) post(SIP_MSG_ANSWER_CALL, static_cast<int>(income->wparam), 0);
    const auto transferred = app_.wait_for(PHONE_MSG_CALL_BE_TRANSFERED, seconds(10));
    // The message names the old call in wparam and the new one in lparam. The first call reports
    // ESTABLISHED too, so the wait has to match the new call's id.
    const auto established = transferred ? app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, [&](const support::QueueMessage& m) {
        return m.wparam == static_cast<WPARAM>(transferred->lparam);
    }, seconds(10)) : std::nullopt;
    transferor.join();
    // Ends the new call before the wait for the target, whose scenario runs on that call.
    if (established) post(SIP_MSG_CALL_HANGUP, static_cast<int>(transferred->lparam), 0);
    EXPECT_TRUE(target.wait(std::chrono::seconds(10)));
    const support::SippResult target_result = target.stop();
    ASSERT_TRUE(income);
    ASSERT_TRUE(transferred);
    EXPECT_EQ(transferred->wparam, income->wparam);
    EXPECT_TRUE(established);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
    EXPECT_EQ(target_result.exit_code, 0) << target_result.errors << target_result.output << target_result.messages;
}

TEST_F(TransferSippTest, ReferOutsideCallsOnlyFromTheAccountsServer) {
    // A stranger, the server's host on another port, and the server.
    const struct {
        const char* address;
        // True makes sipp send from server_port_, so that both address and port match the
        // account's server; the right address alone still gets 403.
        bool server_port;
        const char* answer;
        int posted;
    } cases[] = {{"127.0.0.2", false, "SIP/2.0 403 ", 0},
                 {"127.0.0.1", false, "SIP/2.0 403 ", 0},
                 {"127.0.0.1", true, "SIP/2.0 202 ", 1}};
    for (const auto& c : cases) {
        // Messages pile up over the cases, so a refused REFER is checked against the count before
        // it, not against zero.
        const int before = app_.count(PHONE_MSG_CALL_CONTROL_CMD);
        support::SippOptions run = caller("uac_refer_out_of_dialog.xml", c.address);
        if (c.server_port) run.local_port = server_port_;
        const support::SippResult result = support::run_sipp(root_, run);
        EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
        EXPECT_EQ(support::sipp_received(result.messages, c.answer), 1u) << c.address << result.messages;
        if (c.posted != 0) {
            // The message may reach the queue after sipp has seen its 202, hence a wait and not a
            // count.
            const auto command = app_.wait_for(PHONE_MSG_CALL_CONTROL_CMD, seconds(5));
            ASSERT_TRUE(command) << c.address;
            EXPECT_EQ(command->wparam, static_cast<WPARAM>(kAccount));
            EXPECT_EQ(command->lparam, 1);
            // The URI has 18 characters; length 19 takes in the terminating zero, which is part of
            // the posted data.
            EXPECT_EQ(command->extra, std::string("sip:9999@127.0.0.1", 19));
        } else {
            EXPECT_EQ(app_.count(PHONE_MSG_CALL_CONTROL_CMD), before) << c.address;
        }
    }
}

}  // namespace
