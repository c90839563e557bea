// The peer's PRACK to this phone's reliable provisional answer: offer/answer rules and answers.
#include <gtest/gtest.h>

#include <string>

#include "incoming_fixture.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "stack/context/ecore_events.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_prack_api.h"

namespace calltest {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Serves as the answer in one test and as a new offer in the other. Its c= address is what the
// call's media must show as the remote audio address.
const std::string kPeerSdp =
    "v=0\r\no=peer 1 2 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
    "m=audio 40000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n";

class PrackTest : public IncomingTest {
protected:
    // The PRACK of the peer to the reliable 1xx text, with a body of that type when given; runs
    // the PRACK handler on its event and gives its result.
    int prack(const std::string& provisional, const std::string& call_id, const std::string& body = "",
              const std::string& type = "application/sdp") {
        // The counter keeps successive PRACKs apart: the first has branch suffix pr1 and CSeq 2,
        // the second pr2 and CSeq 3, so a later one is not taken for a retransmission.
        const std::string number = std::to_string(++pracks_);
        // The To line is copied from the provisional answer because it holds the phone's tag,
        // which ties the PRACK to the dialog. The text must contain a To header; the 2 skips the
        // line end found before it.
        const size_t to = provisional.find("\r\nTo:");
        const std::string to_line = provisional.substr(to + 2, provisional.find("\r\n", to + 2) - to - 2);
        // RAck names the RSeq of the acknowledged answer, then the CSeq number and method of the
        // INVITE. The type argument counts only when there is a body.
        const std::string text =
            std::string("PRACK sip:alice@") + support::kDriverLocalHost + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
            support::kDriverPeerHost + ":5060;branch=z9hG4bK-pr" + number + "\r\n" +
            "From: \"Bob\" <sip:bob@192.0.2.5>;tag=p1\r\n" + to_line + "\r\nCall-ID: " + call_id +
            "\r\nCSeq: " + std::to_string(pracks_ + 1) + " PRACK\r\nRAck: 49 1 INVITE\r\nMax-Forwards: 70\r\n" +
            (body.empty() ? "Content-Length: 0\r\n\r\n"
                          : "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body);
        // Limits answers() to the responses to this PRACK, so a caller must copy the 180 it needs
        // before coming here.
        mark();
        EXPECT_EQ(driver_.receive(text), 0);
        // A value the tests never expect from the handler, so a PRACK that raised no event cannot
        // pass for one handled with 0.
        int rc = -100;
        for (ecore_event_t* event : driver_.take_events())
            if (event->request != nullptr && event->request->method != nullptr &&
                std::string(event->request->method) == "PRACK")
                rc = sipua_prack_on_prack(event);
        // Runs the stack after the handler, so that its response is out before the caller looks at
        // answers().
        driver_.run();
        return rc;
    }
    int pracks_ = 0;
};

// The INVITE has no SDP, so the phone's reliable 180 carries the offer and the PRACK must bring
// the answer. A missing or unreadable answer gets 400.
TEST_F(PrackTest, AnswerToThePhonesOfferIn180) {
    const struct {
        std::string body, type;
        int status;
        const char* log;
    } cases[] = {
        {kPeerSdp, "application/sdp", 200, ""},
        {"", "", 400, "1xx provides an offer, but prack didn't answer, term it"},
        {"no sdp at all", "application/sdp", 400, "sdp err!"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Its own Call-ID makes each case a new call: late-1, late-2, late-3.
        const std::string call_text = "late-" + std::to_string(++n) + "@192.0.2.5";
        mark();
        offer_call(peer_invite("Require: 100rel\r\n", "", call_text));
        ASSERT_EQ(answers(180).size(), 1u);
        const std::string ringing = answers(180)[0];
        // Keeps an error line of an earlier case from satisfying this one.
        support::clear_log();
        prack(ringing, call_text, c.body, c.type);
        EXPECT_EQ(answers(c.status).size(), 1u);
        if (c.log[0] != '\0') {
            EXPECT_TRUE(support::log_contains(c.log));
        }
        const int call_id = invite_->call_id;
        if (c.status == 200) {
            // The PRACK request itself is saved as the answer, since the phone made the offer.
            ASSERT_NE(sipua_call_get_answer(call_id), nullptr);
            EXPECT_EQ(std::string(sipua_call_get_answer(call_id)->method), "PRACK");
            EXPECT_EQ(std::string(sipua_call_get_ext(call_id)->media.szAudioRemoteIP), "192.0.2.5");
        }
    }
}

// Sends the same PRACK with SDP twice, to show that its acceptance depends on the call's saved
// answer and not on the message.
TEST_F(PrackTest, OfferAfterTheReliableAnswerAndPracksWithoutOffer) {
    const std::string call_text = "early@192.0.2.5";
    offer_call(peer_invite("Require: 100rel\r\n", audio_offer(), call_text));
    ASSERT_EQ(answers(180).size(), 1u);
    const std::string ringing = answers(180)[0];
    // The INVITE's offer was answered by nobody yet: a PRACK with SDP is no valid exchange.
    prack(ringing, call_text, kPeerSdp);
    EXPECT_EQ(answers(400).size(), 1u);
    EXPECT_TRUE(support::log_contains("not a valid prack with sdp msg!"));
    // Without SDP it is simply accepted.
    prack(ringing, call_text);
    EXPECT_EQ(answers(200).size(), 1u);
    // After this phone answered the offer in a reliable 183, a PRACK with SDP is a new offer.
    const int call_id = invite_->call_id;
    // The 183 is never sent: it is parsed from text and stored as the call's answer, which puts
    // the record into the state after a reliable answer. Its status and Require: 100rel mark it as
    // one.
    core_message_t* progress = support::parse_sip(
        "SIP/2.0 183 Session Progress\r\nVia: SIP/2.0/UDP 192.0.2.5;branch=z9hG4bK1\r\nFrom: <sip:bob@192.0.2.5>;tag=p1\r\n"
        "To: <sip:alice@192.0.2.10>;tag=a\r\nCall-ID: " + call_text + "\r\nCSeq: 1 INVITE\r\nRequire: 100rel\r\n"
        "Content-Length: 0\r\n\r\n");
    ASSERT_NE(progress, nullptr);
    ASSERT_EQ(sipua_call_save_answer(call_id, progress), 0);
    // The record keeps a copy of its own, so the parsed message still belongs to the test.
    core_message_free(progress);
    EXPECT_EQ(prack(ringing, call_text, kPeerSdp), 0);
    // The 200 to a PRACK that offers must carry the phone's SDP answer.
    const auto oks = answers(200);
    ASSERT_EQ(oks.size(), 1u);
    EXPECT_TRUE(has(oks[0], "\r\nm=audio ")) << oks[0];
    // The new exchange replaces the old in both places: the PRACK takes over from the INVITE as
    // offer, and the 200 from the 183 as answer.
    EXPECT_EQ(std::string(sipua_call_get_offer(call_id)->method), "PRACK");
    EXPECT_EQ(sipua_call_get_answer(call_id)->status_code, 200);
    // Without request.
    EXPECT_EQ(sipua_prack_on_prack(nullptr), -1);
    EXPECT_TRUE(support::log_contains("cph param err"));
}

}  // namespace
}  // namespace calltest
