// ACD agent state on the stack driver: login through the presence subscription, the statuses
// reported from answers, failures and PIDF NOTIFYs, the availability sent by NOTIFY or PUBLISH,
// logout and the check timer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feature_fixture.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/files.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_acd_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subua {
namespace {

// Sent as wparam with the actions and expected back as the first half of each reported status,
// which is how an answer finds its key.
constexpr WPARAM kReference = 7;
// A distinctive text, since the last test searches the log for it.
constexpr const char* kAgentSecret = "Ag3nt-Secret";
constexpr const char* kPidf = "application/pidf+xml";

class AcdTest : public FeatureTest {
protected:
    AcdTest() {
        // Both values show up on the wire: 1800 as the Expires of the SUBSCRIBE and of the
        // PUBLISH, Alice as the display name in From.
        line_->subscribe_acd_expire = 1800;
        std::strcpy(line_->display_name, "Alice");
    }

    // The record belongs to the stack context and not to an account. Its account field tells whose
    // login it is, which the check timer relies on.
    sipua_acd_record_t& acd() { return driver_.context()->acd; }

    // As the tests use it, 0 logs in, 1 makes the agent available, 2 makes it unavailable and 3
    // logs out. The handler is expected to return 0 even for input it rejects, and run then lets
    // the stack send what was queued.
    void action(LPARAM what, const std::string& extra = "", WPARAM reference = kReference) {
        PhoneRequest request(SIP_MSG_ACD_ACTION, reference, what, extra);
        EXPECT_EQ(sipua_acd_on_action(request.msg()), 0);
        driver_.run();
    }
    void login(const std::string& agent = "agent1") { action(0, two_fields(agent, kAgentSecret)); }

    // Answers the newest SUBSCRIBE 200 (Expires) and hands its answered event to the subscription list.
    void answer_subscribe(int expires, const std::string& tag = "acd1") {
        // The newest subscription is at the head of the list, so after several logins this is the
        // one made last.
        ecore_subscribe_t* s = driver_.context()->subscriptions;
        ASSERT_NE(s, nullptr);
        // Once a dialog exists, a refresh or an unsubscription is the first element of its
        // outgoing list. Before that, the initial SUBSCRIBE is held by the subscription itself.
        // Answering the wrong one would leave the request under test pending.
        core_transaction_t* tr = s->dialogs != nullptr && s->dialogs->outgoing != nullptr &&
                                         s->dialogs->outgoing->first != nullptr
                                     ? static_cast<core_transaction_t*>(s->dialogs->outgoing->first->element)
                                     : s->outgoing_subscribe;
        ASSERT_EQ(driver_.receive(support::StackDriver::response_text(tr, 200, tag,
                                                                      "Expires: " + std::to_string(expires) + "\r\n")),
                  0);
        // Only the answered event is passed on, as the worker would do; other events taken here
        // are dropped.
        for (ecore_event_t* e : driver_.take_events())
            if (e->type == ECORE_SUBSCRIPTION_ANSWERED) sipua_sub_on_answered(e);
        // The handler may queue requests of its own, such as the first availability NOTIFY, and
        // these go out now.
        driver_.run();
    }

    // The peer answers the newest NOTIFY of the newest subscription 200.
    void answer_notify() {
        ecore_subscribe_t* s = driver_.context()->subscriptions;
        // An ASSERT in a helper leaves just the helper, so the calling test goes on after a
        // failure here.
        ASSERT_TRUE(s != nullptr && s->dialogs != nullptr && s->dialogs->outgoing != nullptr &&
                    s->dialogs->outgoing->first != nullptr);
        auto* tr = static_cast<core_transaction_t*>(s->dialogs->outgoing->first->element);
        ASSERT_EQ(driver_.receive(support::StackDriver::response_text(tr, 200)), 0);
        // Drains the events of this answer, so that a later answer_subscribe does not come across
        // them.
        driver_.take_events();
    }

    // Returns pairs of reference and status, and then starts with an empty phone queue. A call
    // whose result is ignored therefore serves to throw away what was posted so far.
    std::vector<std::pair<WPARAM, LPARAM>> statuses() {
        std::vector<std::pair<WPARAM, LPARAM>> found;
        for (const support::QueueMessage& m : phone_messages())
            if (m.id == PHONE_MSG_ACD_STATUS_UPDATE) found.emplace_back(m.wparam, m.lparam);
        fresh_phone();
        return found;
    }

    // A type-13 subscription of the reference with its dialog.
    ecore_subscribe_t* acd_subscription(int reference = kReference) {
        return subscribe(13, "<sip:agent1@192.0.2.5>", "presence", true, reference);
    }

    // An empty tag gives an initial SUBSCRIBE, a tag gives a refresh inside a dialog. The failure
    // handling tells the two apart by this.
    static std::string subscribe_request(const std::string& to_tag) {
        return "SUBSCRIBE sip:agent1@192.0.2.5 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bKa\r\n"
               "From: <sip:alice@192.0.2.5>;tag=f\r\nTo: <sip:agent1@192.0.2.5>" +
               (to_tag.empty() ? "" : ";tag=" + to_tag) +
               "\r\nCall-ID: acd@192.0.2.10\r\nCSeq: 2 SUBSCRIBE\r\nEvent: presence\r\nExpires: 1800\r\n"
               "Content-Length: 0\r\n\r\n";
    }
    // Via branch, Call-ID, CSeq and From tag repeat those of subscribe_request, so the answer fits
    // that request.
    static std::string answer(int code) {
        return "SIP/2.0 " + std::to_string(code) +
               " X\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bKa\r\nFrom: <sip:alice@192.0.2.5>;tag=f\r\n"
               "To: <sip:agent1@192.0.2.5>;tag=s\r\nCall-ID: acd@192.0.2.10\r\nCSeq: 2 SUBSCRIBE\r\n"
               "Content-Length: 0\r\n\r\n";
    }
    // Builds a failure event for the subscription. A code of 0 leaves the response unset, which
    // stands for a request that got no answer at all.
    ecore_event_t* failure(const ecore_subscribe_t* s, int code, bool refresh) {
        ecore_event_t* e = in_dialog(ECORE_SUBSCRIPTION_REQUESTFAILURE, s, subscribe_request(refresh ? last_tag_ : ""));
        // Type and reference ride on the request, because the subscription may already be gone
        // when the failure is handled.
        e->request->app_type = 13;
        e->request->app_value = static_cast<int>(kReference);
        if (code != 0) e->response = support::StackDriver::parse(answer(code));
        return e;
    }

    // Runs the stack first so that queued requests count as sent. It returns empty text when there
    // is none, so callers can compare without a separate check.
    std::string newest(const std::string& method) {
        driver_.run();
        const std::vector<std::string> sent = driver_.sent_texts(method);
        return sent.empty() ? "" : sent.back();
    }
};

TEST_F(AcdTest, LoginSubscribesToTheAgentWithTheReferenceAndStartsTheCheck) {
    login();
    const std::string sent = newest("SUBSCRIBE");
    // A bare agent name is completed with the account's server. Searching backwards from position
    // 0 can match only at the start, so this checks the beginning of the text.
    EXPECT_EQ(sent.rfind("SUBSCRIBE sip:agent1@192.0.2.5 SIP/2.0\r\n", 0), 0u) << sent;
    EXPECT_EQ(header(sent, "Event"), "presence");
    EXPECT_EQ(header(sent, "Expires"), "1800");
    EXPECT_EQ(header(sent, "Accept"), "application/pidf+xml");
    EXPECT_EQ(header(sent, "From").rfind("\"Alice\" <sip:alice@192.0.2.5>", 0), 0u) << header(sent, "From");
    ASSERT_NE(driver_.context()->subscriptions, nullptr);
    // The reference is stored on the request as well as in the record, so later events can be tied
    // to the key.
    EXPECT_EQ(driver_.context()->subscriptions->outgoing_subscribe->orig_request->app_value, 7);
    EXPECT_EQ(acd().state, SIPUA_ACD_LOGIN_REQUESTED);
    EXPECT_EQ(acd().reference, 7);
    EXPECT_STREQ(acd().agent_uri, "agent1");
    // The timer is stopped before it is set, so a repeated login restarts the check instead of
    // running two.
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6536", "set 6536 100000"}));
    ASSERT_NE(ecore_find_authentication_info("agent1", nullptr), nullptr);
    EXPECT_STREQ(ecore_find_authentication_info("agent1", nullptr)->password, kAgentSecret);
    EXPECT_TRUE(support::log_contains("[001] ACD login action\n"));

    // After a logout: an agent address is used as it stands; the same credentials are stored once.
    action(3);
    action(0, two_fields("sip:agent2@acd.example.com", "x"), 8);
    EXPECT_EQ(newest("SUBSCRIBE").rfind("SUBSCRIBE sip:agent2@acd.example.com SIP/2.0\r\n", 0), 0u);
    action(3, "", 8);
    login("agent1");
    EXPECT_EQ(newest("SUBSCRIBE").rfind("SUBSCRIBE sip:agent1@192.0.2.5 SIP/2.0\r\n", 0), 0u);
    // The agent logs in twice with the same name and password in this test, and the list must
    // still hold a single entry for it.
    int copies = 0;
    for (const ecore_auth_info_t* info = driver_.context()->credentials; info != nullptr; info = info->next)
        copies += std::strcmp(info->username, "agent1") == 0 ? 1 : 0;
    EXPECT_EQ(copies, 1);
}

TEST_F(AcdTest, ALoginWhileItsSubscriptionLivesOnlyReportsAcdStatus) {
    login();
    answer_subscribe(1800);
    // Throws away the status reported by the answer, so that the check below sees just the second
    // login.
    statuses();
    // Set to a value that the first login did not report, which shows that the second reads the
    // setting afresh.
    line_->acd_status = 2;
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    login();
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), before);
    EXPECT_EQ(statuses(), (std::vector<std::pair<WPARAM, LPARAM>>{{7, 2}}));
    EXPECT_TRUE(support::log_contains("[001] SUB exist, no need to sub\n"));
}

TEST_F(AcdTest, TheAnswerReportsOneAfterStartUpThenAcdStatusAndSendsIt) {
    // The first answer after start-up reports 1 whatever acd_status says. After that a set
    // acd_status is reported, and 0 falls back to 1. Status 1 goes out as open and 2 as closed.
    const struct {
        int power_on;
        int acd_status;
        LPARAM reported;
        const char* basic;
    } cases[] = {{1, 2, 1, "open"}, {0, 2, 2, "closed"}, {0, 0, 1, "open"}};
    for (const auto& c : cases) {
        line_->power_on_registration = static_cast<uint16_t>(c.power_on);
        line_->acd_status = static_cast<uint16_t>(c.acd_status);
        login();
        answer_subscribe(1800);
        EXPECT_EQ(acd().state, SIPUA_ACD_LOGGED_IN);
        EXPECT_EQ(statuses(), (std::vector<std::pair<WPARAM, LPARAM>>{{7, c.reported}})) << c.acd_status;
        EXPECT_NE(body_of(newest("NOTIFY")).find(std::string("<basic>") + c.basic + "</basic>"), std::string::npos);
        // The start-up flag is used up by one answer, so a later login follows acd_status.
        EXPECT_EQ(line_->power_on_registration, 0);
        action(3);  // logout, so that the next login subscribes
        statuses();
    }
    EXPECT_TRUE(support::log_contains("[001] login ACD succ\n"));
    // The answer to the unsubscription.
    answer_subscribe(0);
    // The logout of the last round sent an unsubscription, and its 200 with Expires 0 is what
    // moves the state from logged out to confirmed.
    EXPECT_EQ(acd().state, SIPUA_ACD_LOGOUT_CONFIRMED);
    EXPECT_TRUE(support::log_contains("[001] logout ACD succ\n"));
}

TEST_F(AcdTest, PidfStatusFromTheRfcExamplesAndTheRpidRefinements) {
    // With server type 0 the basic element alone decides, open giving 1 and closed giving 2. With
    // type 8 the activities refine it: on the phone turns open into 2, and unknown turns closed
    // into 0. Open without activities stays 1.
    const struct {
        const char* fixture;
        int server_type;
        int status;
    } cases[] = {
        {"rfc3863_open.xml", 0, 1},          {"rfc3863_closed.xml", 0, 2},
        {"rfc4480_on_the_phone.xml", 0, 1},  {"rfc4480_on_the_phone.xml", 8, 2},
        {"rfc4480_closed_unknown.xml", 0, 2}, {"rfc4480_closed_unknown.xml", 8, 0},
        {"rfc3863_open.xml", 8, 1},
    };
    for (const auto& c : cases) {
        line_->server_type = c.server_type;
        const std::string text = support::read_file(std::string(SUB_FIXTURES) + "/" + c.fixture).value();
        EXPECT_EQ(sipua_acd_parse_pidf(text.data(), static_cast<int>(text.size())), c.status)
            << c.fixture << " type " << c.server_type;
    }
    line_->server_type = 8;
    // The namespace URIs are mere placeholders here, so this passes because the elements are found
    // by their prefixed names. Busy outweighs the open in basic.
    const std::string busy = "<presence xmlns:dm=\"d\" xmlns:rpid=\"r\"><tuple id=\"1\"><status><basic>open</basic>"
                             "</status></tuple><dm:person><rpid:activities><rpid:busy/></rpid:activities></dm:person>"
                             "</presence>";
    EXPECT_EQ(sipua_acd_parse_pidf(busy.data(), static_cast<int>(busy.size())), 2);
    EXPECT_TRUE(support::log_contains("[001] acd xml status=2\n"));
    line_->server_type = 0;
    // A basic element with an unknown word or no text gives 0, a status that can be reported.
    // Without a basic element, with a prefixed root or with XML that breaks off, the result is -1.
    const struct {
        const char* body;
        int status;
    } words[] = {
        {"<presence><tuple><status><basic>away</basic></status></tuple></presence>", 0},
        {"<presence><tuple><status><basic/></status></tuple></presence>", 0},
        {"<presence><tuple><status/></tuple></presence>", -1},
        {"<pidf:presence><tuple><status><basic>open</basic></status></tuple></pidf:presence>", -1},
        {"<presence><tuple", -1},
    };
    for (const auto& w : words)
        EXPECT_EQ(sipua_acd_parse_pidf(w.body, static_cast<int>(std::strlen(w.body))), w.status) << w.body;
    EXPECT_TRUE(support::log_contains("[001] Status string NULL!\n"));
    EXPECT_TRUE(support::log_contains("[001] presence state=away\n"));
}

TEST_F(AcdTest, NotifiesReportTheAgentStatusAndTheEndOfTheSubscription) {
    ecore_subscribe_t* s = acd_subscription();
    const std::string closed = "<presence><tuple id=\"a\"><status><basic>closed</basic></status></tuple></presence>";
    // Goes through the general dispatcher, so routing by event is covered too, and the mixed case
    // shows that the content type is compared without regard to case.
    handle(sipua_notify_dispatch, in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                                            notify_with("presence", "Application/PIDF+XML", closed)));
    // Another content type reports nothing, which is why a single status is expected below for two
    // events.
    handle(sipua_acd_on_notify, in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("presence", "text/plain", closed)));
    EXPECT_EQ(statuses(), (std::vector<std::pair<WPARAM, LPARAM>>{{7, 2}}));

    EXPECT_EQ(handle(sipua_acd_on_notify, in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("presence", "", closed))),
              -1);
    EXPECT_TRUE(support::log_contains("[001] acd content null\n"));
    ecore_event_t* outside = in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("presence", kPidf, closed));
    // Without a dialog id the NOTIFY cannot be tied to the login and is discarded, although its
    // body is valid.
    outside->dialog_id = 0;
    handle(sipua_acd_on_notify, outside);
    EXPECT_TRUE(support::log_contains("[001] acd notify discard\n"));
    EXPECT_EQ(sipua_acd_on_notify(nullptr), -1);

    // Terminated: the subscription is already gone; the reference comes with the request.
    acd().state = SIPUA_ACD_LOGGED_IN;
    ecore_event_t* ended = in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("presence", kPidf, closed), 3);
    // An id that belongs to no subscription, so the handler cannot look the reference up there and
    // has to take it from the request.
    ended->subscription_id = 9999;
    ended->request->app_value = 7;
    timers_.clear();
    handle(sipua_acd_on_notify, ended);
    // The body says closed, but for a terminated subscription the end counts: status 0 is
    // reported, the state is reset and the check timer is stopped.
    EXPECT_EQ(statuses(), (std::vector<std::pair<WPARAM, LPARAM>>{{7, 0}}));
    EXPECT_EQ(acd().state, SIPUA_ACD_NONE);
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6536"}));
    EXPECT_TRUE(support::log_contains("[001] acd notify terminated discard\n"));
}

TEST_F(AcdTest, FailuresByAnswer) {
    // A final refusal reports 3 if acd_status is set and 0 if it is not, as 403 and 404 show. An
    // authentication challenge is left alone until three retries are used up. A 481 to a refresh
    // subscribes anew for server types 8 and 10, but not for type 2, and a 481 to an initial
    // request is final. A 500 changes nothing.
    const struct {
        int code;
        bool refresh;
        int server_type;
        int acd_status;
        int retries;
        std::vector<std::pair<WPARAM, LPARAM>> posted;
        int state;        // -1: unchanged
        bool resubscribed;
        const char* log;
    } cases[] = {
        {403, false, 0, 2, 0, {{7, 3}}, 3, false, "[001] ACD SUB dialog fail with 403\n"},
        {404, false, 0, 0, 0, {{7, 0}}, 3, false, "[001] ACD SUB dialog fail with 404\n"},
        {406, true, 0, 1, 0, {{7, 3}}, 3, false, "[001] ACD SUB dialog fail with 406\n"},
        {401, true, 0, 0, 2, {}, -1, false, ""},
        {407, true, 0, 0, 3, {{7, 0}}, 3, false, "[001] ACD SUB dialog fail with auth fail\n"},
        {481, true, 10, 0, 0, {}, 3, true, "[001] ACD RESUB fail, try again\n"},
        {481, true, 8, 0, 0, {}, 3, true, "[001] ACD RESUB fail, try again\n"},
        {481, false, 10, 0, 0, {{7, 0}}, 3, false, "[001] 481 for init SUB, no need to try again \n"},
        {481, true, 2, 0, 0, {}, 3, false, ""},
        {500, true, 0, 0, 0, {}, -1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        line_->server_type = c.server_type;
        line_->acd_status = static_cast<uint16_t>(c.acd_status);
        login();
        // Puts the record into a known state, so that rows with state -1 can show it was left as
        // it was.
        acd().state = SIPUA_ACD_LOGIN_REQUESTED;
        // Added in front of the subscription made by the login, with a dialog whose retry count
        // can be set.
        ecore_subscribe_t* s = acd_subscription();
        // Copied now, because the handler may free the subscription before it is looked for again.
        const int id = s->id;
        s->dialogs->retry_count = c.retries;
        // Drops what the login posted, so that only the effect of the failure is compared.
        statuses();
        support::clear_log();
        const size_t sent = driver_.sent_texts("SUBSCRIBE").size();
        const int result = handle(sipua_sub_on_failure, failure(s, c.code, c.refresh));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(statuses(), c.posted);
        EXPECT_EQ(acd().state, c.state < 0 ? SIPUA_ACD_LOGIN_REQUESTED : c.state);
        driver_.run();
        EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent + (c.resubscribed ? 1u : 0u));
        // By id: the new subscription may take the freed one's memory.
        bool kept = false;
        for (ecore_subscribe_t* live = driver_.context()->subscriptions; live != nullptr; live = live->next)
            kept = kept || live->id == id;
        // The old subscription is removed exactly in the rows that subscribe anew; otherwise it
        // stays on the list.
        EXPECT_EQ(kept, !c.resubscribed);
        if (c.log[0] != '\0') {
            EXPECT_TRUE(support::log_contains(c.log));
        }
        action(3);
    }
    // Called directly, the ACD handler returns -1 for a code it does not treat. Through
    // sipua_sub_on_failure the same code gave 0 in the table above.
    EXPECT_EQ(handle(sipua_acd_on_failure, failure(driver_.context()->subscriptions, 500, false)), -1);
    // No answer at all; the power-on flag is cleared by any failure.
    line_->power_on_registration = 1;
    handle(sipua_acd_on_failure, failure(driver_.context()->subscriptions, 0, false));
    EXPECT_TRUE(support::log_contains("[001] ACD SUB no response\n"));
    EXPECT_EQ(line_->power_on_registration, 0);
}

TEST_F(AcdTest, AvailabilityByNotifyAndLogoutInOrder) {
    login();
    answer_subscribe(1800);
    // Nobody asked for this NOTIFY: the answer to the login makes the client report its
    // availability by itself.
    const std::string first = newest("NOTIFY");
    EXPECT_EQ(header(first, "Subscription-State"), "active");
    EXPECT_EQ(header(first, "Content-Type"), "application/pidf+xml");
    EXPECT_EQ(header(first, "Event"), "presence");
    EXPECT_EQ(header(first, "Allow-Events"), "talk,hold,conference,refer,check-sync");
    EXPECT_EQ(header(first, "Supported"), "gruu, path");
    EXPECT_EQ(header(first, "Allow"),
              "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, "
              "MESSAGE");
    const std::string body = body_of(first);
    // The marker is 11 characters long, so this is where the id starts, and stoi stops at the
    // closing quote. The number differs between runs, hence it is read from the body and put into
    // the expected text.
    const size_t id_at = body.find("<tuple id=\"") + 11;
    const int tuple = std::stoi(body.substr(id_at));
    EXPECT_GE(tuple, 1000);
    EXPECT_EQ(body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
                    "entity=\"sip:agent1@192.0.2.5\">\r\n<tuple id=\"" +
                        std::to_string(tuple) +
                        "\">\r\n<status><basic>open</basic></status>\r\n</tuple>\r\n</presence>\r\n");

    // Completes the first NOTIFY, so that no request is pending in the dialog when the next one is
    // sent.
    answer_notify();
    action(2);
    // The tuple id goes up by one with the next body, so 1000 would be followed by 1001.
    EXPECT_NE(body_of(newest("NOTIFY")).find("<tuple id=\"" + std::to_string(tuple + 1) + "\">\r\n<status><basic>closed"),
              std::string::npos);
    EXPECT_TRUE(support::log_contains("[001] change key 7 status to 2\n"));
    statuses();

    answer_notify();
    const size_t before = sent_methods().size();
    timers_.clear();
    action(3);
    const std::vector<std::string> methods = sent_methods();
    // Exactly two requests, in this order: the last availability has to go out before the
    // unsubscription ends the dialog that carries it.
    ASSERT_EQ(methods.size(), before + 2);
    EXPECT_EQ(methods[before], "NOTIFY");
    EXPECT_EQ(methods[before + 1], "SUBSCRIBE");
    EXPECT_NE(body_of(driver_.sent_texts("NOTIFY").back()).find("<basic>unknown</basic>"), std::string::npos);
    EXPECT_EQ(header(newest("SUBSCRIBE"), "Expires"), "0");
    EXPECT_EQ(statuses(), (std::vector<std::pair<WPARAM, LPARAM>>{{7, 0}}));
    // The state stays at logged out until the 200 to the unsubscription confirms it.
    EXPECT_EQ(acd().state, SIPUA_ACD_LOGGED_OUT);
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6536"}));
}

TEST_F(AcdTest, ServerTypeEightPublishesTheAvailability) {
    line_->server_type = 8;
    login();
    // Sent straight after the login, as the SUBSCRIBE has not been answered yet in this test.
    const std::string publish = newest("PUBLISH");
    ASSERT_FALSE(publish.empty());
    EXPECT_EQ(publish.rfind("PUBLISH sip:agent1@192.0.2.5 SIP/2.0\r\n", 0), 0u) << publish;
    EXPECT_EQ(header(publish, "Event"), "presence");
    EXPECT_EQ(header(publish, "Expires"), "1800");
    EXPECT_EQ(joined(publish, "Max-Forwards"), "70");
    EXPECT_EQ(header(publish, "Content-Type"), "application/pidf+xml");
    EXPECT_FALSE(header(publish, "Contact").empty());
    // The body is compared whole, with the tuple id taken from the text itself because its start
    // value is not fixed.
    const std::string body = body_of(publish);
    const int tuple = std::stoi(body.substr(body.find("<tuple id=\"") + 11));
    EXPECT_EQ(body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
              "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"\r\nxmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
              "entity=\"sip:agent1@192.0.2.5\">\r\n<tuple id=\"" +
                  std::to_string(tuple) +
                  "\">\r\n<status>\r\n<basic>open</basic>\r\n</status>\r\n</tuple>\r\n<dm:person id=\"***\">\r\n"
                  "<rpid:activities>\r\n<rpid:unknown/>\r\n</rpid:activities>\r\n</dm:person>\r\n</presence>\r\n");
    // Here the status is reported on publishing, without waiting for an answer to the
    // subscription.
    EXPECT_EQ(statuses(), (std::vector<std::pair<WPARAM, LPARAM>>{{7, 1}}));

    // For this server, unavailable keeps basic at open and says busy in the activity, unlike the
    // NOTIFY body, which says closed. Logout is the one that publishes closed.
    const struct {
        LPARAM action;
        const char* basic;
        const char* activity;
        std::vector<std::pair<WPARAM, LPARAM>> posted;
    } cases[] = {{2, "open", "busy", {{7, 2}}}, {1, "open", "unknown", {{7, 1}}}, {3, "closed", "unknown", {{7, 0}}}};
    for (const auto& c : cases) {
        action(c.action);
        const std::string sent = body_of(newest("PUBLISH"));
        EXPECT_NE(sent.find(std::string("<basic>") + c.basic + "</basic>"), std::string::npos) << c.action;
        EXPECT_NE(sent.find(std::string("<rpid:") + c.activity + "/>"), std::string::npos) << c.action;
        EXPECT_EQ(statuses(), c.posted) << c.action;
    }
    // The two ways exclude each other: with PUBLISH in use, none of the steps above sends a
    // NOTIFY.
    EXPECT_EQ(driver_.sent_count("NOTIFY"), 0);

    // A login without extra data does not subscribe but still publishes.
    const size_t subscribes = driver_.sent_texts("SUBSCRIBE").size();
    // Counted after the logout, so the difference below comes from the bare login alone.
    const size_t publishes = driver_.sent_texts("PUBLISH").size();
    action(0);
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), subscribes);
    EXPECT_EQ(driver_.sent_texts("PUBLISH").size(), publishes + 1);
}

TEST_F(AcdTest, TheCheckTimerResubscribesOnlyALostLoginOfThisAccount) {
    // Delivers the tick by hand through the worker's timer entry, so the test does not have to
    // wait for the interval.
    auto fire = [this] {
        ORV_MsgQueueHelper::msgObject tick(TM_TIMER, SIPUA_TIMER_ACD_CHECK, 0, nullptr, 0, nullptr);
        sipua_worker_on_timer(tick);
        driver_.run();
    };
    login();
    const size_t sent = driver_.sent_texts("SUBSCRIBE").size();
    // The SUBSCRIBE has not been answered yet, but a subscription on the list is enough for the
    // check to leave it alone.
    fire();
    EXPECT_TRUE(support::log_contains("[001] check ACD SUB timer\n"));
    EXPECT_TRUE(support::log_contains("[001] ACD SUB exist,do nothing\n"));
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent);

    // The subscription is gone.
    ecore_subscribe_remove(driver_.context()->subscriptions->id);
    // The state still says that a login was requested, so the differing account is the one thing
    // that can stop the check here.
    acd().account = 2;
    fire();
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent) << "a login of another account";
    acd().account = 1;
    // With the account right again, it is now the state that forbids subscribing: a wanted logout
    // must not be undone by the timer.
    acd().state = SIPUA_ACD_LOGGED_OUT;
    fire();
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), sent) << "logged out";
    acd().state = SIPUA_ACD_LOGGED_IN;
    fire();
    EXPECT_TRUE(support::log_contains("[001] ACD SUB didn't exist, RESUB ACD\n"));
    const std::vector<std::string> texts = driver_.sent_texts("SUBSCRIBE");
    // One more in total, so the two earlier ticks sent nothing late either.
    ASSERT_EQ(texts.size(), sent + 1);
    // The agent is taken from the record kept since the login, as the tick itself carries no data.
    EXPECT_EQ(texts.back().rfind("SUBSCRIBE sip:agent1@192.0.2.5 SIP/2.0\r\n", 0), 0u);
}

TEST_F(AcdTest, AgentRecordsAreCheckedAndThePasswordNeverLogged) {
    // A record is two fields of 100 bytes, each ending in a zero. The first sample is one byte
    // short of 200, the second has no terminator in the agent name and the third none in the
    // password. Reading either as a string would run past its field.
    for (const std::string& extra : {std::string(199, 'a'), std::string(100, 'a') + std::string(100, '\0'),
                                     std::string("agent1") + std::string(94, '\0') + std::string(100, 'p')}) {
        support::clear_log();
        action(0, extra);
        EXPECT_TRUE(support::log_contains("message 0x4001d")) << extra.size();
        // A rejected record must leave no trace of a login, otherwise the check timer could later
        // subscribe with it.
        EXPECT_EQ(acd().state, SIPUA_ACD_NONE);
    }
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), 0u);

    support::clear_log();
    // Server type 8 brings the PUBLISH path in, so the login, its answer, two status changes and
    // the log they write are covered together.
    line_->server_type = 8;
    login();
    answer_subscribe(1800);
    action(1);
    action(3);
    // Makes sure that requests really went out, as a log without any activity would pass the
    // search below for no reason.
    EXPECT_GT(driver_.sent_texts("PUBLISH").size(), 0u);
    for (const support::log_line& line : support::logged_lines())
        EXPECT_EQ(line.text.find(kAgentSecret), std::string::npos) << line.text;
}

}  // namespace
}  // namespace subua
