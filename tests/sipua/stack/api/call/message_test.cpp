// Requests outside dialogs: OPTIONS keep-alives, PUBLISH with SIP-ETag and SIP-If-Match, REFER,
// and the answers to received MESSAGE and OPTIONS requests.
#include <string>
#include <vector>

#include "call_fixture.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"

namespace {

using calltest::CallTest;
using calltest::header;
using calltest::Message;
using calltest::peer_request;

// The builders for OPTIONS, PUBLISH and MESSAGE take the peer first and the phone second; the one
// for REFER takes them the other way round.
constexpr const char* kPeer = "<sip:bob@192.0.2.5>";
constexpr const char* kPhone = "<sip:alice@example.com>";

// Matches by address, not by id, so the answer is about this very transaction object in the
// context's own list.
bool stand_alone(const ecore_context_t* context, const core_transaction_t* tr) {
    for (core_list_node_t* node = context->transactions.first; node != nullptr; node = node->next)
        if (node->element == tr) return true;
    return false;
}

// The owner record of a transaction that belongs to no call or subscription.
bool owned_by_nothing(const core_transaction_t* tr) {
    // A missing owner record fails the check too, so a transaction that never got one does not
    // pass for one owned by nothing.
    const auto* owner = static_cast<const ecore_tr_owner_t*>(tr->owner);
    return owner != nullptr && owner->call == nullptr && owner->dialog == nullptr && owner->subscription == nullptr &&
           owner->notification == nullptr;
}

// Both rounds run before the driver does, so the two requests wait in the context's list and the
// single run() afterwards sends both.
TEST_F(CallTest, OptionsKeepAliveIsAFreshRequestEachTime) {
    std::vector<std::string> call_ids;
    for (int round = 0; round < 2; ++round) {
        core_message_t* options = nullptr;
        ASSERT_EQ(ecore_options_build_request(&options, kPeer, kPhone, ""), 0);
        EXPECT_EQ(header(options, "Expires"), "120");
        ASSERT_EQ(options->accept_list.count, 1);
        const auto* accept = core_list_get_as<core_accept_t>(&options->accept_list, 0);
        EXPECT_STREQ(accept->type, "application");
        EXPECT_STREQ(accept->subtype, "sdp");
        // CSeq is 1 in both rounds and the Call-IDs differ: a keep-alive does not count up from
        // the one before it.
        EXPECT_STREQ(options->cseq->number, "1");
        // The text is copied before the send, because the message belongs to the stack from then
        // on and the test neither reads nor frees it again.
        call_ids.push_back(options->call_id->number);
        ASSERT_EQ(ecore_options_send_request(options), 0);
        const auto* tr = core_list_get_as<core_transaction_t>(&driver_.context()->transactions, 0);
        ASSERT_NE(tr, nullptr);
        EXPECT_TRUE(owned_by_nothing(tr));
    }
    EXPECT_NE(call_ids[0], call_ids[1]);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("OPTIONS"), 2);
    core_message_t* options = nullptr;
    EXPECT_EQ(ecore_options_build_request(&options, "", kPhone, nullptr), -2);
    EXPECT_EQ(ecore_options_build_request(&options, kPeer, "", nullptr), -2);
}

TEST_F(CallTest, PublishBuildsItsExpiresEventAndBody) {
    // A null and an empty expiry both fall back to 3600, while "60" is passed through unchanged.
    const struct {
        const char* expires;
        const char* shown;
    } cases[] = {{nullptr, "3600"}, {"", "3600"}, {"60", "60"}};
    for (const auto& c : cases) {
        core_message_t* publish = nullptr;
        ASSERT_EQ(ecore_build_publish(&publish, kPeer, kPhone, nullptr, "presence", c.expires, "application/pidf+xml",
                                      "<presence/>"),
                  0);
        // This message is never sent, so the test still owns it; the holder frees it at the end of
        // each round, also when an ASSERT leaves early.
        Message kept(publish);
        EXPECT_EQ(header(publish, "Expires"), c.shown);
        EXPECT_EQ(header(publish, "Event"), "presence");
        ASSERT_EQ(publish->body_list.count, 1);
        EXPECT_STREQ(core_list_get_as<core_body_t>(&publish->body_list, 0)->body, "<presence/>");
        EXPECT_STREQ(publish->content_type->subtype, "pidf+xml");
    }
    core_message_t* publish = nullptr;
    // Content type and body go together: either one alone gives -2, as does an empty event. The
    // pointer stays null on each refusal, so there is nothing to free.
    EXPECT_EQ(ecore_build_publish(&publish, kPeer, kPhone, nullptr, "presence", nullptr, "text/plain", nullptr), -2);
    EXPECT_EQ(ecore_build_publish(&publish, kPeer, kPhone, nullptr, "presence", nullptr, nullptr, "body"), -2);
    EXPECT_EQ(ecore_build_publish(&publish, kPeer, kPhone, nullptr, "", nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(publish, nullptr);
}

// The first PUBLISH creates the publication record and its 200 fills in the entity tag; the second
// must find that record to carry the tag.
TEST_F(CallTest, SecondPublishCarriesTheEntityTagAndTheNextCseq) {
    core_message_t* publish = nullptr;
    ASSERT_EQ(ecore_build_publish(&publish, kPeer, kPhone, nullptr, "presence", "600", nullptr, nullptr), 0);
    ASSERT_EQ(ecore_publish_send_request(publish, "sip:alice@example.com"), 0);
    ecore_pub_t* publication = driver_.context()->publications;
    ASSERT_NE(publication, nullptr);
    EXPECT_EQ(publication->period, 600);
    // This pointer is used again after the second send. That works because the replaced
    // transaction moves to the context's list instead of being freed, which the stand_alone check
    // below confirms.
    core_transaction_t* first = publication->last_transaction;
    ASSERT_NE(first, nullptr);
    driver_.run();
    answer(first, 200, "pub1", "SIP-ETag: etag-7\r\nExpires: 600\r\n");
    EXPECT_STREQ(publication->entity_tag, "etag-7");

    ASSERT_EQ(ecore_build_publish(&publish, kPeer, kPhone, nullptr, "presence", "300", nullptr, nullptr), 0);
    // The spelling differs only in case, so the lookup has to ignore case; otherwise a second
    // record without the tag would be made.
    ASSERT_EQ(ecore_publish_send_request(publish, "SIP:Alice@Example.com"), 0);  // the same address
    EXPECT_EQ(driver_.context()->publications, publication);
    EXPECT_EQ(publication->next, nullptr);
    EXPECT_EQ(publication->period, 300);
    ASSERT_NE(publication->last_transaction, first);
    EXPECT_TRUE(stand_alone(driver_.context(), first));
    driver_.run();
    const Message second = last_sent("PUBLISH");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(header(second.get(), "SIP-If-Match"), "etag-7");
    // The first request's CSeq is read from its retired transaction, the second's from the text
    // sent: if the first was 1, the second must be 2.
    EXPECT_EQ(core_util_atoi(second->cseq->number), core_util_atoi(first->cseq->number) + 1);
}

TEST_F(CallTest, PublishWithoutExpiresIsRefused) {
    core_message_t* publish = nullptr;
    // The general builder adds no Expires header, even for PUBLISH, which is what makes the send
    // fail with -5.
    ASSERT_EQ(ecore_message_build_request(&publish, "PUBLISH", kPeer, kPhone, nullptr), 0);
    support::clear_log();
    EXPECT_EQ(ecore_publish_send_request(publish, "sip:alice@example.com"), -5);  // freed
    EXPECT_TRUE(support::log_contains("missing expires header in PUBLISH!"));
    EXPECT_EQ(driver_.context()->publications, nullptr);
    // A complete PUBLISH this time, so that the empty address alone is the reason for -2.
    ASSERT_EQ(ecore_build_publish(&publish, kPeer, kPhone, nullptr, "presence", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ecore_publish_send_request(publish, ""), -2);
    EXPECT_EQ(ecore_publish_send_request(nullptr, "sip:alice@example.com"), -2);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("PUBLISH"), 0);
}

TEST_F(CallTest, MessageAndReferOutsideDialogs) {
    core_message_t* message = nullptr;
    EXPECT_EQ(ecore_message_build_request(&message, "", kPeer, kPhone, nullptr), -2);
    ASSERT_EQ(ecore_message_build_request(&message, "MESSAGE", kPeer, kPhone, ""), 0);
    ASSERT_EQ(ecore_message_send_request(message), 0);
    core_message_t* refer = nullptr;
    EXPECT_EQ(ecore_refer_build_request(&refer, "", kPhone, kPeer, nullptr), -2);
    ASSERT_EQ(ecore_refer_build_request(&refer, "<sip:carol@example.com>", kPhone, kPeer, nullptr), 0);
    EXPECT_EQ(header(refer, "Refer-To"), "<sip:carol@example.com>");
    ASSERT_EQ(ecore_refer_send_request(refer), 0);
    EXPECT_EQ(ecore_refer_send_request(nullptr), -2);
    // Counted before the run: each accepted send has already put one transaction into the
    // context's list, and the refused null REFER has added none.
    EXPECT_EQ(driver_.context()->transactions.count, 2);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("MESSAGE"), 1);
    EXPECT_EQ(driver_.sent_count("REFER"), 1);
}

// The id of the stand-alone transaction of a MESSAGE or OPTIONS the peer sent.
int received(support::StackDriver& driver, const char* method) {
    EXPECT_EQ(driver.receive(peer_request(method, std::string(method) + "-1@192.0.2.5", 1)), 0);
    for (ecore_event_t* event : driver.take_events())
        if (event->type == ECORE_MESSAGE_NEW) return event->transaction_id;
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // -1 returned; the callers' check for an id above 0 then ends the test.
    ADD_FAILURE() << "no " << method;
    return -1;
}

TEST_F(CallTest, AnswersToAReceivedMessage) {
    const int tid = received(driver_, "MESSAGE");
    ASSERT_GT(tid, 0);
    core_message_t* answer = nullptr;
    // The builder takes 200 and 202 but gives -1 for 300 and -2 for 199. Sending without a message
    // likewise gives -1 for 300 and -2 for 180, yet accepts 301 below.
    EXPECT_EQ(ecore_message_build_answer(tid, 300, &answer), -1);
    EXPECT_EQ(ecore_message_build_answer(tid, 199, &answer), -2);
    EXPECT_EQ(ecore_message_send_answer(tid, 300, nullptr), -1);
    EXPECT_EQ(ecore_message_send_answer(tid, 180, nullptr), -2);
    ASSERT_EQ(ecore_message_build_answer(tid, 202, &answer), 0);
    EXPECT_EQ(ecore_message_send_answer(0, 202, answer), -2);  // freed as every refused answer

    // The refusals above have left the transaction unanswered, so this send still succeeds. With
    // no message given, the stack makes the 301 itself.
    ASSERT_EQ(ecore_message_send_answer(tid, 301, nullptr), 0);
    driver_.run();
    const Message sent = last_sent("", 301);
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent->cseq->method, "MESSAGE");

    support::clear_log();
    // Building still works after the final answer has gone out; only the send notices and gives
    // -3.
    ASSERT_EQ(ecore_message_build_answer(tid, 200, &answer), 0);
    EXPECT_EQ(ecore_message_send_answer(tid, 200, answer), -3);  // freed
    EXPECT_TRUE(support::log_contains("transaction already answered"));

    const struct {
        int (*send)(int, int, core_message_t*);
        const char* log;
    } unknown[] = {
        {ecore_message_send_answer, "No MESSAGE transaction found"},
        {ecore_options_send_answer, "No OPTIONS transaction found"},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.log);
        support::clear_log();
        // Each call needs a new answer, since the refused send frees the one it was given.
        EXPECT_EQ(c.send(999999, 200, calltest::stray_answer()), -6);  // freed
        EXPECT_TRUE(support::log_contains(c.log));
    }
    EXPECT_EQ(ecore_message_build_answer(999999, 200, &answer), -6);
}

TEST_F(CallTest, AnswerToAReceivedOptions) {
    const int tid = received(driver_, "OPTIONS");
    ASSERT_GT(tid, 0);
    core_message_t* answer = nullptr;
    ASSERT_EQ(ecore_options_build_answer(tid, 200, &answer), 0);
    ASSERT_EQ(ecore_options_send_answer(tid, 200, answer), 0);
    driver_.run();
    // The status picks the response, and the temporary holder frees the parsed message once the
    // check is done.
    EXPECT_NE(last_sent("", 200), nullptr);
}

}  // namespace
