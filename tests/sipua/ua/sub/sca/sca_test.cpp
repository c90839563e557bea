// Shared call appearance: call-info NOTIFY into shared keys, appearance URIs and Call-Info texts,
// index bounds, line seizure and its release, failures, re-subscription and the Call-Info copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blf_fixture.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "support/stack_driver.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sca_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace blf_test {
namespace {

// Hands parsed NOTIFYs and application messages directly to the shared-line handlers, with a stack
// driver standing in for the network. Results are read from the key states, the messages posted to
// the phone, the SUBSCRIBE texts the driver sent and the log. A typical test sets up keys, calls
// fresh_phone so that earlier posts do not count, runs a handler and compares. Anything that sends
// needs driver_.run() before the sent texts are counted, and a subscription needs server_answers
// before it has a dialog. Appearance indexes start at 1 and key positions at 0.
constexpr unsigned kShared = SIPUA_SCA_KEY_TYPE;

// Yields one complete header line with its line end, so several calls can be joined with +. The
// parameters are given without the leading semicolon.
std::string call_info(const std::string& params) { return "Call-Info: <sip:192.0.2.5>;" + params + "\r\n"; }

class ScaTest : public BlfTest {
protected:
    // ShareLine 1 is the mode most of these tests need; those for the bridged line (2) and the
    // unshared line (0) change it in their body.
    ScaTest() { line_->share_line = 1; }

    // A call-info NOTIFY inside the subscription with these Call-Info lines.
    static ecore_event_t* call_info_notify(const std::string& lines, const std::string& state = "active") {
        // The lines go in as they are, so each has to end in CRLF. The check on the request
        // catches a text that did not parse; it is an EXPECT because a function that returns a
        // value cannot use ASSERT.
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_NOTIFY,
                                 notify_text("call-info", "Subscription-State: " + state + "\r\n" + lines));
        EXPECT_NE(e->request, nullptr);
        return e;
    }
    // The event type is a parameter because the handler treats the same text differently inside a
    // subscription (ECORE_SUBSCRIPTION_NOTIFY) and out of dialog (ECORE_MESSAGE_NEW).
    static ecore_event_t* seize_notify(const std::string& lines, const std::string& state, int type) {
        ecore_event_t* e =
            event(type, notify_text("line-seize", "Subscription-State: " + state + "\r\n" + lines));
        EXPECT_NE(e->request, nullptr);
        return e;
    }
    // The phone application's seize (1) or release (0) of the appearance text.
    void seize_msg(LPARAM lparam, const std::string& text) {
        ORV_MsgQueueHelper::msgObject msg(SIP_MSG_BLA_SEIZE_LINE, 0, lparam, text.c_str(), text.size() + 1, nullptr);
        EXPECT_EQ(sipua_sca_on_seize_msg(msg), 0);
        // Lets the driver send what the handler started, so a caller can count or read the
        // SUBSCRIBE right after this returns.
        driver_.run();
    }
    // The line-seize subscription, and its answer from the server run through the list's handlers.
    static ecore_subscribe_t* seize_subscription() {
        // A null start means the search begins at the head of the list, so this finds the first
        // line-seize subscription. With several in the list that need not be the newest.
        return sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_LINE_SEIZE, nullptr);
    }
    void server_answers(ecore_subscribe_t* s, int status, const std::string& extra) {
        // The answer is built from the subscription's own outgoing request so that the stack can
        // match the two. "srv" becomes the To tag, which later requests in the dialog have to
        // carry.
        ASSERT_EQ(driver_.receive(support::StackDriver::response_text(s->outgoing_subscribe, status, "srv", extra)), 0);
        // Just the answered and request-failure events are passed on, as these tests use no other
        // answers. The run afterwards sends what the handlers decided on, such as a postponed
        // release or the repeat after a 423.
        for (ecore_event_t* e : driver_.take_events()) {
            if (e->type == ECORE_SUBSCRIPTION_ANSWERED) sipua_sub_on_answered(e);
            if (e->type == ECORE_SUBSCRIPTION_REQUESTFAILURE) sipua_sub_on_failure(e);
        }
        driver_.run();
    }
    unsigned key_count() const { return sipua_phone_context_get()->key_table->count; }
    // Seize results posted to the phone: lParam and text.
    std::vector<std::pair<LPARAM, std::string>> seize_results() {
        std::vector<std::pair<LPARAM, std::string>> found;
        // Going through c_str() cuts the text at its first zero byte, so a terminator posted with
        // it does not disturb the comparison.
        for (const support::QueueMessage& m : posted(PHONE_MSG_BLA_SEIZE_LINE))
            found.emplace_back(m.lparam, m.extra.c_str());
        return found;
    }
};

TEST_F(ScaTest, CallInfoNotifySetsTheAccountsSharedKeys) {
    // Positions 0 to 4 are shared keys of this account. Position 5 belongs to account 2 and
    // position 6 has another type; they are there to show that neither is touched.
    keys({{0, kShared, ""}, {1, kShared, ""}, {2, kShared, ""}, {3, kShared, ""}, {4, kShared, ""},
          {5, kShared, "", 2}, {6, 16, "bob"}});
    const std::string lines = call_info("appearance-index=1;appearance-state=idle") +
                              call_info("appearance-index=2;appearance-state=active") +
                              call_info("appearance-index=3;appearance-state=held") +
                              call_info("appearance-index=*;appearance-state=seized") +
                              call_info("appearance-index=4");  // keeps the state before it
    handle(sipua_sca_on_notify, call_info_notify(lines));
    // Traced by position: index 1 idle gives 4, index 2 active 8, index 3 held 9. Index 4 names no
    // state and takes the 9 of the third header, not the 5 of the "*" header, which sets no key.
    // Position 4 is named by no header and is idle, 4. The last two keep 3.
    const std::vector<int> expected = {4, 8, 9, 9, 4, 3, 3};
    for (int p = 0; p < 7; ++p) EXPECT_EQ(status(p), expected[p]) << p;
    const auto tables = posted(PHONE_MSG_BLF_STATUS_UPDATE);
    ASSERT_EQ(tables.size(), 5u);  // one after each header
    // The posted table holds one state per byte, in key order, as it stood after the first of the
    // five headers.
    EXPECT_EQ(tables.front().extra[0], 4);
    EXPECT_EQ(tables.front().extra[1], 4);  // idle until its own header came
    EXPECT_EQ(tables.back().extra[3], 9);
    fresh_phone();
    handle(sipua_sca_on_notify, call_info_notify(lines));
    const auto texts = posted(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].wparam, 1u);
    // The headers arrive joined by commas in a single message. The added zero is needed because
    // the posted text includes its terminator, and a std::string comparison counts it.
    EXPECT_EQ(texts[0].extra,
              std::string("<sip:192.0.2.5>;appearance-index=1;appearance-state=idle,"
                          "<sip:192.0.2.5>;appearance-index=2;appearance-state=active,"
                          "<sip:192.0.2.5>;appearance-index=3;appearance-state=held,"
                          "<sip:192.0.2.5>;appearance-index=*;appearance-state=seized,"
                          "<sip:192.0.2.5>;appearance-index=4") +
                  '\0');
    // The first number is the key position, so index 2 is logged as [1]; the second is the new
    // state.
    EXPECT_TRUE(support::log_contains("[001] SCA update: status change [1] to [8]\n"));
}

TEST_F(ScaTest, AppearanceStatesAndTheBridgedLine) {
    // Letter case does not matter, as "ACTIVE" and "Held-Private" show. An unknown or empty word
    // counts as idle, 4, whereas a missing string gives 13, the value that also marks a key whose
    // state is unknown.
    const struct {
        const char* word;
        int state;
    } cases[] = {{"idle", 4},         {"seized", 5},         {"progressing", 6},  {"alerting", 7},
                 {"ACTIVE", 8},       {"held", 9},           {"Held-Private", 10}, {"bridge-active", 11},
                 {"bridge-held", 12}, {"ringing", 4},        {"", 4}};
    for (const auto& c : cases) EXPECT_EQ(sipua_sca_state_from_text(c.word), c.state) << c.word;
    EXPECT_EQ(sipua_sca_state_from_text(nullptr), 13);
    EXPECT_TRUE(support::log_contains("[001] Status string NULL!\n"));

    keys({{0, kShared, ""}, {1, kShared, ""}});
    line_->share_line = 2;
    handle(sipua_sca_on_notify, call_info_notify(call_info("appearance-index=1;appearance-state=active")));
    // With ShareLine 2 the state in the header is not used: both keys go to 13, although the
    // header names index 1 alone and says active.
    EXPECT_EQ(status(0), 13);
    EXPECT_EQ(status(1), 13);
    // A disabled account changes nothing.
    line_->share_line = 1;
    line_->active = 0;
    handle(sipua_sca_on_notify, call_info_notify(call_info("appearance-index=1;appearance-state=active")));
    // Still the 13 from the step before. Had the NOTIFY been processed, ShareLine 1 would have
    // made it 8.
    EXPECT_EQ(status(0), 13);
    EXPECT_TRUE(support::log_contains("[001] SCA notify discard, acc disable\n"));
}

TEST_F(ScaTest, AppearanceUriPostsTheParty) {
    keys({{0, kShared, ""}, {1, kShared, ""}, {2, kShared, "", 2}});
    // Four spellings of the same party. User and host have to come out of each; an empty display
    // here means that the display name is not checked, not that it must be empty.
    const struct {
        std::string uri;
        const char* display;
    } cases[] = {
        {"\"Carol\" <sip:carol@192.0.2.5>", "Carol"},
        {"<sip:carol@192.0.2.5", ""},                 // no closing bracket
        {"\\\"Carol\\\" <sip:carol@192.0.2.5>", ""},  // backslash-quotes
        {"\"Car\"ol\" <sip:carol@192.0.2.5>", ""},    // a stray quote
    };
    for (const auto& c : cases) {
        fresh_phone();
        sipua_sca_post_index_uri(2, c.uri.c_str());
        const auto uris = posted(PHONE_MSG_BROADSOFT_SCA_INDEX_URI);
        ASSERT_EQ(uris.size(), 1u) << c.uri;
        // Index 2 is posted as key position 1.
        EXPECT_EQ(uris[0].wparam, 1u);
        ASSERT_EQ(uris[0].extra.size(), static_cast<size_t>(SIPUA_USER_INFO_SIZE));
        // The bytes are copied into a real object before its fields are read, after the size check
        // above has made sure that there are enough of them.
        sipua_user_info_t party{};
        std::memcpy(&party, uris[0].extra.data(), sizeof party);
        EXPECT_STREQ(party.user, "carol") << c.uri;
        EXPECT_STREQ(party.host, "192.0.2.5") << c.uri;
        if (c.display[0] != '\0') {
            EXPECT_STREQ(party.display_name, c.display);
        }
    }
    // Through the NOTIFY; nothing for a key of another account, an empty URI or ShareLine 2.
    fresh_phone();
    // Index 1 is posted. Index 3 is position 2, a key of account 2, and index 2 has an empty URI,
    // so one message remains, with wParam 0 for the first key.
    handle(sipua_sca_on_notify,
           call_info_notify(call_info("appearance-index=1;appearance-state=active;appearance-uri=\"<sip:dave@x>\"") +
                            call_info("appearance-index=3;appearance-uri=\"<sip:erin@x>\"") +
                            call_info("appearance-index=2;appearance-uri=\"\"")));
    auto uris = posted(PHONE_MSG_BROADSOFT_SCA_INDEX_URI);
    ASSERT_EQ(uris.size(), 1u);
    EXPECT_EQ(uris[0].wparam, 0u);
    EXPECT_STREQ(reinterpret_cast<const sipua_user_info_t*>(uris[0].extra.data())->user, "dave");
    fresh_phone();
    line_->share_line = 2;
    sipua_sca_post_index_uri(1, "<sip:dave@x>");
    EXPECT_TRUE(posted(PHONE_MSG_BROADSOFT_SCA_INDEX_URI).empty());
    EXPECT_TRUE(support::log_contains("[001] suii displayname=Carol username=carol\n"));
}

TEST_F(ScaTest, IndexesOutsideTheKeyTableChangeNothing) {
    // A key at position 29 makes the table at least 30 entries long, and the two keys serve as
    // markers that a wrong index must leave at 4.
    keys({{0, kShared, ""}, {29, kShared, ""}});
    const unsigned count = key_count();
    ASSERT_GE(count, 30u);
    // Index count is the last valid one, since it maps to position count - 1; count + 1 is the
    // first that would reach past the table.
    const std::string above = std::to_string(count + 1);
    // Given as text to test the number parsing too. 2147483648 is one more than a 32-bit int
    // holds. -4294967295 cut to 32 bits would be 1 and hit the first key. "3x" has trailing text
    // and must not be read as 3.
    const std::string indexes[] = {"0", "-1", "99999", above, "2147483648", "-4294967295", "3x"};
    for (const std::string& index : indexes) {
        // Cleared per index, so that the "out of range" line found below was written for this one.
        support::clear_log();
        handle(sipua_sca_on_notify, call_info_notify(call_info("appearance-index=" + index +
                                                               ";appearance-state=active;appearance-uri=\"<sip:f@x>\"")));
        EXPECT_EQ(status(0), 4) << index;
        EXPECT_EQ(status(29), 4) << index;
        EXPECT_TRUE(support::log_contains("out of range")) << index;
    }
    // Calls the two functions directly, without the header parser in front, because each has to
    // check its bounds itself.
    for (int index : {0, -2, 99999, static_cast<int>(count) + 1}) {
        support::clear_log();
        sipua_sca_set_state(index, SIPUA_SCA_ACTIVE);
        sipua_sca_post_index_uri(index, "<sip:f@x>");
        EXPECT_EQ(status(0), 4) << index;
        EXPECT_TRUE(support::log_contains("out of range")) << index;
    }
    // Covers both loops: the header texts above also carried an appearance-uri, and none of them
    // may have been posted.
    EXPECT_TRUE(posted(PHONE_MSG_BROADSOFT_SCA_INDEX_URI).empty());
    // The last key is still reachable.
    sipua_sca_set_state(30, SIPUA_SCA_HELD);
    EXPECT_EQ(status(29), 9);
}

TEST_F(ScaTest, LineSeizeNotify) {
    // The expected text has no equals sign: "appearance-index=2" in the header is reported as
    // "appearance-index2". A terminated subscription and a header without an index report nothing.
    const struct {
        const char* lines;
        const char* state;
        int type;
        std::vector<std::pair<LPARAM, std::string>> posts;
    } cases[] = {
        {"Call-Info: <sip:192.0.2.5>;appearance-index=2\r\n", "active", ECORE_SUBSCRIPTION_NOTIFY,
         {{1, "appearance-index2"}}},
        {"Call-Info: <sip:192.0.2.5>;appearance-index=2\r\n", "terminated", ECORE_SUBSCRIPTION_NOTIFY, {}},
        {"Call-Info: <sip:192.0.2.5>;purpose=info\r\n", "active", ECORE_SUBSCRIPTION_NOTIFY, {}},
        // Out of dialog (already admitted from a server), also when terminated.
        {"Call-Info: <sip:192.0.2.5>;appearance-index=3\r\n", "terminated", ECORE_MESSAGE_NEW,
         {{1, "appearance-index3"}}},
    };
    for (const auto& c : cases) {
        // Without this a post from one case would count for the next, and the cases that expect no
        // post would fail.
        fresh_phone();
        handle(sipua_sca_on_notify, seize_notify(c.lines, c.state, c.type));
        EXPECT_EQ(seize_results(), c.posts) << c.lines << c.state;
    }
    EXPECT_TRUE(support::log_contains("[001] line-seize appearance-index=[2]\n"));
    // Without Call-Info: the appearance of each live line-seize subscription.
    seize_msg(1, "appearance-index=5");
    fresh_phone();
    handle(sipua_sca_on_notify, seize_notify("", "active", ECORE_SUBSCRIPTION_NOTIFY));
    EXPECT_EQ(seize_results(), (std::vector<std::pair<LPARAM, std::string>>{{1, "appearance-index5"}}));
}

TEST_F(ScaTest, OutOfDialogLineSeizeFromNoServerPostsNothing) {
    // The To header has no tag, so the stack sees a request outside any dialog and reports it as
    // ECORE_MESSAGE_NEW. The sender's host is 192.0.2.5.
    const std::string text = "NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKls1\r\n"
                             "From: <sip:pbx@192.0.2.5>;tag=o1\r\nTo: <sip:alice@192.0.2.10>\r\n"
                             "Call-ID: ls-1@192.0.2.5\r\nCSeq: 1 NOTIFY\r\nEvent: line-seize\r\n"
                             "Call-Info: <sip:192.0.2.5>;appearance-index=1\r\nMax-Forwards: 70\r\n"
                             "Content-Length: 0\r\n\r\n";
    ASSERT_EQ(driver_.receive(text), 0);
    ecore_event_t* request = nullptr;
    for (ecore_event_t* e : driver_.take_events())
        if (e->type == ECORE_MESSAGE_NEW) request = e;
    ASSERT_NE(request, nullptr);
    // The registrar is moved away from the sender's address, so the request comes from a host that
    // is not the account's server. Below, the same event is handled again with the registrar set
    // back; nothing else changes, so the host alone decides.
    std::strcpy(line_->registrars[0].host, "192.0.2.77");
    sipua_notify_out_of_dialog(request);
    EXPECT_TRUE(seize_results().empty());
    std::strcpy(line_->registrars[0].host, subua::kServer);
    fresh_phone();
    sipua_notify_out_of_dialog(request);
    EXPECT_EQ(seize_results(), (std::vector<std::pair<LPARAM, std::string>>{{1, "appearance-index1"}}));
}

TEST_F(ScaTest, SeizeAndReleaseBySubscription) {
    seize_msg(1, "appearance-index=2");
    const std::string seize = last_subscribe();
    EXPECT_EQ(header(seize, "Event"), "line-seize");
    EXPECT_EQ(header(seize, "Expires"), "15");
    EXPECT_EQ(header(seize, "Call-Info"), "<sip:192.0.2.5>;appearance-index=2");
    // To and From both name the account itself: a line seizes an appearance by subscribing to its
    // own address.
    EXPECT_NE(header(seize, "To").find("sip:alice@192.0.2.5"), std::string::npos);
    EXPECT_NE(header(seize, "From").find("sip:alice@192.0.2.5"), std::string::npos);
    ecore_subscribe_t* s = seize_subscription();
    ASSERT_NE(s, nullptr);

    // Released before the answer: nothing goes out until the answer comes.
    const size_t sent = driver_.sent_texts("SUBSCRIBE").size();
    seize_msg(0, "appearance-index=2");
    driver_.run();
    // Without an answer there is no To tag and so no dialog to release in. The release is held
    // back, and server_answers below sets it free through sipua_sub_on_answered.
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent);
    server_answers(s, 200, "Expires: 15\r\n");
    ASSERT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent + 1);
    const std::string release = last_subscribe();
    EXPECT_EQ(header(release, "Expires"), "0");
    EXPECT_EQ(header(release, "Event"), "line-seize");
    // The release repeats the appearance, so the server can tell which one becomes free.
    EXPECT_EQ(header(release, "Call-Info"), "<sip:192.0.2.5>;appearance-index=2");
    EXPECT_NE(header(release, "To").find("tag=srv"), std::string::npos);  // inside the dialog
    // A postponed release is logged with a space before the id; one that goes out at once is
    // logged with a colon, as the next test expects. The two texts tell the paths apart.
    EXPECT_TRUE(support::log_contains("[001] UNSUB seize-line " + std::to_string(s->id) + "\n"));
    EXPECT_EQ(s->application_word, 0);
}

TEST_F(ScaTest, ReleaseOfAnAnsweredSeizeAndTheRefusedSeize) {
    seize_msg(1, "appearance-index=3");
    ecore_subscribe_t* s = seize_subscription();
    ASSERT_NE(s, nullptr);
    // Answering first is what separates this test from the one before: the dialog exists, so the
    // release can leave immediately.
    server_answers(s, 200, "Expires: 15\r\n");
    const size_t sent = driver_.sent_texts("SUBSCRIBE").size();
    seize_msg(0, "appearance-index=3");
    driver_.run();
    ASSERT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent + 1);
    EXPECT_EQ(header(last_subscribe(), "Expires"), "0");
    EXPECT_TRUE(support::log_contains("[001] UNSUB seize-line:" + std::to_string(s->id) + "\n"));

    // 480 refuses the seize; another refusal reports nothing.
    for (int status : {480, 403}) {
        fresh_phone();
        seize_msg(1, "appearance-index=4");
        ecore_subscribe_t* refused = nullptr;
        // Earlier subscriptions may still be in the list, so the first line-seize entry could be
        // the wrong one. The one without a last response is the seize just sent. Entries without
        // an outgoing request are skipped before their response is read.
        for (ecore_subscribe_t* t = driver_.context()->subscriptions; t != nullptr; t = t->next)
            if (t->outgoing_subscribe != nullptr && t->outgoing_subscribe->last_response == nullptr) refused = t;
        ASSERT_NE(refused, nullptr);
        server_answers(refused, status, "");
        const auto results = seize_results();
        if (status == 480) {
            // lParam 0 reports the failure where a granted seize has 1, with the appearance taken
            // from the subscription, as a 480 brings no Call-Info here.
            EXPECT_EQ(results, (std::vector<std::pair<LPARAM, std::string>>{{0, "appearance-index4"}}));
            EXPECT_TRUE(support::log_contains("[001] SCA Seize Line [4] Fail\n"));
        } else {
            EXPECT_TRUE(results.empty());
        }
    }
    // Only a shared line seizes.
    line_->share_line = 0;
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    seize_msg(1, "appearance-index=1");
    // Gives a request that was queued by mistake the chance to go out, so the unchanged count
    // means something.
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), before);
}

TEST_F(ScaTest, BridgedLineSeizeGoesToTheBridgedLine) {
    line_->share_line = 2;
    // Starts at 0 so that the 3 below can come from the message text and nowhere else.
    line_->bla_x_line_id = 0;
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    seize_msg(1, "x-line-id=3");
    EXPECT_EQ(line_->bla_x_line_id, 3);
    // The line id is stored for the bridged line and no line-seize subscription is made. seize_msg
    // has already run the driver, so the count is final.
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), before);
}

TEST_F(ScaTest, CallInfoSubscriptionFailuresAndResubscription) {
    ASSERT_EQ(sipua_sca_subscribe_call_info(), 0);
    std::string first = last_subscribe();
    EXPECT_EQ(header(first, "Event"), "call-info");
    EXPECT_EQ(header(first, "Expires"), "1800");
    ecore_subscribe_t* s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_SCA, nullptr);
    ASSERT_NE(s, nullptr);
    // One live subscription is enough.
    const size_t sent = driver_.sent_texts("SUBSCRIBE").size();
    // The repeated call reports success even though it sends nothing, so callers need not check
    // for an existing subscription first.
    ASSERT_EQ(sipua_sca_subscribe_call_info(), 0);
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent);
    // 423: again with the Min-Expires.
    server_answers(s, 423, "Min-Expires: 3600\r\n");
    ASSERT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent + 1);
    EXPECT_EQ(header(last_subscribe(), "Expires"), "3600");
    // Looked up again because the retry after a 423 may live in another object; the old pointer is
    // not used after the refusal.
    s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_SCA, nullptr);
    ASSERT_NE(s, nullptr);
    // Accepted, so that the re-subscription below has a live subscription to end.
    server_answers(s, 200, "Expires: 3600\r\n");

    // Re-subscription: every shared key unknown, posted, the old one ended, a new one made.
    keys({{0, kShared, ""}, {1, kShared, ""}});
    // Puts the first key at a known state, so that the 13 afterwards is a visible change.
    handle(sipua_sca_on_notify, call_info_notify(call_info("appearance-index=1;appearance-state=active")));
    fresh_phone();
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    ORV_MsgQueueHelper::msgObject msg(SIP_MSG_SCA_RE_SUBSCRIBE, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(sipua_sca_on_resubscribe_msg(msg), 0);
    EXPECT_EQ(status(0), 13);
    EXPECT_EQ(status(1), 13);
    EXPECT_FALSE(posted(PHONE_MSG_BLF_STATUS_UPDATE).empty());
    driver_.run();
    const std::vector<std::string> all = driver_.sent_texts("SUBSCRIBE");
    // Exactly two requests, in this order: the old subscription is ended with Expires 0 before the
    // new one is made. The new one asks for 1800 again, not for the 3600 that the earlier 423
    // demanded.
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(header(all[before], "Expires"), "0");
    EXPECT_EQ(header(all[before + 1], "Event"), "call-info");
    EXPECT_EQ(header(all[before + 1], "Expires"), "1800");

    // A call-info subscription that the server ends is made again at once.
    sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_SCA, nullptr)->state = 3;
    handle(sipua_sca_on_notify, call_info_notify("", "terminated"));
    driver_.run();
    // One more than after the re-subscription: the terminated NOTIFY alone, without any Call-Info
    // line, causes a single new SUBSCRIBE.
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), before + 3);
}

TEST_F(ScaTest, CallInfoOfCallMessages) {
    core_message_t* bye = support::StackDriver::parse(support::driver_request_text("BYE"));
    ASSERT_NE(bye, nullptr);
    // The three refusals come from different checks: a missing call, an account that is not
    // shared, and a call without an INVITE to copy from. The log text differs between the first
    // two, "scic" and "smic", which shows which check refused.
    EXPECT_EQ(sipua_sca_copy_call_info(nullptr, nullptr, bye), -1);
    EXPECT_TRUE(support::log_contains("[001] scic param err\n"));
    ecore_call_t* call = driver_.new_call();
    line_->share_line = 0;
    EXPECT_EQ(sipua_sca_copy_call_info(call, nullptr, bye), -1);
    EXPECT_TRUE(support::log_contains("[001] smic param err\n"));
    line_->share_line = 1;
    EXPECT_EQ(sipua_sca_copy_call_info(call, nullptr, bye), -1);  // no INVITE
    // A failed copy must leave the message as it was, with no half-made header in its list.
    EXPECT_EQ(bye->call_info_list.count, 0);

    EXPECT_EQ(sipua_sca_add_call_info(bye, "appearance-state=held-private"), 0);
    char* text = nullptr;
    ASSERT_EQ(core_call_info_to_str(core_list_get_as<core_call_info_t>(&bye->call_info_list, 0), &text), 0);
    // The caller passes the parameters alone; the URI in front is built from the account's server,
    // 192.0.2.5.
    EXPECT_STREQ(text, "<sip:192.0.2.5>;appearance-state=held-private");
    // The text was allocated for the caller by core_call_info_to_str and is released here; the
    // parsed BYE also belongs to the test, and freeing it takes the added header along.
    core_util_free(text);
    EXPECT_EQ(sipua_sca_add_call_info(nullptr, "x"), -1);
    core_message_free(bye);
}

}  // namespace
}  // namespace blf_test
