// SIP_MSG_ANSWER_CALL for early and late offers, the held-back ESTABLISHED and the ACK.
#include <gtest/gtest.h>

#include <string>

#include "incoming_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/core/sipua_msg_ids.h"

namespace calltest {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The peer's SDP for an ACK that answers an offer made in the 200; its address differs from
// loopback so it can be recognised.
const std::string kAnswerSdp = "v=0\r\no=peer 1 2 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                               "m=audio 40000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
                               "a=rtpmap:101 telephone-event/8000\r\n";

// Extends the incoming-call fixture with the two steps these tests share: the user answers, then
// the peer acknowledges. The handlers are called directly with the message or event, without a
// running message loop.
class AnswerTest : public IncomingTest {
protected:
    int answer(int call_id, LPARAM lparam = 0) {
        ORV_MsgQueueHelper::msgObject msg = support::ua_message(SIP_MSG_ANSWER_CALL, call_id, lparam);
        const int rc = sipua_call_on_answer_msg(msg);
        // The handler's result is kept first, then the driver runs so that the 200 can be looked
        // up with answers.
        driver_.run();
        return rc;
    }
    // The peer's ACK to the last 200; the ACK event handled.
    void acknowledge(const std::string& branch, const std::string& sdp, const std::string& call_id = "in-1@192.0.2.5") {
        const std::vector<std::string> oks = answers(200);
        ASSERT_FALSE(oks.empty());
        // The ACK is built from the newest 200, as there may be several by now.
        ASSERT_EQ(driver_.receive(peer_ack(oks.back(), branch, sdp, call_id)), 0);
        int acks = 0;
        // Takes all waiting events but handles only the ACKs; the others are dropped. Exactly one
        // ACK event must come out of one received ACK.
        for (ecore_event_t* event : driver_.take_events())
            if (event->type == ECORE_CALL_ACK) {
                ++acks;
                EXPECT_EQ(sipua_call_on_ack(event), 0);
            }
        EXPECT_EQ(acks, 1);
    }
    // The held-back message lives in the context, so its id alone tells whether one is waiting.
    bool parked() const { return ecore_context_get()->pending_msg.id == PHONE_MSG_CALL_ESTABLISHED; }
};

TEST_F(AnswerTest, AnUnknownCallIsReportedAsFailed) {
    EXPECT_EQ(answer(4242), -1);
    EXPECT_TRUE(support::log_contains("no matching call id:4242"));
    const auto fails = app_messages(PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].lparam, 1);
    // With no call there are no voice parameters to attach.
    EXPECT_TRUE(fails[0].extra.empty());
}

TEST_F(AnswerTest, EarlyOfferIsAnsweredAndEstablishedFollowsThe200) {
    offer_call(peer_invite("Copyright: date\r\n", audio_offer()));
    mark();
    ASSERT_EQ(answer(invite_->call_id), 0);
    ASSERT_EQ(answers(200).size(), 1u);
    const std::string ok = answers(200)[0];
    EXPECT_TRUE(has(ok, "Copyright: 20121214\r\n")) << ok;
    EXPECT_TRUE(has(ok, "\r\nm=audio ")) << ok;
    EXPECT_EQ(status(), SIPUA_CALL_ESTABLISHED);
    // Held back until the transport has written the 200.
    EXPECT_TRUE(parked());
    EXPECT_TRUE(app_messages(PHONE_MSG_CALL_ESTABLISHED).empty());

    // A second answer within 3 s is refused; later the held message is dropped.
    support::clear_log();
    EXPECT_EQ(answer(invite_->call_id), -1);
    EXPECT_TRUE(support::log_contains("call is pended!"));
    // The refused attempt must not put a second 200 on the wire.
    EXPECT_EQ(answers(200).size(), 1u);
    // Moves the driver's clock and does not wait; exactly 3000 ms already counts as timed out.
    driver_.advance_ms(3000);
    answer(invite_->call_id);
    EXPECT_TRUE(support::log_contains("pending time out"));
    EXPECT_FALSE(parked());
}

TEST_F(AnswerTest, HeldBackEstablishedGoesOutWhenThe200IsSent) {
    offer_call(peer_invite("", audio_offer()));
    answer(invite_->call_id);
    sipua_call_post_pending_msg();  // what the transport does after writing a 2xx to an INVITE
    const auto established = app_messages(PHONE_MSG_CALL_ESTABLISHED);
    ASSERT_EQ(established.size(), 1u);
    EXPECT_EQ(established[0].extra.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));
    // The address is zero-terminated text at offset 64 of the parameter block, so the C string
    // ends where the address does.
    EXPECT_EQ(std::string(established[0].extra.c_str() + 64), "192.0.2.5");  // remote audio address
    // An ACK without SDP changes nothing.
    acknowledge("z9hG4bKack1", "");
    EXPECT_TRUE(support::log_contains("call ack: no sdp"));
    EXPECT_EQ(app_messages(PHONE_MSG_CALL_ESTABLISHED).size(), 1u);
}

TEST_F(AnswerTest, LateOfferIsEstablishedByTheAck) {
    // No SDP in the INVITE, so the 200 carries the offer and the media are only agreed once the
    // ACK brings the answer.
    offer_call(peer_invite("Copyright: date\r\n"));
    mark();
    ASSERT_EQ(answer(invite_->call_id), 0);
    ASSERT_EQ(answers(200).size(), 1u);
    const std::string ok = answers(200)[0];
    EXPECT_TRUE(has(ok, "\r\nm=audio ")) << ok;
    // Unlike the answer to an early offer, this 200 does not return the header although the INVITE
    // asked for it.
    EXPECT_FALSE(has(ok, "Copyright")) << ok;
    // Nothing is held back here: the message does not exist yet, as it depends on the ACK and not
    // on the writing of the 200.
    EXPECT_FALSE(parked());
    EXPECT_TRUE(app_messages(PHONE_MSG_CALL_ESTABLISHED).empty());

    acknowledge("z9hG4bKack1", kAnswerSdp);
    const auto established = app_messages(PHONE_MSG_CALL_ESTABLISHED);
    ASSERT_EQ(established.size(), 1u);
    EXPECT_EQ(established[0].extra.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));
    // The same ACK again is skipped.
    support::clear_log();
    // Same branch and same SDP. The event still reaches the handler, which returns 0, so the
    // repeat shows only in the log and in the unchanged count.
    acknowledge("z9hG4bKack1", kAnswerSdp);
    EXPECT_TRUE(support::log_contains("Skip same ACK"));
    EXPECT_EQ(app_messages(PHONE_MSG_CALL_ESTABLISHED).size(), 1u);
}

TEST_F(AnswerTest, AckWithASendonlyOfferHoldsTheCall) {
    offer_call(peer_invite("", audio_offer()));
    answer(invite_->call_id);
    // Releases the held-back message first, so the call is fully established when the ACK arrives.
    sipua_call_post_pending_msg();
    // The offer was already answered in the 200, so SDP in this ACK is a change by the peer:
    // sendonly means that it no longer wants to receive, and the call becomes held.
    acknowledge("z9hG4bKack2", audio_offer("a=sendonly\r\n"));
    const auto held = app_messages(PHONE_MSG_CALL_REMOTE_HOLD);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].lparam, 1);
    EXPECT_EQ(held[0].extra.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));
    EXPECT_EQ(status(), SIPUA_CALL_HELD);
}

TEST_F(AnswerTest, AudioOnlyAnswerRejectsTheOfferedVideo) {
    offer_call(peer_invite("", audio_offer("m=video 40002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n")));
    mark();
    // The 1 asks for an answer with audio only.
    answer(invite_->call_id, 1);
    ASSERT_EQ(answers(200).size(), 1u);
    // Port 0 refuses the offered video, while its media line stays in the answer.
    EXPECT_TRUE(has(answers(200)[0], "m=video 0 ")) << answers(200)[0];
    // The choice must not stay on the call, where it would affect a later answer.
    EXPECT_EQ(sipua_call_get_ext(invite_->call_id)->answer_audio_only, 0);
}

TEST_F(AnswerTest, MissingTransactionEndsTheCall) {
    // An unknown call only yields null and a log line, as there is no call to end.
    EXPECT_EQ(sipua_call_send_answer_sdp(4242, "INVITE", 200), nullptr);
    EXPECT_TRUE(support::log_contains("cs200 call not found"));
    offer_call(peer_invite("", audio_offer()));
    // The call exists but has no UPDATE transaction to answer. Here the failure also finishes the
    // call and tells the application once.
    EXPECT_EQ(sipua_call_send_answer_sdp(invite_->call_id, "UPDATE", 200), nullptr);
    EXPECT_TRUE(support::log_contains("cs200OK: last call tr not found"));
    EXPECT_EQ(status(), SIPUA_CALL_FINISHED);
    EXPECT_EQ(app_messages(PHONE_MSG_CALL_FINISHED).size(), 1u);
}

}  // namespace
}  // namespace calltest
