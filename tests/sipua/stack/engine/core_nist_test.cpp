/*
 * Drives server transactions of kind NIST through the engine and checks which callback each step
 * raises, how repeated requests are handled, when the transaction ends and what a failing send
 * does. The tests go through start_server, which already runs one engine turn, so a transaction
 * stands in NIST_TRYING before its first send_in. Responses are made from the same MessageSpec as
 * the request, because they need its Via and CSeq. The shared recorder_ is cleared right before
 * the step under test, so the expectations see that step's records alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::expect_times;
using enginetest::response_spec;
using stacktest::MessageSpec;
using stacktest::request_spec;
using support::EngineCall;

using NistTest = EngineTest;

TEST_F(NistTest, ReceivedCallbackFollowsTheMethodWithCase) {
    const struct {
        const char* method;
        int callback;
    } cases[] = {{"REGISTER", CORE_CB_NIST_REGISTER_RECEIVED}, {"BYE", CORE_CB_NIST_BYE_RECEIVED},
                 {"OPTIONS", CORE_CB_NIST_OPTIONS_RECEIVED},   {"INFO", CORE_CB_NIST_INFO_RECEIVED},
                 {"CANCEL", CORE_CB_NIST_CANCEL_RECEIVED},     {"NOTIFY", CORE_CB_NIST_NOTIFY_RECEIVED},
                 {"SUBSCRIBE", CORE_CB_NIST_SUBSCRIBE_RECEIVED}, {"REFER", CORE_CB_NIST_OTHER_RECEIVED},
                 {"Bye", CORE_CB_NIST_OTHER_RECEIVED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        recorder_->clear();
        // Earlier cases stay in the engine until TearDown, so each case gets its own branch, for
        // example z9hG4bKBYE against z9hG4bKBye.
        core_transaction_t* tr = start_server(NIST, request_spec(c.method, "UDP", std::string("z9hG4bK") + c.method));
        EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{c.callback}));
        EXPECT_EQ(tr->state, NIST_TRYING);
    }
}

TEST_F(NistTest, RepetitionsAreDroppedUntilAnAnswerWasSent) {
    MessageSpec options = request_spec("OPTIONS");
    core_transaction_t* tr = start_server(NIST, options);
    recorder_->clear();
    // The result 0 shows that the repetition found its transaction. With no response sent yet
    // there is nothing to repeat, so the turn records nothing.
    ASSERT_EQ(receive(options), 0);
    EXPECT_TRUE(recorder_->records().empty());
    EXPECT_EQ(tr->state, NIST_TRYING);

    send_in(tr, response_spec(options, 100, ""));
    EXPECT_EQ(tr->state, NIST_PROCEEDING);
    recorder_->clear();
    receive(options);
    EXPECT_EQ(recorder_->callback_types(),
              (std::vector<int>{CORE_CB_NIST_REQUEST_RECEIVED_AGAIN, CORE_CB_NIST_1XX_SENT}));

    send_in(tr, response_spec(options, 200));
    recorder_->clear();
    receive(options);
    EXPECT_EQ(recorder_->callback_types(),
              (std::vector<int>{CORE_CB_NIST_REQUEST_RECEIVED_AGAIN, CORE_CB_NIST_2XX_SENT_AGAIN}));
    auto sends = recorder_->of(EngineCall::send);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].status, 200);

    recorder_->clear();
    send_in(tr, response_spec(options, 500));  // a second final response is dropped
    EXPECT_TRUE(recorder_->records().empty());
    EXPECT_EQ(tr->last_response->status_code, 200);
}

TEST_F(NistTest, FinalResponseEndsOnTimerJ) {
    const struct {
        const char* transport;
        int status;
        int callback;
        int64_t end_ms;  // timer J: 64*T1 on UDP, the next scan on TCP
    } cases[] = {
        {"UDP", 200, CORE_CB_NIST_2XX_SENT, 32000}, {"TCP", 202, CORE_CB_NIST_2XX_SENT, 1},
        {"TCP", 302, CORE_CB_NIST_3XX_SENT, 1},     {"TCP", 481, CORE_CB_NIST_4XX_SENT, 1},
        {"TCP", 500, CORE_CB_NIST_5XX_SENT, 1},     {"TCP", 699, CORE_CB_NIST_6XX_SENT, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " " + std::to_string(c.status));
        MessageSpec bye = request_spec("BYE", c.transport, "z9hG4bK" + std::to_string(c.status) + c.transport);
        core_transaction_t* tr = start_server(NIST, bye);
        recorder_->clear();
        // The clock runs on from case to case, so the end time is measured from here and not from
        // the start of the fixture.
        int64_t begin = elapsed_ms();
        send_in(tr, response_spec(bye, c.status));
        EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{c.callback}));
        EXPECT_EQ(tr->state, NIST_COMPLETED);
        // 40000 ms lies past the longest timer J, 64 * 500 = 32000 ms. On TCP the length is 0, and
        // the kill comes 1 ms later because run_until advances the clock by at least that much.
        run_until(begin + 40000);
        expect_times(times_of(EngineCall::kill), {begin + c.end_ms});
        EXPECT_EQ(tr->state, NIST_TERMINATED);
    }
}

TEST_F(NistTest, ResponseThatCannotBeSentEndsTheTransaction) {
    MessageSpec options = request_spec("OPTIONS");
    core_transaction_t* tr = start_server(NIST, options);
    recorder_->clear();
    // The next send is scripted to give 2, and the same value has to arrive in the transport error
    // record.
    recorder_->script_sends({2});
    send_in(tr, response_spec(options, 200));
    EXPECT_TRUE(recorder_->callback_types().empty());
    ASSERT_EQ(recorder_->of(EngineCall::transport_error).size(), 1u);
    EXPECT_EQ(recorder_->of(EngineCall::transport_error)[0].error, 2);
    EXPECT_EQ(tr->state, NIST_TERMINATED);
}

}  // namespace
