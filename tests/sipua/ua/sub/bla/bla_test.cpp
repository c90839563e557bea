// Bridged line appearance on the stack driver: the line state table, line NOTIFY bodies, the
// seize and its outcome, incoming "dialog;sla" subscriptions and the call documents sent to them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msg/message_copy.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "sub_ua_fixture.h"
#include "support/env.h"
#include "support/outside_checks.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// The table holds 17 states, one byte per account, so the valid indexes are 0 to 16. An account
// index equal to this constant is the first one that must be refused.
constexpr int kTableSize = SIPUA_BLA_STATE_TABLE_SIZE;

// The dialog text is pasted in as it is, so a caller can pass broken or unusual elements. An empty
// text still gives a well-formed document, one with no dialog in it.
std::string line_body(const std::string& dialog) {
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"3\" "
           "state=\"full\" entity=\"sip:4001@192.0.2.5\">\n" +
           dialog + "</dialog-info>\n";
}

// The blank line found first ends the headers, and the 4 skips its CRLFCRLF. A text without one
// gives an empty body, so a search in it fails instead of matching a header.
std::string body_of(const std::string& text) {
    const size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? "" : text.substr(at + 4);
}

// The pointer is taken by reference so that the owning struct sees the new copy. The old text is
// freed first, so the new text must not point into the field. Memory comes from the stack's own
// allocator, which pairs with core_util_free.
void replace(char*& field, const std::string& text) {
    core_util_free(field);
    field = core_util_strdup(text.c_str());
}

// Each test starts with a bridged line: share_line 2, number 4001 and a table of idle states. Line
// NOTIFYs are handed straight to their handler, while SUBSCRIBEs from the server go through the
// driver and leave a subscription that later NOTIFYs travel in. What the code did is read from
// three places: the requests the driver sent, the messages posted to the phone and the log.
class BlaTest : public subua::SubUaTest {
protected:
    // The line is filled in before sipua_bla_init. That call posts the state table, so fresh_phone
    // comes after it to drop the post; the tests then count their own messages from zero. The log
    // is cleared last for the same reason.
    BlaTest() {
        line_->share_line = 2;
        line_->bla_subscribe_period = 300;
        std::strcpy(line_->bla_number, "4001");
        sipua_bla_init();
        fresh_phone();
        support::clear_log();
    }

    // The vector gets its full size first, because the copy call receives only a pointer and has
    // no length to check against.
    std::vector<unsigned char> table() {
        std::vector<unsigned char> copy(kTableSize);
        sipua_bla_copy_states(copy.data());
        return copy;
    }
    // Byte 1 belongs to the account the driver's context runs as; its account_index is 1 unless a
    // test moves it.
    int own_state() { return table()[1]; }

    // Runs the line NOTIFY handler with that dialog-info body.
    static void line_notify(const std::string& body) {
        // The handler gets a ready event, so no subscription has to exist. Both the package
        // "dialog;sla" and the body are under the caller's control only through the body; for
        // another package, build the event by hand.
        handle(sipua_bla_on_notify,
               event(ECORE_SUBSCRIPTION_NOTIFY,
                     notify_text("dialog;sla", "Content-Type: application/dialog-info+xml\r\n", body)));
    }

    // The number n goes into the branch, the From tag and the Call-ID, so each n stands for a
    // separate dialog. The CSeq is left to the caller because the handling of an incoming
    // subscription depends on it.
    static std::string subscribe_text(const std::string& event, int cseq, int n) {
        return "SUBSCRIBE sip:alice@192.0.2.10 SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKbla" + std::to_string(n) + "\r\n"
               "From: <sip:4001@192.0.2.5>;tag=bla" + std::to_string(n) + "\r\n"
               "To: <sip:alice@192.0.2.10>\r\n"
               "Call-ID: bla-" + std::to_string(n) + "@192.0.2.5\r\n"
               "CSeq: " + std::to_string(cseq) + " SUBSCRIBE\r\n"
               "Contact: <sip:4001@192.0.2.5>\r\n"
               "Event: " + event + "\r\nExpires: 300\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
    // The server's SUBSCRIBE outside a dialog, run through the handler as the worker does.
    void incoming(const std::string& event, int cseq, int (*handler)(ecore_event_t*) = sipua_sub_on_incoming) {
        // The counter is static, so it keeps rising across the tests of one process and no Call-ID
        // is used twice.
        static int n = 0;
        // A failed ASSERT leaves this helper only, not the test that called it, so the calling
        // test goes on to its own checks.
        ASSERT_EQ(driver_.receive(subscribe_text(event, cseq, ++n)), 0);
        // Only the event for a new subscription reaches the handler; the others taken here are
        // dropped.
        for (ecore_event_t* e : driver_.take_events())
            if (e->type == ECORE_IN_SUBSCRIPTION_NEW) handler(e);
        // The handler's answer and NOTIFY are read from the sent texts, so the driver has to run
        // before a test looks at them.
        driver_.run();
    }
    // The dialog id of the newest incoming subscription.
    int notify_dialog() const { return driver_.context()->notifications->dialogs->id; }

    // A call with one dialog of those texts; its dialog.
    ecore_dialog_t* call(const std::string& call_id, const std::string& remote_user, const std::string& tag) {
        // The request and the answer are fixed, and the caller's texts are put into the finished
        // dialog afterwards. Quotes, "<" and "&" thus never have to pass the SIP parser.
        const std::string invite = "INVITE sip:alice@192.0.2.10 SIP/2.0\r\n"
                                   "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKinv\r\n"
                                   "From: <sip:bob@192.0.2.5>;tag=caller\r\nTo: <sip:alice@192.0.2.10>\r\n"
                                   "Call-ID: call@192.0.2.5\r\nCSeq: 1 INVITE\r\n"
                                   "Contact: <sip:bob@192.0.2.5>\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        const std::string ringing = "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKinv\r\n"
                                    "From: <sip:bob@192.0.2.5>;tag=caller\r\nTo: <sip:alice@192.0.2.10>;tag=callee\r\n"
                                    "Call-ID: call@192.0.2.5\r\nCSeq: 1 INVITE\r\n"
                                    "Contact: <sip:alice@192.0.2.10>\r\nContent-Length: 0\r\n\r\n";
        core_message_t* request = support::StackDriver::parse(invite);
        core_message_t* answer = support::StackDriver::parse(ringing);
        ecore_call_t* made = driver_.new_call();
        ecore_dialog_t* dialog = nullptr;
        // The phone is the called side here, so the remote party is the From of the INVITE, bob
        // with the tag "caller". The tests later expect direction "recipient" for such a dialog.
        EXPECT_EQ(ecore_dialog_init_as_uas(&dialog, request, answer), 0);
        core_message_free(request);
        core_message_free(answer);
        core_dialog_t* core = dialog->dialog;
        // These three values end up in the call document as call-id, remote-tag and part of the
        // remote identity.
        replace(core->call_id, call_id);
        replace(core->remote_tag, tag);
        replace(core->remote_uri->url->username, remote_user);
        // A 180 leads only to an early dialog. The state is set by hand, which spares the test a
        // 200 and an ACK.
        core->state = DIALOG_CONFIRMED;
        // The dialog is linked to its call before the ids are updated, since callers use the id of
        // the returned dialog to name it to the code under test.
        ecore_list_link_first(made->dialogs, dialog);
        ecore_update_ids();
        return dialog;
    }

    // Posts the seize message (lParam 1) or the release (0) with that text.
    static void seize(const std::string& text, int lparam) {
        // The size counts the closing NUL, so "x-line-id=3" travels as 12 bytes.
        ORV_MsgQueueHelper::msgObject msg(SIP_MSG_BLA_SEIZE_LINE, 0, lparam, text.c_str(), text.size() + 1, nullptr);
        sipua_bla_seize(msg);
    }

    // The messages keep the order in which they were posted, which the tests rely on when they
    // index the result.
    std::vector<support::QueueMessage> posted(MSGID id) {
        std::vector<support::QueueMessage> found;
        for (const support::QueueMessage& m : phone_messages())
            if (m.id == id) found.push_back(m);
        return found;
    }
};

TEST_F(BlaTest, StartUpPostsSeventeenIdleStates) {
    // The fixture's own start-up post has been dropped, so this second call accounts for the one
    // message expected.
    sipua_bla_init();
    const std::vector<support::QueueMessage> sent = posted(PHONE_MSG_BLA_STATUS_UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wparam, 0);
    EXPECT_EQ(sent[0].lparam, 0);
    // The message carries the raw table: 17 bytes of the idle value and no closing NUL.
    EXPECT_EQ(sent[0].extra, std::string(kTableSize, '\x0e'));
}

TEST_F(BlaTest, LineNotifyStatesAndTheRetrieveTexts) {
    // A confirmed dialog counts as held when its rendering parameter says no; the capitals in "NO"
    // show that case does not matter.
    const std::string held =
        "<dialog id=\"d1\" call-id=\"c1@host\" remote-tag=\"rt\" local-tag=\"lt\">\n<state>confirmed</state>\n"
        "<local><target uri=\"sip:4001@192.0.2.5\"><param pname=\"+sip.rendering\" pvalue=\"NO\"/></target></local>\n"
        "<remote><identity>sip:carol@192.0.2.7</identity></remote>\n</dialog>\n";
    line_notify(line_body(held));
    EXPECT_EQ(own_state(), SIPUA_BLA_HELD);
    char replaces[128];
    char target[128];
    ASSERT_EQ(sipua_bla_get_retrieve(replaces, sizeof replaces, target, sizeof target), 0);
    // The tags change names on the way: the remote tag becomes to-tag and the local tag from-tag,
    // so "rt" and "lt" land in that order behind the Call-ID.
    EXPECT_STREQ(replaces, "c1@host;to-tag=rt;from-tag=lt");
    EXPECT_STREQ(target, "sip:carol@192.0.2.7");
    EXPECT_TRUE(support::log_contains("[001] BLA Draft Uri = [sip:4001@192.0.2.5] status = [16]\n"));
    EXPECT_TRUE(support::log_contains("[001] BLA key status change   1 to 17\n"));

    // The table starts from the held state left above. "Early" with a capital is still recognised,
    // while an unknown word such as "parked" and a dialog without a state element both fall back
    // to idle.
    const struct {
        const char* dialog;
        int state;
    } cases[] = {
        {"<dialog id=\"d1\"><state>terminated</state></dialog>\n", SIPUA_BLA_IDLE},
        {"<dialog id=\"d1\"><state>trying</state></dialog>\n", SIPUA_BLA_PROGRESSING},
        {"<dialog id=\"d1\"><state>Early</state></dialog>\n", SIPUA_BLA_PROGRESSING},
        {"<dialog id=\"d1\"><state>confirmed</state></dialog>\n", SIPUA_BLA_ACTIVE},  // rendered: no texts
        {"<dialog id=\"d1\"><state>parked</state></dialog>\n", SIPUA_BLA_IDLE},
        {"<dialog id=\"d1\"/>\n", SIPUA_BLA_IDLE},
    };
    for (const auto& c : cases) {
        line_notify(line_body(c.dialog));
        EXPECT_EQ(own_state(), c.state) << c.dialog;
        // The texts belong to the held state alone. The first case already gives -1, so leaving
        // that state is enough to lose them.
        EXPECT_EQ(sipua_bla_get_retrieve(replaces, sizeof replaces, target, sizeof target), -1) << c.dialog;
    }
    EXPECT_TRUE(support::log_contains("[001] Status string NULL!\n"));
    // Every write posted the table; every other account stays idle.
    const std::vector<support::QueueMessage> sent = posted(PHONE_MSG_BLA_STATUS_UPDATE);
    // Seven posts are due, one for the held line and six for the cases. "trying" followed by
    // "Early" keeps the same state and still posts, so a post does not mean that something
    // changed.
    ASSERT_EQ(sent.size(), 1u + sizeof cases / sizeof cases[0]);
    EXPECT_EQ(sent[0].extra[1], SIPUA_BLA_HELD);
    EXPECT_EQ(sent[0].extra[0], SIPUA_BLA_IDLE);
}

TEST_F(BlaTest, BadLineNotifiesAndAccountsOutsideTheTableChangeNothing) {
    // An active line is the starting point because it differs from idle; a bad NOTIFY that reset
    // the state would show up.
    line_notify(line_body("<dialog id=\"d1\"><state>confirmed</state></dialog>\n"));
    ASSERT_EQ(own_state(), SIPUA_BLA_ACTIVE);
    // The three bodies are cut-off XML, a foreign root element and nothing at all. None of them
    // may be read as an ended dialog.
    for (const char* body : {"<dialog-info><dialog>", "<other/>", ""}) line_notify(body);
    EXPECT_EQ(own_state(), SIPUA_BLA_ACTIVE);
    handle(sipua_bla_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("dialog", "", line_body(""))));
    EXPECT_EQ(own_state(), SIPUA_BLA_ACTIVE) << "not the bridged-line package";
    EXPECT_EQ(sipua_bla_on_notify(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] bdnh param err\n"));

    line_->share_line = 1;
    // A terminated dialog would turn the line idle, so a state that stays active shows that the
    // NOTIFY was dropped for share_line 1.
    line_notify(line_body("<dialog id=\"d1\"><state>terminated</state></dialog>\n"));
    EXPECT_EQ(own_state(), SIPUA_BLA_ACTIVE);
    EXPECT_TRUE(support::log_contains("[001] BLA notify discard, BLA disable\n"));
    // The line is bridged again before the next part, so that what is refused there is refused for
    // its index and not for this setting.
    line_->share_line = 2;

    const std::vector<unsigned char> before = table();
    fresh_phone();
    // Index 17 lies one past the last entry. Both ways of writing a state, by NOTIFY and by direct
    // call, have to stop there without touching the table or posting it.
    driver_.context()->account_index = kTableSize;
    line_notify(line_body("<dialog id=\"d1\"><state>trying</state></dialog>\n"));
    sipua_bla_set_account_state(SIPUA_BLA_PROGRESSING);
    EXPECT_TRUE(support::log_contains("BLA account index 17 out of range"));
    driver_.context()->account_index = 1;
    EXPECT_EQ(table(), before);
    EXPECT_TRUE(posted(PHONE_MSG_BLA_STATUS_UPDATE).empty());
}

TEST_F(BlaTest, SubscribesToTheLineOnTheCurrentServer) {
    // The target joins the line's number with the server's host, and the 300 seconds come from the
    // line's subscribe period.
    ASSERT_EQ(sipua_bla_subscribe(), 0);
    const std::string sent = last_subscribe();
    // Searching backwards from position 0 can match only at the start, so this tests the request
    // line as a prefix.
    EXPECT_EQ(sent.rfind("SUBSCRIBE sip:4001@192.0.2.5 SIP/2.0\r\n", 0), 0u) << sent;
    EXPECT_EQ(header(sent, "Event"), "dialog;sla");
    EXPECT_EQ(header(sent, "Expires"), "300");
    EXPECT_NE(header(sent, "To").find("<sip:4001@192.0.2.5>"), std::string::npos);
    // Without a number there is no address to subscribe to, and the call reports -1.
    line_->bla_number[0] = '\0';
    EXPECT_EQ(sipua_bla_subscribe(), -1);
}

TEST_F(BlaTest, SeizeReleaseAndTheirOutcomes) {
    // The server must have subscribed first, because the seize is announced by a NOTIFY inside
    // that subscription. Its first NOTIFY is counted here, so the one for the seize is number two.
    incoming("dialog;sla", 2);
    ASSERT_EQ(driver_.sent_texts("", 202).size(), 1u);
    ASSERT_EQ(driver_.sent_count("NOTIFY"), 1);
    EXPECT_NE(body_of(driver_.sent_texts("NOTIFY")[0]).find("state=\"full\""), std::string::npos);

    seize("x-line-id=3", 1);
    driver_.run();
    EXPECT_EQ(sipua_bla_get_seize_state(), SIPUA_BLA_SEIZE_TRYING);
    std::vector<std::string> sent = driver_.sent_texts("NOTIFY");
    ASSERT_EQ(sent.size(), 2u);
    // The request is kept because the outcome handlers take a NOTIFY as input; it is handed back
    // below as the one that was answered.
    const std::string trying = sent[1];
    EXPECT_EQ(header(trying, "Event"), "dialog;sla");
    EXPECT_EQ(header(trying, "Allow-Events"), "talk,hold,conference,refer,check-sync");
    EXPECT_NE(header(trying, "Contact").find("sip:4001@"), std::string::npos) << header(trying, "Contact");
    // The whole body is compared, tabs and line breaks included. The id from the seize text, 3,
    // appears as the value of x-line-id.
    EXPECT_EQ(body_of(trying),
              "<?xml version=\"1.0\"?>\r\n<dialog-info entity=\"sip:alice@192.0.2.10\" state=\"full\" version=\"1\" "
              "xmlns=\"urn:ietf:params:xml:ns:dialog-info\">\r\n"
              "\t<dialog id=\"123456\" direction=\"initiator\" >\r\n\t\t<state>trying</state>\r\n<local>\r\n"
              "<target uri=\"4001@192.0.2.5\">\r\n<param pname=\"x-line-id\" pvalue=\"3\"></param>\r\n"
              "</target>\r\n</local>\r\n\t</dialog>\r\n</dialog-info>\r\n");

    seize("x-line-id=3", 0);  // released before the server answered
    driver_.run();
    // The first NOTIFY has no answer yet, so the release leads to an in-between state. The
    // terminated document goes out at once all the same.
    EXPECT_EQ(sipua_bla_get_seize_state(), SIPUA_BLA_SEIZE_CANCELLING);
    sent = driver_.sent_texts("NOTIFY");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(body_of(sent[2]).find("<state>terminated</state>"), std::string::npos);

    // The answers arrive in sending order. The seize counts as released once the terminated
    // document has been answered too.
    handle(sipua_bla_on_notify_answered, event(ECORE_NOTIFICATION_ANSWERED, trying));
    handle(sipua_bla_on_notify_answered, event(ECORE_NOTIFICATION_ANSWERED, sent[2]));
    EXPECT_EQ(sipua_bla_get_seize_state(), SIPUA_BLA_SEIZE_RELEASED);
    handle(sipua_bla_on_notify_answered, event(ECORE_NOTIFICATION_ANSWERED, trying));  // no seize any more
    handle(sipua_bla_on_notify_failed, event(ECORE_NOTIFICATION_REQUESTFAILURE, trying));
    // Four outcome events leave three messages for the phone: success for id 3, then two with
    // lParam 0, the last of them naming id 0.
    const std::vector<support::QueueMessage> results = posted(PHONE_MSG_BLA_SEIZE_LINE);
    ASSERT_EQ(results.size(), 3u);
    const struct {
        LPARAM lparam;
        const char* text;
    } expected[] = {{1, "x-line-id=3"}, {0, "x-line-id=3"}, {0, "x-line-id=0"}};
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].wparam, 0) << i;
        EXPECT_EQ(results[i].lparam, expected[i].lparam) << i;
        EXPECT_EQ(results[i].extra, std::string(expected[i].text) + '\0') << i;
    }
    EXPECT_TRUE(support::log_contains("[001] BLA state:trying\n"));
}

TEST_F(BlaTest, SeizeTextsAreCheckedAndOnlyABridgedLineNotifies) {
    incoming("dialog;sla", 2);
    // The count is taken after the subscription's first NOTIFY, so only those caused below are
    // added to it.
    const int notified = driver_.sent_count("NOTIFY");
    // The texts are a negative number, one too large for a 32-bit int, one with no digits and one
    // with another key. The stored id is reset to 2 before each, so every text is judged alone.
    for (const char* text : {"x-line-id=-4", "x-line-id=99999999999", "x-line-id=", "line=5"}) {
        line_->bla_x_line_id = 2;
        seize(text, 0);
        EXPECT_EQ(line_->bla_x_line_id, 2) << text;
    }
    // A message without data must be noticed before its text is read.
    ORV_MsgQueueHelper::msgObject empty(SIP_MSG_BLA_SEIZE_LINE, 0, 1, nullptr, 0, nullptr);
    sipua_bla_seize(empty);
    EXPECT_TRUE(support::log_contains("[001] bdslh appearanceIndex null"));
    // With share_line 1 the id 7 is still stored, but no seize begins and the state stays
    // released.
    line_->share_line = 1;
    seize("x-line-id=7", 1);
    EXPECT_EQ(line_->bla_x_line_id, 7);
    EXPECT_EQ(sipua_bla_get_seize_state(), SIPUA_BLA_SEIZE_RELEASED);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("NOTIFY"), notified + 4) << "a release notifies; nothing for ShareLine 1";
}

TEST_F(BlaTest, IncomingSubscriptionsOfTheServer) {
    subscribe(SIPUA_SUB_TYPE_BLA, "<sip:4001@192.0.2.5>", "dialog;sla");
    ecore_subscribe_t* own = driver_.context()->subscriptions;
    ASSERT_NE(own, nullptr);
    // The id is copied because this subscription is replaced later in the test, after which the
    // pointer should not be used.
    const int own_id = own->id;
    const size_t subscribes = driver_.sent_texts("SUBSCRIBE").size();

    // The helper gives each SUBSCRIBE a new Call-ID, so the CSeq is what tells these two apart: 5
    // passes as a refresh and leaves the phone's own subscription alone, 1 counts as new.
    incoming("dialog;sla", 5);  // a refresh of the server's subscription
    EXPECT_EQ(driver_.sent_texts("", 202).size(), 1u);
    EXPECT_EQ(driver_.sent_count("NOTIFY"), 1);
    EXPECT_EQ(driver_.context()->subscriptions->id, own_id);
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), subscribes);

    incoming("dialog;sla", 1);  // a new subscription: the own one is made again
    EXPECT_EQ(driver_.sent_texts("", 202).size(), 2u);
    EXPECT_EQ(driver_.sent_count("NOTIFY"), 2);
    EXPECT_TRUE(support::log_contains("[001] BLA new incoming SUB\n"));
    ASSERT_NE(driver_.context()->subscriptions, nullptr);
    EXPECT_NE(driver_.context()->subscriptions->id, own_id);
    ASSERT_EQ(driver_.sent_texts("SUBSCRIBE").size(), subscribes + 1);
    EXPECT_EQ(header(driver_.sent_texts("SUBSCRIBE").back(), "Event"), "dialog;sla");
    int own_count = 0;
    // Walking the list shows that the old subscription was taken out and not left beside its
    // successor.
    for (ecore_subscribe_t* s = driver_.context()->subscriptions; s != nullptr; s = s->next) ++own_count;
    EXPECT_EQ(own_count, 1);

    line_->bla_number[0] = '\0';  // ShareLine 2 alone: answered, never notified
    incoming("dialog;sla", 3);
    EXPECT_EQ(driver_.sent_texts("", 202).size(), 3u);
    EXPECT_EQ(driver_.sent_count("NOTIFY"), 2);
    EXPECT_TRUE(support::log_contains("[001] BLA draft disable\n"));

    std::strcpy(line_->bla_number, "4001");
    // The bridged-line handler is called directly here, and it turns down a package that is not
    // its own with 489.
    incoming("presence", 2, sipua_bla_on_incoming);
    EXPECT_EQ(driver_.sent_texts("", 489).size(), 1u);
    // Both settings have to be off for the line to stop being bridged; with share_line 2 and no
    // number the SUBSCRIBE above was still answered.
    line_->share_line = 0;
    line_->bla_number[0] = '\0';
    incoming("dialog;sla", 2);
    EXPECT_EQ(driver_.sent_texts("", 202).size(), 3u) << "no bridged line: no answer here";
}

TEST_F(BlaTest, CallDocumentsFollowTheCallAndStayWellFormed) {
    SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    incoming("dialog;sla", 2);
    const int plain = call("c1@192.0.2.5", "bob", "rt1")->id;
    // The texts hold quotes, an apostrophe, "<" and "&", which would break the XML if they were
    // copied unescaped.
    const int odd = call("a\"b<c&d'@192.0.2.5", "o&x", "r<&\"t")->id;
    line_->bla_x_line_id = 2;
    const struct {
        int seize_state;
        const char* state;
        const char* rendering;
    } cases[] = {
        {SIPUA_BLA_SEIZE_CALL_UP, "confirmed", "yes"},
        {SIPUA_BLA_SEIZE_HELD, "confirmed", "no"},
        {SIPUA_BLA_SEIZE_ENDED, "terminated", ""},
    };
    for (const auto& c : cases)
        for (int dialog : {plain, odd}) {
            // The seize state, not the dialog, decides the state and rendering written for the
            // call, so one confirmed dialog serves for all three cases.
            sipua_bla_set_seize_state(c.seize_state);
            const int before = driver_.sent_count("NOTIFY");
            // The -1 stands where a single subscription's dialog id could be given. One
            // subscription exists, so exactly one NOTIFY must follow.
            EXPECT_EQ(sipua_bla_notify_all(-1, dialog, 2, 1), 0);
            driver_.run();
            ASSERT_EQ(driver_.sent_count("NOTIFY"), before + 1);
            const std::string body = body_of(driver_.sent_texts("NOTIFY").back());
            SCOPED_TRACE(body);
            EXPECT_TRUE(support::well_formed_xml(root_, body));
            EXPECT_NE(body.find("state=\"partial\""), std::string::npos);
            EXPECT_NE(body.find("<state>" + std::string(c.state) + "</state>"), std::string::npos);
            // An ended call keeps the rendering parameter with an empty value; the parameter is
            // not left out.
            EXPECT_NE(body.find("pname=\"+sip.rendering\" pvalue=\"" + std::string(c.rendering) + "\""),
                      std::string::npos);
            EXPECT_NE(body.find("<target uri=\"sip:4001@192.0.2.5\">"), std::string::npos);
            EXPECT_NE(body.find("pname=\"x-line-id\" pvalue=\"2\""), std::string::npos);
            EXPECT_NE(body.find("direction=\"recipient\""), std::string::npos);
            if (dialog == odd) {
                // Each special character becomes its entity: a"b<c&d' turns into
                // a&quot;b&lt;c&amp;d&apos;.
                EXPECT_NE(body.find("call-id=\"a&quot;b&lt;c&amp;d&apos;@192.0.2.5\""), std::string::npos);
                EXPECT_NE(body.find("remote-tag=\"r&lt;&amp;&quot;t\""), std::string::npos);
            } else {
                EXPECT_NE(body.find("<identity>sip:bob@192.0.2.5</identity>"), std::string::npos);
            }
        }
    // Hanging up the call tells its end and releases the line.
    ecore_call_t* hung = nullptr;
    ecore_dialog_t* plain_dialog = nullptr;
    // The hang-up message names the call and not the dialog, so the call is looked up from the
    // dialog id first.
    ASSERT_EQ(ecore_call_dialog_find(plain, &hung, &plain_dialog), 0);
    // The loop left the state at ended; it is set back so that the hang-up has a running call to
    // end.
    sipua_bla_set_seize_state(SIPUA_BLA_SEIZE_CALL_UP);
    const int before = driver_.sent_count("NOTIFY");
    ORV_MsgQueueHelper::msgObject hangup(SIP_MSG_CALL_HANGUP, hung->id, 0, nullptr, 0, nullptr);
    sipua_call_on_hangup_msg(hangup);
    driver_.run();
    ASSERT_EQ(driver_.sent_count("NOTIFY"), before + 1);
    const std::string ended = body_of(driver_.sent_texts("NOTIFY").back());
    EXPECT_NE(ended.find("<state>terminated</state>"), std::string::npos) << ended;
    EXPECT_NE(ended.find("pname=\"+sip.rendering\" pvalue=\"\""), std::string::npos) << ended;
    EXPECT_EQ(sipua_bla_get_seize_state(), SIPUA_BLA_SEIZE_RELEASED);
    // A state without a call element, and the dialog ids that are refused.
    sipua_bla_set_seize_state(SIPUA_BLA_SEIZE_RELEASED);
    EXPECT_EQ(sipua_bla_notify_all(notify_dialog(), plain, 2, 1), 0);
    driver_.run();
    // The space after "<dialog" matters: without it the search would also find the root element
    // "<dialog-info".
    EXPECT_EQ(body_of(driver_.sent_texts("NOTIFY").back()).find("<dialog "), std::string::npos);
    // The two refusals differ: dialog id 0 gives -2, while a good id on a line that is not bridged
    // gives -1.
    EXPECT_EQ(sipua_bla_send_notify(0, plain, 2, 1), -2);
    line_->share_line = 1;
    EXPECT_EQ(sipua_bla_send_notify(notify_dialog(), plain, 2, 1), -1);
}

}  // namespace
