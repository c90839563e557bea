/*
 * Follows a non-INVITE client transaction from its first send to termination. start_client() sends
 * the request and reports it by method, timer E repeats it on UDP, and timer F limits the whole
 * wait for a final response. That response moves the transaction to completed, where timer K
 * decides how long repeats are still absorbed before the kill. Times are milliseconds on the
 * fixture's clock.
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

using NictTest = EngineTest;

// Timer E doubles from 500 up to T2, 4000, so the resends come at 500, 1500, 3500 and 7500 and
// then 4000 apart. Timer F stops them at 32000, after ten; the next would have been due at 35500.
TEST_F(NictTest, RegisterOverUdpIsResentUpToT2UntilTimerF) {
    core_transaction_t* tr = start_client(NICT, request_spec("REGISTER"));
    run_until(40000);
    expect_times(times_of(EngineCall::message, CORE_CB_NICT_REQUEST_SENT_AGAIN),
                 {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500});
    expect_times(times_of(EngineCall::message, CORE_CB_NICT_TIMEOUT), {32000});
    expect_times(times_of(EngineCall::kill), {32000});
    EXPECT_EQ(tr->state, NICT_TERMINATED);
    EXPECT_EQ(tr->retransmissions, 10);
}

// The 100 at 1000 does not move the resend already due at 1500; the gap of 4000 applies from there
// on. Timer F is not restarted either and still fires 32000 after the request, unlike the INVITE
// client's wait after a 100.
TEST_F(NictTest, ProvisionalResponseMakesTheResendsT2Apart) {
    MessageSpec reg = request_spec("REGISTER");
    core_transaction_t* tr = start_client(NICT, reg);
    run_until(1000);
    recorder_->clear();
    ASSERT_EQ(receive(response_spec(reg, 100, "")), 0);
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_NICT_1XX_RECEIVED}));
    EXPECT_EQ(tr->state, NICT_PROCEEDING);
    run_until(40000);
    expect_times(times_of(EngineCall::message, CORE_CB_NICT_REQUEST_SENT_AGAIN),
                 {1500, 5500, 9500, 13500, 17500, 21500, 25500, 29500});
    expect_times(times_of(EngineCall::message, CORE_CB_NICT_TIMEOUT), {32000});
}

TEST_F(NictTest, FinalResponseEndsOnTimerK) {
    const struct {
        const char* transport;
        int status;
        int callback;
        int64_t end_ms;  // timer K: T4 on UDP, the next scan on TCP
    } cases[] = {
        {"UDP", 200, CORE_CB_NICT_2XX_RECEIVED, 5000}, {"TCP", 200, CORE_CB_NICT_2XX_RECEIVED, 1},
        {"TCP", 302, CORE_CB_NICT_3XX_RECEIVED, 1},    {"TCP", 404, CORE_CB_NICT_4XX_RECEIVED, 1},
        {"TCP", 503, CORE_CB_NICT_5XX_RECEIVED, 1},    {"TCP", 603, CORE_CB_NICT_6XX_RECEIVED, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " " + std::to_string(c.status));
        // Status and transport together make the branch, as two of the cases share the status 200
        // and earlier transactions may still be listed.
        MessageSpec reg = request_spec("REGISTER", c.transport, "z9hG4bK" + std::to_string(c.status) + c.transport);
        core_transaction_t* tr = start_client(NICT, reg);
        recorder_->clear();
        int64_t begin = elapsed_ms();
        receive(response_spec(reg, c.status));
        EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{c.callback}));
        EXPECT_EQ(tr->state, NICT_COMPLETED);
        receive(response_spec(reg, c.status));  // a repeated final response is dropped
        EXPECT_EQ(recorder_->callback_types().size(), 1u);
        run_until(begin + 10000);
        expect_times(times_of(EngineCall::kill), {begin + c.end_ms});
        EXPECT_EQ(tr->state, NICT_TERMINATED);
    }
}

TEST_F(NictTest, SentCallbackFollowsTheMethodWithCase) {
    // Methods without a callback of their own fall back to the general one. The comparison is
    // case-sensitive, so "register" lands there too.
    const struct {
        const char* method;
        int callback;
    } cases[] = {{"REGISTER", CORE_CB_NICT_REGISTER_SENT}, {"BYE", CORE_CB_NICT_BYE_SENT},
                 {"OPTIONS", CORE_CB_NICT_OPTIONS_SENT},   {"INFO", CORE_CB_NICT_INFO_SENT},
                 {"CANCEL", CORE_CB_NICT_CANCEL_SENT},     {"NOTIFY", CORE_CB_NICT_NOTIFY_SENT},
                 {"SUBSCRIBE", CORE_CB_NICT_SUBSCRIBE_SENT}, {"MESSAGE", CORE_CB_NICT_OTHER_SENT},
                 {"register", CORE_CB_NICT_OTHER_SENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        recorder_->clear();
        core_transaction_t* tr = start_client(NICT, request_spec(c.method, "UDP", std::string("z9hG4bK") + c.method));
        EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{c.callback}));
        EXPECT_EQ(tr->state, NICT_TRYING);
    }
}

TEST_F(NictTest, SendResults) {
    // A negative first result skips the sent callback: the error is reported and the kill follows
    // at once.
    recorder_->script_sends({-1});
    core_transaction_t* failed = start_client(NICT, request_spec("OPTIONS", "UDP", "z9hG4bKneg"));
    EXPECT_TRUE(recorder_->callback_types().empty());
    ASSERT_EQ(recorder_->of(EngineCall::transport_error).size(), 1u);
    EXPECT_EQ(recorder_->of(EngineCall::transport_error)[0].error, -1);
    EXPECT_EQ(recorder_->of(EngineCall::kill).size(), 1u);
    EXPECT_EQ(failed->state, NICT_TERMINATED);

    recorder_->clear();
    // The results are used up in order: 0 for the first send, 2 for the resend at 500, 0 for the
    // one at 1500 and -7 for the one at 3500. The 2 is passed over in silence but still doubles
    // timer E, so its length is 2000 after the second resend. The -7 ends the transaction.
    recorder_->script_sends({0, 2, 0, -7});
    int64_t begin = elapsed_ms();
    core_transaction_t* tr = start_client(NICT, request_spec("OPTIONS", "UDP", "z9hG4bKpos"));
    run_until(begin + 1600);
    EXPECT_EQ(recorder_->callback_types(),
              (std::vector<int>{CORE_CB_NICT_OPTIONS_SENT, CORE_CB_NICT_REQUEST_SENT_AGAIN}));
    EXPECT_EQ(tr->nict_context->timer_e_length, 2000);
    EXPECT_EQ(tr->state, NICT_TRYING);
    run_until(begin + 4000);  // the third resend fails
    EXPECT_EQ(recorder_->of(EngineCall::transport_error).size(), 1u);
    EXPECT_EQ(tr->state, NICT_TERMINATED);
}

}  // namespace
