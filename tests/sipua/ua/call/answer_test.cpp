// Bare answers, the media refusal and the last request of a call, on a stack driven from the test
// thread: the peer's INVITE enters through the stack's incoming path and the answers are read
// from what the transport was asked to send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msg/message.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/phone_root.h"
#include "support/sipua_fakes.h"
#include "support/stack_driver.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/sub/sipua_bla_api.h"

namespace {

// The To line carries no tag, so the stack takes this request as the start of a new call rather
// than as part of an existing dialog. There is no SDP body either, hence the Content-Length of 0.
std::string peer_invite() {
    return std::string("INVITE sip:alice@") + support::kDriverLocalHost + " SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP " + support::kDriverPeerHost + ":5060;branch=z9hG4bKanswer1\r\n" +
           "From: <sip:bob@example.com>;tag=p1\r\n" + "To: <sip:alice@example.com>\r\n" +
           "Call-ID: answer-1@192.0.2.5\r\n" + "CSeq: 1 INVITE\r\n" + "Contact: <sip:bob@" +
           support::kDriverPeerHost + ">\r\n" + "Max-Forwards: 70\r\n" + "Content-Length: 0\r\n\r\n";
}

// Each test starts with one call that has come in and is still unanswered. The tests name it by
// the ids in the event: transaction_id for answers, call_id for lookups.
class CallAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(driver_.receive(peer_invite()), 0);
        for (ecore_event_t* event : driver_.take_events())
            if (event->type == ECORE_CALL_INVITE) invite_ = event;
        ASSERT_NE(invite_, nullptr);
        // Clears what the arriving INVITE logged, so the log checks of a test see only its own
        // lines.
        support::clear_log();
    }
    void TearDown() override {}

    // Members are built in this order and destroyed in reverse, so the root exists before the
    // driver and outlives it.
    support::PhoneRoot root_;
    support::StackDriver driver_;
    ecore_event_t* invite_ = nullptr;  // the driver's
};

TEST_F(CallAnswerTest, MediaRefusalAnswers488WithItsWarning) {
    EXPECT_EQ(sipua_call_reject_media(invite_), 0);
    driver_.run();
    const std::vector<std::string> answers = driver_.sent_texts("", 488);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("Warning: 304 info \"No supported media type found\"\r\n"), std::string::npos)
        << answers[0];

    // A copy with only the transaction id changed, so that the unknown id alone causes the
    // failure. The -6 appears in the log, while the caller gets 3, the same result as for a null
    // event.
    ecore_event_t unknown = *invite_;
    unknown.transaction_id = 9999;
    EXPECT_EQ(sipua_call_reject_media(&unknown), 3);
    EXPECT_TRUE(support::log_contains("Fail to build answer (-6)"));
    EXPECT_EQ(sipua_call_reject_media(nullptr), 3);
}

TEST_F(CallAnswerTest, BareAnswersAndTheLastRequest) {
    EXPECT_EQ(sipua_call_answer_request(invite_->transaction_id, 180), 0);
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("", 180).size(), 1u);
    EXPECT_EQ(sipua_call_answer_request(9999, 200), 3);
    EXPECT_TRUE(support::log_contains("Build answer fail(-6)"));

    // The lookup needs both the call and the method to match: INFO on this call and INVITE on call
    // 4242 both give null.
    const core_message_t* invite = sipua_call_get_last_request(invite_->call_id, "INVITE");
    ASSERT_NE(invite, nullptr);
    EXPECT_STREQ(invite->method, "INVITE");
    EXPECT_EQ(sipua_call_get_last_request(invite_->call_id, "INFO"), nullptr);
    EXPECT_EQ(sipua_call_get_last_request(4242, "INVITE"), nullptr);
    EXPECT_TRUE(support::log_contains("cglr call not found"));
}

TEST_F(CallAnswerTest, EstablishedCallOnABridgedLineSeizesIt) {
    // The 180 goes out first because the test needs a call that already has a dialog, which is
    // asserted below.
    ASSERT_EQ(sipua_call_answer_request(invite_->transaction_id, 180), 0);
    driver_.run();
    ecore_call_t* call = nullptr;
    ASSERT_EQ(ecore_call_find(invite_->call_id, &call), 0);
    ASSERT_NE(call->dialogs, nullptr);
    LineContext* line = driver_.context()->line_context;
    // The line is set up as a bridged line with its number before the report, since the report is
    // what moves bla_state to the seized state.
    line->share_line = 2;
    std::strcpy(line->bla_number, "4001");
    sipua_call_report_established(invite_->call_id, 0);
    EXPECT_EQ(line->bla_state, SIPUA_BLA_SEIZE_CALL_UP);
    EXPECT_EQ(sipua_call_get_status(invite_->call_id), SIPUA_CALL_ESTABLISHED);
}

}  // namespace
