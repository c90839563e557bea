/*
 * Follows an INVITE client transaction from its first send to termination. start_client() sends
 * the INVITE, receive() feeds in a response, and run_until() moves the clock so that timers fire;
 * the recorder keeps sends and callbacks in the order they happen. Times are milliseconds on the
 * fixture's clock, with T1 at 500 and 64*T1 at 32000. Tests with several transactions give them
 * different branches, because responses are matched by branch, and measure from a begin time,
 * because the clock is not set back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "msg/from.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/engine/core_event.h"

namespace {

using enginetest::EngineTest;
using enginetest::expect_times;
using enginetest::response_spec;
using stacktest::MessageSpec;
using stacktest::request_spec;
using support::EngineCall;

using IctTest = EngineTest;

// Gives the transaction a second resolved address, as the send path would.
void add_second_destination(core_transaction_t* tr) {
    // Failover moves from entry 0 to entry 1, so both must be filled before the provisional
    // timeout looks for a next address.
    std::strcpy(tr->stack.host_record.addresses[0].address, "192.0.2.1");
    std::strcpy(tr->stack.host_record.addresses[1].address, "192.0.2.2");
}

// Timer A starts at 500 ms and doubles without a cap: the gaps 500, 1000, 2000, 4000, 8000 and
// 16000 give resends up to 31500. The next would fall at 63500, but timer B ends the transaction
// at 32000. That makes seven sends, of which six count as retransmissions.
TEST_F(IctTest, InviteOverUdpIsResentOnTimerAUntilTimerB) {
    core_transaction_t* tr = start_client(ICT, request_spec("INVITE"));
    ASSERT_EQ(tr->state, ICT_CALLING);
    run_until(40000);
    expect_times(times_of(EngineCall::send), {0, 500, 1500, 3500, 7500, 15500, 31500});
    expect_times(times_of(EngineCall::message, CORE_CB_ICT_INVITE_SENT), {0});
    expect_times(times_of(EngineCall::message, CORE_CB_ICT_INVITE_SENT_AGAIN), {500, 1500, 3500, 7500, 15500, 31500});
    expect_times(times_of(EngineCall::message, CORE_CB_ICT_TIMEOUT), {32000});
    auto kills = recorder_->of(EngineCall::kill);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].completed_time, 332);  // the clock starts at 300 s
    EXPECT_EQ(tr->state, ICT_TERMINATED);
    EXPECT_EQ(tr->retransmissions, 6);
    EXPECT_EQ(recorder_->records().back().call, EngineCall::kill);
    auto sends = recorder_->of(EngineCall::send);
    EXPECT_EQ(sends[0].method, "INVITE");
    EXPECT_EQ(sends[0].host, "example.com");
    // The INVITE is handed over with port 0 when the URI names none; the default port is not
    // filled in at this point.
    EXPECT_EQ(sends[0].port, 0);
}

TEST_F(IctTest, InviteOverTcpIsSentOnceAndTimesOutAfter64T1) {
    // No timer A runs on a reliable transport, but timer B does, so the timeout stays at 32000.
    start_client(ICT, request_spec("INVITE", "TCP"));
    run_until(40000);
    expect_times(times_of(EngineCall::send), {0});
    expect_times(times_of(EngineCall::message, CORE_CB_ICT_TIMEOUT), {32000});
}

// The 100 arrives at 1000 and starts a fresh period of 32000, so the timeout comes at 33000 and
// not at 32000 after the INVITE.
TEST_F(IctTest, OnlyA100TimesOutAfter64T1FromThe100) {
    MessageSpec invite = request_spec("INVITE", "TCP");
    core_transaction_t* tr = start_client(ICT, invite);
    clock_.advance(1000);
    ASSERT_EQ(receive(response_spec(invite, 100, "")), 0);
    EXPECT_EQ(tr->state, ICT_PROCEEDING);
    run_until(60000);
    expect_times(times_of(EngineCall::message, CORE_CB_ICT_TIMEOUT), {33000});
    EXPECT_EQ(tr->state, ICT_TERMINATED);
}

TEST_F(IctTest, RingingWaitsWithoutLimit) {
    MessageSpec invite = request_spec("INVITE");
    core_transaction_t* tr = start_client(ICT, invite);
    receive(response_spec(invite, 100, ""));
    // The 180 lifts the limit that the 100 had set. The first provisional response also stopped
    // timer A, hence the single send, and with no timer left the engine reports its idle timeout
    // of one year.
    receive(response_spec(invite, 180));
    run_until(300000);
    EXPECT_EQ(tr->state, ICT_PROCEEDING);
    EXPECT_TRUE(times_of(EngineCall::message, CORE_CB_ICT_TIMEOUT).empty());
    EXPECT_EQ(times_of(EngineCall::send).size(), 1u);
    core_timeval_t timeout{};
    core_timers_get_timeout(engine_, &timeout);
    EXPECT_EQ(timeout.tv_sec, 31536000);
}

// After a 100 and 64*T1 the INVITE goes to the second destination as a new attempt that lives
// a further 64*T1 on every transport.
TEST_F(IctTest, ProvisionalTimeoutFailsOverToTheNextDestination) {
    for (const char* transport : {"UDP", "TCP"}) {
        SCOPED_TRACE(transport);
        recorder_->clear();
        int64_t begin = elapsed_ms();
        MessageSpec invite = request_spec("INVITE", transport, std::string("z9hG4bKfo") + transport);
        core_transaction_t* tr = start_client(ICT, invite);
        add_second_destination(tr);
        run_until(begin + 1000);
        // The 100 at 1000 puts the provisional timeout at 33000, and the run stops just after that
        // to look at the state between the two attempts.
        receive(response_spec(invite, 100, ""));
        run_until(begin + 33010);
        EXPECT_EQ(tr->stack.failover, 1);
        EXPECT_EQ(tr->state, ICT_CALLING);
        bool udp = std::string(transport) == "UDP";
        // The INVITE to the second address is reported as sent again, not as a first send. On UDP
        // the 100 at 1000 came before the resend due at 1500, so the one at 500 is the sole
        // earlier entry.
        std::vector<int64_t> resent{begin + 33000};
        if (udp) resent.insert(resent.begin(), begin + 500);  // timer A before the 100
        expect_times(times_of(EngineCall::message, CORE_CB_ICT_INVITE_SENT_AGAIN), resent);
        EXPECT_TRUE(times_of(EngineCall::message, CORE_CB_ICT_TIMEOUT).empty());
        run_until(begin + 80000);
        // The second attempt has its own 32000 from 33000, which gives 65000. There is no third
        // address, so this time the timeout is reported. On UDP the gaps 500, 1000, 2000, 4000,
        // 8000 and 16000 are counted again from 33000, with the last resend at 64500.
        expect_times(times_of(EngineCall::message, CORE_CB_ICT_TIMEOUT), {begin + 65000}, 30);
        if (udp)  // timer A starts again at T1
            expect_times(times_of(EngineCall::send), {begin, begin + 500, begin + 33000, begin + 33500, begin + 34500,
                                                      begin + 36500, begin + 40500, begin + 48500, begin + 64500},
                         30);
        else
            expect_times(times_of(EngineCall::send), {begin, begin + 33000});
    }
}

// The input tells the sources of the ACK's fields apart. To tag and From come from the response,
// marked by xyz and x=from-response; request URI, CSeq number 7 and the routes in their order come
// from the INVITE. Of the two Vias the top one alone is kept.
TEST_F(IctTest, FailureResponseIsAcknowledged) {
    MessageSpec invite = request_spec("INVITE");
    invite.vias.push_back("SIP/2.0/UDP proxy.example.com;branch=z9hG4bKlower");
    invite.routes = {"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"};
    invite.cseq = "7 INVITE";
    core_transaction_t* tr = start_client(ICT, invite);
    recorder_->clear();
    MessageSpec busy = response_spec(invite, 486, "xyz");
    busy.from = "<sip:alice@example.com>;tag=a1;x=from-response";
    busy.call_id = invite.call_id;
    ASSERT_EQ(receive(busy), 0);

    // The ACK is sent before either callback runs: send, then the 4xx callback, then the ACK-sent
    // callback.
    ASSERT_EQ(recorder_->records().size(), 3u);
    EXPECT_EQ(recorder_->records()[0].call, EngineCall::send);
    EXPECT_EQ(recorder_->records()[0].method, "ACK");
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_ICT_4XX_RECEIVED, CORE_CB_ICT_ACK_SENT}));
    EXPECT_EQ(recorder_->records()[2].status, 486);  // the ACK-sent callback carries the response
    EXPECT_EQ(tr->state, ICT_COMPLETED);
    EXPECT_EQ(tr->ack_sent, 1);

    core_message_t* ack = tr->ack;
    ASSERT_NE(ack, nullptr);
    EXPECT_STREQ(ack->method, "ACK");
    EXPECT_STREQ(ack->version, "SIP/2.0");
    // The to_str calls allocate the text, so it is freed before the pointer is used again.
    char* text = nullptr;
    core_uri_to_str(ack->req_uri, &text);
    EXPECT_STREQ(text, "sip:bob@example.com");
    core_util_free(text);
    core_to_to_str(ack->to, &text);
    EXPECT_NE(std::strstr(text, "tag=xyz"), nullptr);
    core_util_free(text);
    core_from_to_str(ack->from, &text);
    EXPECT_NE(std::strstr(text, "x=from-response"), nullptr);
    core_util_free(text);
    EXPECT_STREQ(ack->call_id->number, "c1");
    EXPECT_STREQ(ack->cseq->number, "7");
    EXPECT_STREQ(ack->cseq->method, "ACK");
    ASSERT_EQ(core_list_size(&ack->via_list), 1);
    core_via_t* via = core_list_get_as<core_via_t>(&ack->via_list, 0);
    EXPECT_STREQ(via->host, "pc33.example.com");
    ASSERT_EQ(core_list_size(&ack->route_list), 2);
    EXPECT_STREQ(core_list_get_as<core_route_t>(&ack->route_list, 0)->url->host, "p1.example.com");
    EXPECT_STREQ(core_list_get_as<core_route_t>(&ack->route_list, 1)->url->host, "p2.example.com");
}

TEST_F(IctTest, AckWithoutKnownDestinationGoesToTheRequestUriOrPort5060) {
    MessageSpec invite = request_spec("INVITE");
    core_transaction_t* tr = start_client(ICT, invite);
    // Clearing the destination after the INVITE has gone out forces the fallback for the ACK.
    // Unlike the INVITE, which was sent with port 0, the ACK gets 5060 filled in.
    core_ict_set_destination(tr->ict_context, nullptr, 0);
    recorder_->clear();
    receive(response_spec(invite, 404));
    auto sends = recorder_->of(EngineCall::send);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].host, "example.com");
    EXPECT_EQ(sends[0].port, 5060);
}

// Timer D lasts 32000 on UDP, where the failure may be repeated, and 0 on TCP, where the kill
// comes with the next scan at 1 ms.
TEST_F(IctTest, RepeatedFailureResendsTheAckUntilTimerD) {
    for (const char* transport : {"UDP", "TCP"}) {
        SCOPED_TRACE(transport);
        recorder_->clear();
        int64_t begin = elapsed_ms();
        MessageSpec invite = request_spec("INVITE", transport, std::string("z9hG4bKd") + transport);
        core_transaction_t* tr = start_client(ICT, invite);
        receive(response_spec(invite, 486));
        recorder_->clear();
        bool udp = std::string(transport) == "UDP";
        if (udp) {
            // For a repeat the order differs from the first failure: the received-again callback
            // comes before the send. The ACK-sent-again callback carries the ACK itself, not the
            // response.
            receive(response_spec(invite, 486));
            EXPECT_EQ(recorder_->records()[1].call, EngineCall::send);
            EXPECT_EQ(recorder_->records()[1].method, "ACK");
            EXPECT_EQ(recorder_->callback_types(),
                      (std::vector<int>{CORE_CB_ICT_3456XX_RECEIVED_AGAIN, CORE_CB_ICT_ACK_SENT_AGAIN}));
            EXPECT_EQ(recorder_->records()[2].method, "ACK");
            EXPECT_EQ(tr->state, ICT_COMPLETED);
        }
        run_until(begin + 40000);
        expect_times(times_of(EngineCall::kill), {begin + (udp ? 32000 : 1)});
        EXPECT_EQ(tr->state, ICT_TERMINATED);
    }
}

TEST_F(IctTest, FailureClassesChooseTheCallback) {
    // The values sit at the edges of the classes. 700 has no class of its own and is reported like
    // a 6xx.
    const struct {
        int status;
        int callback;
    } cases[] = {{300, CORE_CB_ICT_3XX_RECEIVED}, {404, CORE_CB_ICT_4XX_RECEIVED}, {599, CORE_CB_ICT_5XX_RECEIVED},
                 {600, CORE_CB_ICT_6XX_RECEIVED}, {699, CORE_CB_ICT_6XX_RECEIVED}, {700, CORE_CB_ICT_6XX_RECEIVED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        MessageSpec invite = request_spec("INVITE", "UDP", "z9hG4bKc" + std::to_string(c.status));
        start_client(ICT, invite);
        recorder_->clear();
        receive(response_spec(invite, c.status));
        EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{c.callback, CORE_CB_ICT_ACK_SENT}));
    }
}

// A 2xx goes straight to termination, and its ACK is left to the layer above: nothing is sent and
// tr->ack stays null.
TEST_F(IctTest, SuccessEndsTheTransactionWithoutAck) {
    MessageSpec invite = request_spec("INVITE");
    core_transaction_t* tr = start_client(ICT, invite);
    receive(response_spec(invite, 180));
    recorder_->clear();
    receive(response_spec(invite, 200));
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_ICT_2XX_RECEIVED}));
    EXPECT_EQ(recorder_->of(EngineCall::kill).size(), 1u);
    EXPECT_TRUE(recorder_->of(EngineCall::send).empty());
    EXPECT_EQ(tr->state, ICT_TERMINATED);
    EXPECT_EQ(tr->ack, nullptr);
    EXPECT_EQ(tr->last_response->status_code, 200);
}

TEST_F(IctTest, SendResults) {
    // A failed first send: transport error and termination, no message callback.
    recorder_->script_sends({-3});
    core_transaction_t* failed = start_client(ICT, request_spec("INVITE", "UDP", "z9hG4bKneg"));
    ASSERT_EQ(recorder_->records().size(), 3u);
    EXPECT_EQ(recorder_->records()[1].call, EngineCall::transport_error);
    EXPECT_EQ(recorder_->records()[1].error, -3);
    EXPECT_EQ(recorder_->records()[2].call, EngineCall::kill);
    EXPECT_EQ(failed->state, ICT_TERMINATED);

    // A first send that is under way counts as sent; a resend that is not made now is silent
    // and the timer keeps doubling.
    recorder_->clear();
    // The first send returns 1 and still counts as sent. The resend at 500 returns 2 and gives no
    // callback; the one at 1500 returns 0 and is reported. Both count as retransmissions, and both
    // double timer A, from 500 to 1000 to 2000.
    recorder_->script_sends({1, 2, 0});
    core_transaction_t* tr = start_client(ICT, request_spec("INVITE", "UDP", "z9hG4bKpos"));
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_ICT_INVITE_SENT}));
    run_until(elapsed_ms() + 1600);
    EXPECT_EQ(tr->state, ICT_CALLING);
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_ICT_INVITE_SENT, CORE_CB_ICT_INVITE_SENT_AGAIN}));
    EXPECT_EQ(tr->ict_context->timer_a_length, 2000);
    EXPECT_EQ(tr->retransmissions, 2);

    // Any nonzero result of the ACK send is a transport error.
    recorder_->clear();
    MessageSpec invite = request_spec("INVITE", "UDP", "z9hG4bKack");
    core_transaction_t* acked = start_client(ICT, invite);
    // The script is set after the INVITE has gone out, so the 1 applies to the ACK. The failed ACK
    // also suppresses the 4xx callback, and the transaction ends without passing through the usual
    // timer D wait.
    recorder_->script_sends({1});
    receive(response_spec(invite, 486));
    EXPECT_EQ(recorder_->of(EngineCall::transport_error).size(), 1u);
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_ICT_INVITE_SENT}));
    EXPECT_EQ(acked->state, ICT_TERMINATED);
}

}  // namespace
