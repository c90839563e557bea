// Requests inside calls: the failures and answers of this phone's BYE, UPDATE and PRACK, and the
// presentation of a call whose preconditions the peer's UPDATE has met.
#include <gtest/gtest.h>

#include <string>

#include "outgoing_fixture.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_events.h"
#include "support/ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/message/sipua_message.h"

namespace calltest {
namespace {

// Drives the handlers for messages inside a call, and the presentation of an incoming call, with
// SIP texts, then looks at what was sent and which messages reached the application.
// MessageCallTest establishes an outgoing call and passes a finished request and answer pair
// straight to a handler. PresentationTest goes through the stack: an INVITE with unmet
// preconditions is answered with 183, and an UPDATE in the same dialog then releases the call.
// Both dispatch pending messages before a test checks the outcome.
constexpr int kCall = 811;
const std::string kBob = "sip:bob@192.0.2.5";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The branch is made from cseq, so answer_text with the same number yields a matching Via. extra
// must consist of whole header lines ending in CRLF, because Content-Length follows it directly.
std::string request_text(const std::string& method, int cseq, const std::string& extra = "") {
    return method + " sip:bob@192.0.2.5 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK-m" +
           std::to_string(cseq) + "\r\nFrom: <sip:alice@192.0.2.10>;tag=a1\r\nTo: <sip:bob@192.0.2.5>;tag=b1\r\n" +
           "Call-ID: in-call@192.0.2.10\r\nCSeq: " + std::to_string(cseq) + " " + method +
           "\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// Via, From, To, Call-ID and CSeq repeat those of request_text, as a SIP answer must, so a change
// to one of the two belongs in the other as well.
std::string answer_text(const std::string& method, int cseq, int status, const std::string& extra = "") {
    return "SIP/2.0 " + std::to_string(status) + " Whatever\r\nVia: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK-m" +
           std::to_string(cseq) + "\r\nFrom: <sip:alice@192.0.2.10>;tag=a1\r\nTo: <sip:bob@192.0.2.5>;tag=b1\r\n" +
           "Call-ID: in-call@192.0.2.10\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra +
           "Content-Length: 0\r\n\r\n";
}

class MessageCallTest : public OutgoingTest {
protected:
    // The events passed to handle name kCall, so that call has to exist and be established first.
    void establish() {
        ASSERT_EQ(dial(kCall, kBob), 0);
        peer_answer(kCall, 200, answer_sdp());
        ASSERT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);
    }
    // A stack event of the call with the request and its answer, run by its handler and freed.
    void handle(int (*handler)(ecore_event_t*), int type, const std::string& request, const std::string& answer) {
        ecore_event_t* event = nullptr;
        ASSERT_EQ(ecore_event_init(&event, type), 0);
        event->call_id = kCall;
        event->request = support::parse_sip(request);
        event->response = support::parse_sip(answer);
        // The mark is set just before the handler, so since_mark returns what this one event
        // caused and nothing from dialling or an earlier handle.
        mark_app();
        handler(event);
        // The event is gone before the driver runs and messages are dispatched, so later work
        // cannot lean on its request or answer.
        ecore_event_free(event);
        driver_.run();
        dispatch();
    }
};

TEST_F(MessageCallTest, ChallengedByeIsResentOnce) {
    establish();
    // The realm equals the one in the challenge, which lets the handler find these credentials for
    // the Authorization header.
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", "", "example.com"), 0);
    const std::string challenge = "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n1\"\r\n";
    handle(sipua_msg_on_call_message_failure, ECORE_CALL_MESSAGE_REQUESTFAILURE, request_text("BYE", 5),
           answer_text("BYE", 5, 401, challenge));
    std::vector<std::string> byes = driver_.sent_texts("BYE");
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_TRUE(has(byes[0], "\r\nAuthorization: Digest ")) << byes[0];
    // The resent BYE is a new request in the dialog, so its number goes from 5 to 6.
    EXPECT_TRUE(has(byes[0], "\r\nCSeq: 6 BYE\r\n")) << byes[0];
    // The resent BYE challenged again for the same realm: no further resend.
    std::string resent = byes[0];
    handle(sipua_msg_on_call_message_failure, ECORE_CALL_MESSAGE_REQUESTFAILURE, resent,
           answer_text("BYE", 6, 401, challenge));
    // The count covers both events, so 1 means that the second challenge sent nothing.
    EXPECT_EQ(driver_.sent_count("BYE"), 1);
    EXPECT_TRUE(support::log_contains("recv call fail msg 401 for BYE"));
}

// The line asks for 600 seconds and the peer demands at least 1800. The 422 stores 1800 as the
// call's minimum, and the refresh goes out as an INVITE, not as another UPDATE, with
// Session-Expires raised to 1800.
TEST_F(MessageCallTest, UpdateRefusedAsTooBriefRefreshesWithMinSe) {
    line().session_timer = 1;
    line().session_expires = 600;
    establish();
    // Dialling has already sent an INVITE, so the refresh is counted from here.
    const int before = driver_.sent_count("INVITE");
    handle(sipua_msg_on_call_message_failure, ECORE_CALL_MESSAGE_REQUESTFAILURE, request_text("UPDATE", 3),
           answer_text("UPDATE", 3, 422, "Min-SE: 1800\r\n"));
    EXPECT_EQ(sipua_call_get_ext(kCall)->session_min_se, 1800);
    ASSERT_EQ(driver_.sent_count("INVITE"), before + 1);
    EXPECT_TRUE(has(driver_.sent_texts("INVITE").back(), "\r\nSession-Expires: 1800")) << driver_.sent_texts("INVITE").back();
}

TEST_F(MessageCallTest, PrackAnswerWithInactiveEarlyMediaPlaysOwnRingback) {
    establish();
    handle(sipua_msg_on_call_message_answered, ECORE_CALL_MESSAGE_ANSWERED, request_text("PRACK", 2),
           answer_text("PRACK", 2, 200, "P-Early-Media: inactive\r\n"));
    const std::vector<support::QueueMessage> ringback = since_mark(PHONE_MSG_CALL_RINGBACK);
    ASSERT_EQ(ringback.size(), 1u);
    EXPECT_EQ(ringback[0].wparam, kCall);
    EXPECT_EQ(ringback[0].lparam, 0);
    // This answer has no P-Early-Media header, so no ringback is asked for. The message from the
    // first answer lies before the new mark.
    handle(sipua_msg_on_call_message_answered, ECORE_CALL_MESSAGE_ANSWERED, request_text("PRACK", 3),
           answer_text("PRACK", 3, 200));
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_RINGBACK).empty());
}

// An incoming call held back by its preconditions, then the peer's UPDATE that meets them.
class PresentationTest : public OutgoingTest {
protected:
    // Both directions are mandatory while the current state is none, so the preconditions are
    // unmet and the call waits.
    std::string qos_offer() {
        return audio_offer("a=curr:qos local none\r\na=curr:qos remote none\r\n"
                           "a=des:qos mandatory local sendrecv\r\na=des:qos mandatory remote sendrecv\r\n");
    }
    // Answers since the mark after the UPDATE was answered.
    void present(const std::string& call_id) {
        line().precondition = 1;
        mark();
        offer_call(peer_invite("Require: precondition\r\nSupported: 100rel\r\n", qos_offer(), call_id));
        const std::vector<std::string> progress = answers(183);
        ASSERT_EQ(progress.size(), 1u);
        const size_t to = progress[0].find("\r\nTo: ");
        // Takes the To header without its line breaks: to + 2 skips the leading CRLF and the
        // length ends at the next one. It carries the tag this phone added in the 183, which the
        // UPDATE needs to belong to the same dialog.
        const std::string to_line = progress[0].substr(to + 2, progress[0].find("\r\n", to + 2) - to - 2);
        const std::string update =
            std::string("UPDATE sip:alice@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK-up") +
            call_id.substr(0, call_id.find('@')) + "\r\nFrom: \"Bob\" <sip:bob@192.0.2.5>;tag=p1\r\n" + to_line +
            "\r\nCall-ID: " + call_id + "\r\nCSeq: 2 UPDATE\r\nContact: <sip:bob@192.0.2.5>\r\nMax-Forwards: 70\r\n" +
            "Content-Length: 0\r\n\r\n";
        const std::string sdp = audio_offer("a=curr:qos local sendrecv\r\na=curr:qos remote sendrecv\r\n"
                                            "a=des:qos mandatory local sendrecv\r\na=des:qos mandatory remote sendrecv\r\n");
        // A new mark leaves the 183 out of answers(), which then holds what followed the UPDATE.
        mark();
        ASSERT_EQ(driver_.receive(with_sdp(update, sdp)), 0);
        dispatch();
    }
};

// The application's reply decides how the INVITE is answered once the preconditions are met. 182
// and 486 are sent as they are, 302 sends nothing, and both -1 and 1 lead to 180.
TEST_F(PresentationTest, ReplyToTheIncomingCallSelectsTheAnswer) {
    const struct {
        LRESULT reply;
        int status;  // 0: nothing sent
    } cases[] = {{182, 182}, {486, 486}, {302, 0}, {-1, 180}, {1, 180}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The reply must be in place before present, which dispatches the message that asks for
        // it.
        reply(c.reply);
        // This count is a running total over the rows, so the check below is for one more than
        // before.
        const size_t incomes = app_messages(PHONE_MSG_CALL_INCOME).size();
        // A fresh Call-ID makes each row a new call instead of a request within the previous one.
        present("pre-" + std::to_string(++n) + "@192.0.2.5");
        EXPECT_EQ(answers(200).size(), 1u);
        EXPECT_EQ(app_messages(PHONE_MSG_CALL_INCOME).size(), incomes + 1);
        std::vector<std::string> provisional_or_final;
        // The 200 to the UPDATE has CSeq 2 and is checked separately, so it is filtered out here.
        for (const std::string& answer : answers())
            if (answer.find("CSeq: 1 INVITE") != std::string::npos) provisional_or_final.push_back(answer);
        if (c.status == 0) {
            EXPECT_TRUE(provisional_or_final.empty());
            continue;
        }
        ASSERT_EQ(provisional_or_final.size(), 1u);
        // "SIP/2.0 " takes eight characters, so the three digits of the status start at index 8.
        EXPECT_EQ(provisional_or_final[0].substr(8, 3), std::to_string(c.status));
        if (c.status == 180) {
            EXPECT_TRUE(has(provisional_or_final[0], "\r\nAllow-Events: talk,hold,conference,refer,check-sync\r\n"))
                << provisional_or_final[0];
            EXPECT_TRUE(has(provisional_or_final[0], "100rel")) << provisional_or_final[0];
        }
    }
}

}  // namespace
}  // namespace calltest
