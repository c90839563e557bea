/*
 * Follows an INVITE server transaction from the incoming request to termination. start_server()
 * brings in the INVITE, send_in() passes a response down from the user, and receive() delivers
 * repeated INVITEs and ACKs; the last response is kept so that it can be sent again. A failure
 * response has to be acknowledged or time out, while a 2xx ends the transaction at once. The
 * recorder is cleared between steps so that the checks cover the latest step alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "msg/message_copy.h"

namespace {

using enginetest::EngineTest;
using enginetest::expect_times;
using enginetest::response_spec;
using stacktest::build;
using stacktest::MessageSpec;
using stacktest::request_spec;
using support::EngineCall;

using IstTest = EngineTest;

// The Vias are copied unchanged, because the branch they carry is what leads the ACK to the
// INVITE's transaction. The method has to change in the CSeq as well as in the request line.
MessageSpec ack_of(const MessageSpec& invite) {
    MessageSpec ack = invite;
    ack.method = "ACK";
    ack.cseq = "1 ACK";
    ack.to = invite.to + ";tag=b7";
    return ack;
}

// Timer G doubles from 500 but is capped at T2, 4000: the gaps 500, 1000, 2000 and 4000 lead to
// 7500, and from there the response goes out at every further 4000 up to 31500. Timer H ends the
// wait at 32000.
TEST_F(IstTest, FailureResponseIsRepeatedOnTimerGUntilTimerH) {
    MessageSpec invite = request_spec("INVITE");
    core_transaction_t* tr = start_server(IST, invite);
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_IST_INVITE_RECEIVED}));
    EXPECT_EQ(tr->state, IST_PROCEEDING);
    recorder_->clear();
    send_in(tr, response_spec(invite, 486));
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_IST_4XX_SENT}));
    EXPECT_EQ(tr->state, IST_COMPLETED);
    run_until(40000);
    expect_times(times_of(EngineCall::message, CORE_CB_IST_3456XX_SENT_AGAIN),
                 {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500});
    expect_times(times_of(EngineCall::send), {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500});
    expect_times(times_of(EngineCall::kill), {32000});
    EXPECT_EQ(recorder_->records().back().call, EngineCall::kill);
    // The record before the kill is the last resend, so running out of time without an ACK gives
    // no timeout callback of its own.
    EXPECT_EQ(recorder_->records()[recorder_->records().size() - 2].type, CORE_CB_IST_3456XX_SENT_AGAIN);
    EXPECT_EQ(tr->state, IST_TERMINATED);
}

TEST_F(IstTest, AckConfirmsAndTimerIEnds) {
    for (const char* transport : {"UDP", "TCP"}) {
        SCOPED_TRACE(transport);
        MessageSpec invite = request_spec("INVITE", transport, std::string("z9hG4bKack") + transport);
        core_transaction_t* tr = start_server(IST, invite);
        send_in(tr, response_spec(invite, 603));
        recorder_->clear();
        int64_t begin = elapsed_ms();
        ASSERT_EQ(receive(ack_of(invite)), 0);
        ASSERT_EQ(receive(ack_of(invite)), 0);
        EXPECT_EQ(recorder_->callback_types(),
                  (std::vector<int>{CORE_CB_IST_ACK_RECEIVED, CORE_CB_IST_ACK_RECEIVED_AGAIN}));
        EXPECT_EQ(tr->state, IST_CONFIRMED);
        ASSERT_NE(tr->ack, nullptr);
        run_until(begin + 10000);
        expect_times(times_of(EngineCall::kill), {begin + (std::string(transport) == "UDP" ? 5000 : 1)});
        EXPECT_EQ(tr->state, IST_TERMINATED);
        EXPECT_TRUE(recorder_->of(EngineCall::send).empty());
    }
}

TEST_F(IstTest, RepeatedInviteIsAnsweredWithTheLastResponse) {
    MessageSpec invite = request_spec("INVITE");
    core_transaction_t* tr = start_server(IST, invite);
    recorder_->clear();
    ASSERT_EQ(receive(invite), 0);  // before any response: only reported
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_IST_INVITE_RECEIVED_AGAIN}));
    EXPECT_TRUE(recorder_->of(EngineCall::send).empty());

    // Once a response is stored, a repeated INVITE makes the transaction send it again by itself.
    // A provisional one is reported with the same callback as its first send, a final one with the
    // sent-again callback.
    send_in(tr, response_spec(invite, 180));
    recorder_->clear();
    ASSERT_EQ(receive(invite), 0);
    EXPECT_EQ(recorder_->callback_types(),
              (std::vector<int>{CORE_CB_IST_INVITE_RECEIVED_AGAIN, CORE_CB_IST_1XX_SENT}));
    auto sends = recorder_->of(EngineCall::send);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].status, 180);
    EXPECT_EQ(tr->state, IST_PROCEEDING);

    send_in(tr, response_spec(invite, 500));
    recorder_->clear();
    receive(invite);
    EXPECT_EQ(recorder_->callback_types(),
              (std::vector<int>{CORE_CB_IST_INVITE_RECEIVED_AGAIN, CORE_CB_IST_3456XX_SENT_AGAIN}));
    EXPECT_EQ(tr->state, IST_COMPLETED);
    recorder_->clear();
    send_in(tr, response_spec(invite, 486));  // a second final response is dropped
    EXPECT_TRUE(recorder_->records().empty());
    EXPECT_EQ(tr->last_response->status_code, 500);
}

TEST_F(IstTest, SuccessEndsAtOnceAndItsAckFindsNoTransaction) {
    // The transaction must be off the list after the kill, since a terminated one still listed
    // could be found by its branch. The -1 tells the caller that the ACK of a 2xx is not handled
    // here.
    recorder_->remove_on_kill(true);
    MessageSpec invite = request_spec("INVITE");
    core_transaction_t* tr = start_server(IST, invite);
    recorder_->clear();
    send_in(tr, response_spec(invite, 200));
    EXPECT_EQ(recorder_->callback_types(), (std::vector<int>{CORE_CB_IST_2XX_SENT}));
    EXPECT_EQ(recorder_->records().back().call, EngineCall::kill);
    EXPECT_EQ(tr->state, IST_TERMINATED);
    EXPECT_EQ(receive(ack_of(invite)), -1);
}

TEST_F(IstTest, ResponseGoesToTheAddressOfItsTopVia) {
    // For the host, maddr wins over received, and received over the Via's own host. For the port,
    // a filled rport wins over the Via's port, and 5060 is the last resort. Thus 5062 is passed
    // over for rport=5070 but used when rport has no value.
    const struct {
        const char* via;
        const char* host;
        int port;
    } cases[] = {
        {"SIP/2.0/UDP pc33.example.com:5062;branch=z9hG4bKv;received=192.0.2.4;rport=5070", "192.0.2.4", 5070},
        {"SIP/2.0/UDP pc33.example.com:5062;branch=z9hG4bKv;received=192.0.2.4;maddr=239.1.1.1;rport=5070",
         "239.1.1.1", 5070},
        {"SIP/2.0/UDP pc33.example.com;branch=z9hG4bKv;rport", "pc33.example.com", 5060},
        {"SIP/2.0/UDP pc33.example.com:5062;branch=z9hG4bKv;rport", "pc33.example.com", 5062},
    };
    core_transaction_t* tr = create(IST, request_spec("INVITE"));
    core_transaction_set_out_socket(tr, 17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.via);
        recorder_->clear();
        MessageSpec response = response_spec(request_spec("INVITE"), 486);
        // The lower Via names another host and port, so a wrong choice of Via would show.
        response.vias = {c.via, "SIP/2.0/UDP proxy.example.com:5080;branch=z9hG4bKp"};
        core_message_t* message = build(response);
        EXPECT_EQ(core_response_send_to_via(tr, message), 0);
        // Sending directly leaves the message with the caller, unlike a response passed through
        // send_in().
        core_message_free(message);
        auto sends = recorder_->of(EngineCall::send);
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].host, c.host);
        EXPECT_EQ(sends[0].port, c.port);
        EXPECT_EQ(sends[0].socket, 17);
    }
}

TEST_F(IstTest, ResponseThatCannotBeSentEndsTheTransaction) {
    // A response without a Via gives -5, and otherwise the send result itself is the error. A
    // positive result counts as a failure here, unlike for the first send of an INVITE by a
    // client.
    const struct {
        bool has_via;
        int send_result;
        int error;
    } cases[] = {{false, 0, -5}, {true, 1, 1}, {true, -2, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        MessageSpec invite = request_spec("INVITE", "UDP", "z9hG4bKe" + std::to_string(c.error));
        core_transaction_t* tr = start_server(IST, invite);
        recorder_->clear();
        recorder_->script_sends({c.send_result});
        MessageSpec busy = response_spec(invite, 486);
        if (!c.has_via) busy.vias.clear();
        send_in(tr, busy);
        EXPECT_TRUE(recorder_->callback_types().empty());
        auto errors = recorder_->of(EngineCall::transport_error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].error, c.error);
        EXPECT_EQ(tr->state, IST_TERMINATED);
        ASSERT_NE(tr->last_response, nullptr);  // kept although not sent
        EXPECT_EQ(tr->last_response->status_code, 486);
        // Empties the script so that a result left unused by this round cannot reach the next one.
        recorder_->script_sends({});
    }
}

}  // namespace
