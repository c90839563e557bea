// Feature-key synchronisation: the subscription under bBroadsoftFeatureKeySync, bodies posted
// as the phone application posts SIP_MSG_FEATURE_KEY_SYNC going out oldest first on the answers,
// the bounded queue, failures and time-outs, the NOTIFY pass-through and the retry rules with
// timer 6544 (recorded; fired by the test).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_transaction.h"
#include "sub_ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_featurekey_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subua {
namespace {

// Runs the feature-key subscription against a simulated stack and checks what goes out to the
// server and what is posted to the phone application. post() enters a body through the worker's
// message table, answer() feeds a response to the newest SUBSCRIBE and hands the resulting events
// to the handlers, and those may send the next waiting body. The queue and the in-progress flag
// live in the context's feature_keys, shared by all steps of a test. Timers are only recorded in
// timers_, so a test fires one by calling the worker's timer handler itself.
constexpr const char* kOwn = "\"Alice\" <sip:alice@192.0.2.5>";

// Starts with the setting on; the tests then change the setting, the line or the answers and look
// at the subscription list, the sent requests and the posted messages.
class FeatureKeyTest : public SubUaTest {
protected:
    FeatureKeyTest() {
        set_sync(1);
        // The SUBSCRIBEs below are expected with Expires 630, thirty more than this value.
        line_->server_expires = 600;
        // A value that is neither 0 nor 1, so that a later 0 or 1 proves the code has written the
        // field.
        line_->feature_key_sub_result = 7;
    }

    // Can be called in the middle of a test: the code under test is expected to follow the new
    // value without a restart.
    void set_sync(int on) {
        root_.write("/config/user/user.ini", "[Features]\nbBroadsoftFeatureKeySync=" + std::to_string(on) + "\n");
    }

    // A message of the phone application through the worker's message table.
    static int post(MSGID id, const std::string& extra, WPARAM wparam = 0, LPARAM lparam = 0) {
        // The size counts the terminating NUL, so even an empty text arrives as one byte. The
        // message points into extra, which lives until the handler has returned.
        ORV_MsgQueueHelper::msgObject msg(id, wparam, lparam, extra.c_str(), extra.size() + 1, nullptr);
        return sipua_disp_find_app_handler(msg)(msg);
    }

    // The feature-key subscription made, its SUBSCRIBE not answered yet.
    ecore_subscribe_t* requested() {
        EXPECT_EQ(sipua_feature_key_subscribe(nullptr), 0);
        driver_.run();
        // Returns the head of the list, so the helper suits tests that hold no other subscription.
        return driver_.context()->subscriptions;
    }

    // The feature-key subscription made and answered 200 with its dialog.
    ecore_subscribe_t* subscribed() {
        ecore_subscribe_t* s = requested();
        answer(s, 200);
        return s;
    }

    // Answers the subscription's newest SUBSCRIBE and hands the stack events to the list's
    // handlers, as the worker's drain does.
    void answer(ecore_subscribe_t* s, int status) {
        // The SUBSCRIBE to be answered may still be queued; it has to be sent before its
        // transaction can be looked up.
        driver_.run();
        // Before the first answer the dialogs pointer can be null; the lookup is then made for the
        // subscription alone.
        core_transaction_t* last = ecore_find_last_out_subscribe(s, s->dialogs);
        ASSERT_NE(last, nullptr);
        // Only a 200 carries Expires; failure answers go without it.
        const std::string extra = status == 200 ? "Expires: 630\r\n" : "";
        ASSERT_EQ(driver_.receive(support::StackDriver::response_text(last, status, "fk", extra)), 0);
        // The handlers run before answer() returns, but what they queue leaves with the next
        // driver run, for example in bodies().
        dispatch();
    }

    void dispatch() {
        for (ecore_event_t* e : driver_.take_events()) {
            if (e->type == ECORE_SUBSCRIPTION_ANSWERED) sipua_sub_on_answered(e);
            // The range test relies on the failure types lying next to each other in the
            // enumeration, from request failure to global failure. Other events, such as NOTIFYs,
            // are dropped here; the tests pass those to their handler directly.
            if (e->type >= ECORE_SUBSCRIPTION_REQUESTFAILURE && e->type <= ECORE_SUBSCRIPTION_GLOBALFAILURE)
                sipua_sub_on_failure(e);
        }
    }

    // Bodies of the SUBSCRIBEs sent, in order ("" for those without).
    std::vector<std::string> bodies() {
        driver_.run();
        std::vector<std::string> found;
        // Skips the four characters of the blank line, so a request without a body gives an empty
        // string and keeps its place in the list.
        for (const std::string& text : driver_.sent_texts("SUBSCRIBE")) found.push_back(text.substr(text.find("\r\n\r\n") + 4));
        return found;
    }

    std::vector<support::QueueMessage> posted(MSGID id) {
        std::vector<support::QueueMessage> found;
        for (const auto& message : phone_messages())
            if (message.id == id) found.push_back(message);
        return found;
    }

    int subscribes() {
        // Runs the driver first, so that queued requests are counted too.
        driver_.run();
        return driver_.sent_count("SUBSCRIBE");
    }

    int sync_in_progress() const { return driver_.context()->feature_keys.sync_in_progress; }
};

TEST_F(FeatureKeyTest, SubscribesItsOwnAddressOnlyWhenAllowed) {
    set_sync(0);
    EXPECT_EQ(sipua_feature_key_subscribe(nullptr), -1);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 0);
    set_sync(1);
    // From here the setting is on, so the line state alone is the reason for the refusal; after it
    // the same is checked for an inactive line.
    line_->line_state = 1;
    EXPECT_EQ(sipua_feature_key_subscribe(nullptr), -1);
    line_->line_state = 2;
    line_->active = 0;
    EXPECT_EQ(sipua_feature_key_subscribe(nullptr), -1);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 0);
    line_->active = 1;

    EXPECT_EQ(sipua_feature_key_subscribe(nullptr), 0);
    const std::string sent = last_subscribe();
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "SUBSCRIBE sip:alice@192.0.2.5 SIP/2.0");
    EXPECT_EQ(header(sent, "From").substr(0, std::strlen(kOwn)), kOwn);
    EXPECT_EQ(header(sent, "To"), kOwn);
    EXPECT_EQ(header(sent, "Event"), "as-feature-event");
    EXPECT_EQ(header(sent, "Expires"), "630");
    EXPECT_EQ(header(sent, "Accept"), "application/x-as-feature-event+xml");
    // Sending resets the result to 0; only the 200 below turns it into 1.
    EXPECT_EQ(line_->feature_key_sub_result, 0);
    ecore_subscribe_t* s = driver_.context()->subscriptions;
    answer(s, 200);
    EXPECT_EQ(line_->feature_key_sub_result, 1);
    EXPECT_TRUE(support::log_contains("[001] SUB feature key sync succ\n"));
    // A repeated call reports success but sends nothing, as the count on the next line shows.
    EXPECT_EQ(sipua_feature_key_subscribe(nullptr), 0);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 1) << "a live subscription exists";

    // Configuration area 37 with the setting off ends it.
    set_sync(0);
    ORV_MsgQueueHelper::msgObject change(BROAD_MSG_CONFIG_CHANGE, 37, 0, nullptr, 0, nullptr);
    sipua_worker_on_config_change(change);
    // Expires 0 is the unsubscribe. The subscription object still exists at this point and is
    // marked with state 3.
    EXPECT_EQ(header(last_subscribe(), "Expires"), "0");
    EXPECT_EQ(s->state, 3);
    EXPECT_EQ(line_->feature_key_sub_result, 0);
}

TEST_F(FeatureKeyTest, BodiesGoOutOldestFirstOnTheAnswers) {
    ecore_subscribe_t* s = subscribed();
    // All three are posted before any answer, so the first goes out and the other two have to
    // wait.
    for (const char* body : {"<first/>", "<second/>", "<third/>"}) EXPECT_EQ(post(SIP_MSG_FEATURE_KEY_SYNC, body), 0);
    // The empty entry is the initial SUBSCRIBE, which carries no body.
    EXPECT_EQ(bodies(), (std::vector<std::string>{"", "<first/>"}));
    const std::string sync = last_subscribe();
    EXPECT_EQ(header(sync, "Content-Type"), "application/x-as-feature-event+xml");
    EXPECT_EQ(header(sync, "Event"), "as-feature-event");
    EXPECT_EQ(header(sync, "Expires"), "630");
    // "<first/>" has 8 characters, while post() passed 9 bytes with the NUL.
    EXPECT_EQ(header(sync, "Content-Length"), "8") << "the NUL of the posted text is not sent";
    EXPECT_TRUE(support::log_contains("[001] SUB Feature Key sync:" + std::to_string(s->id) + "\n"));
    // This is the index of the last waiting body, not a count: two bodies wait at 0 and 1. An
    // empty queue gives -1.
    EXPECT_EQ(sipua_feature_key_last_pending(), 1);

    answer(s, 200);
    EXPECT_EQ(bodies().back(), "<second/>");
    answer(s, 200);
    EXPECT_EQ(bodies().back(), "<third/>");
    // The queue is empty by now, but the third body is still unanswered, so the flag stays set
    // until its answer.
    EXPECT_EQ(sync_in_progress(), 1);
    answer(s, 200);
    // The initial SUBSCRIBE and three bodies: the last answer finds nothing waiting and sends no
    // further request.
    EXPECT_EQ(bodies().size(), 4u);
    EXPECT_EQ(sync_in_progress(), 0);
    EXPECT_EQ(sipua_feature_key_last_pending(), -1);
    EXPECT_EQ(post(SIP_MSG_FEATURE_KEY_SYNC, "<fourth/>"), 0);
    EXPECT_EQ(bodies().back(), "<fourth/>") << "at once again";
    // Only the NUL is left of an empty text, and that is refused instead of being sent as an empty
    // body.
    EXPECT_EQ(post(SIP_MSG_FEATURE_KEY_SYNC, ""), -1);
    EXPECT_EQ(sipua_feature_key_send(nullptr, 3), -1);
    EXPECT_EQ(sipua_feature_key_send("<x/>", 0), -1);
}

TEST_F(FeatureKeyTest, TheQueueHoldsTenBodies) {
    subscribed();
    // Eleven posts: b0 goes out at once, and b1 to b10 fill the ten places 0 to 9.
    for (int n = 0; n <= 10; ++n) post(SIP_MSG_FEATURE_KEY_SYNC, "<b" + std::to_string(n) + "/>");
    EXPECT_EQ(sipua_feature_key_last_pending(), 9);
    const sipua_feature_key_pending_t& keys = driver_.context()->feature_keys;
    // The text is built from the stored size, so the check does not depend on a NUL after the
    // body.
    EXPECT_EQ(std::string(keys.entries[0].body, static_cast<size_t>(keys.entries[0].size)), "<b1/>");
    EXPECT_EQ(std::string(keys.entries[9].body, static_cast<size_t>(keys.entries[9].size)), "<b10/>");
    // When the queue is full the newest body is dropped and the older ones stay. The caller still
    // gets 0; just the log tells of the loss.
    EXPECT_EQ(post(SIP_MSG_FEATURE_KEY_SYNC, "<b11/>"), 0);
    EXPECT_EQ(std::string(keys.entries[9].body, static_cast<size_t>(keys.entries[9].size)), "<b10/>");
    EXPECT_TRUE(support::log_contains("[001] feature key sync dropped, 10 pending\n"));
}

TEST_F(FeatureKeyTest, AFailedSyncEndsItAndTheQueueWaitsForTheNextAnswer) {
    ecore_subscribe_t* s = subscribed();
    post(SIP_MSG_FEATURE_KEY_SYNC, "<one/>");
    post(SIP_MSG_FEATURE_KEY_SYNC, "<two/>");
    fresh_phone();
    // The 403 answers the SUBSCRIBE that carried "<one/>". That body is not sent again, while
    // "<two/>" stays in the queue.
    answer(s, 403);
    EXPECT_EQ(sync_in_progress(), 0);
    EXPECT_EQ(line_->feature_key_sub_result, 0);
    EXPECT_EQ(driver_.context()->subscriptions, nullptr) << "removed";
    const auto results = posted(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].lparam, 0);
    // The old timer is killed before the new one is set. No retry interval is configured in this
    // test, and 30 s is used.
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6544", "set 6544 30000"}));
    EXPECT_TRUE(support::log_contains("[001] Feature Key SUB fail, RESUB 30s later\n"));

    // A later body waits behind the one pending; the timer re-subscribes, the answer sends them.
    post(SIP_MSG_FEATURE_KEY_SYNC, "<three/>");
    // Index 1 means two waiting bodies, "<two/>" and "<three/>". Without a subscription the post
    // only queues.
    EXPECT_EQ(sipua_feature_key_last_pending(), 1);
    timers_.clear();
    ORV_MsgQueueHelper::msgObject timer(TM_TIMER, SIPUA_TIMER_FEATURE_KEY, 0, nullptr, 0, nullptr);
    // Stands in for the timer running out: the worker kills the timer and subscribes again.
    sipua_worker_on_timer(timer);
    EXPECT_EQ(timers_, std::vector<std::string>{"kill 6544"});
    driver_.run();
    ecore_subscribe_t* again = driver_.context()->subscriptions;
    ASSERT_NE(again, nullptr);
    // This answers the new subscription's own SUBSCRIBE, which has no body; its success starts the
    // queue again with the oldest entry.
    answer(again, 200);
    EXPECT_EQ(bodies().back(), "<two/>");
    answer(again, 200);
    EXPECT_EQ(bodies().back(), "<three/>");

    // A time-out of a sync SUBSCRIBE ends it too.
    post(SIP_MSG_FEATURE_KEY_SYNC, "<four/>");
    // The body in flight is "<three/>", which has not been answered yet; "<four/>" waits behind
    // it.
    EXPECT_EQ(sync_in_progress(), 1);
    // The event is made from the request alone, with no response, which is how a time-out reaches
    // the failure handler.
    ecore_event_t* timeout = event(ECORE_SUBSCRIPTION_REQUESTFAILURE, last_subscribe());
    timeout->subscription_id = again->id;
    fresh_phone();
    handle(sipua_sub_on_failure, timeout);
    EXPECT_EQ(sync_in_progress(), 0);
    const auto timed_out = posted(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT);
    ASSERT_EQ(timed_out.size(), 1u);
    EXPECT_EQ(timed_out[0].lparam, 0);
}

TEST_F(FeatureKeyTest, FailureAnswers) {
    // A request for credentials or for a longer interval is not a final failure: no retry timer,
    // no result for the phone application, and the subscription stays in the list.
    for (int status : {401, 407, 423}) {
        ecore_subscribe_t* s = requested();
        timers_.clear();
        fresh_phone();
        answer(s, status);
        EXPECT_TRUE(timers_.empty()) << status;
        EXPECT_TRUE(posted(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT).empty()) << status;
        EXPECT_EQ(driver_.context()->subscriptions, s) << status;
        // Without this the next round would find a live subscription and send no SUBSCRIBE of its
        // own.
        ecore_subscribe_remove(s->id);
    }
}

TEST_F(FeatureKeyTest, SubscriptionGoneIsMadeAnewOnceAtOnce) {
    ecore_subscribe_t* s = requested();
    const int old_id = s->id;
    const int before = subscribes();
    // 481 says that the server no longer knows the subscription, so a new one with its own id
    // replaces it without waiting for the timer.
    answer(s, 481);
    EXPECT_EQ(subscribes(), before + 1);
    ASSERT_NE(driver_.context()->subscriptions, nullptr);
    EXPECT_NE(driver_.context()->subscriptions->id, old_id);
    EXPECT_TRUE(timers_.empty());
    // No time has passed since the first 481, so the timer is set instead; this keeps a server
    // that always answers 481 from causing an endless loop of requests.
    answer(driver_.context()->subscriptions, 481);
    EXPECT_EQ(subscribes(), before + 1) << "a second 481 within the retry interval waits";
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6544", "set 6544 30000"}));
}

TEST_F(FeatureKeyTest, TerminatingNotifiesRetry) {
    // Hands the handler a NOTIFY that ends the subscription, with the given header text and the
    // reason already decoded, then sends what the handler queued.
    const auto terminated = [&](const std::string& state, int reason) {
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_NOTIFY,
                                 notify_text("as-feature-event", "Subscription-State: " + state + "\r\n"));
        e->subscription_id = 40;
        e->subscription_state = 3;
        e->reason = reason;
        e->request->app_type = 11;
        handle(sipua_feature_key_on_notify, e);
        driver_.run();
    };
    // In seconds; it replaces the 30 s seen in the other tests, so the timer below is set to 45000
    // ms.
    line_->sub_fail_retry_interval = 45;
    terminated("terminated", ECORE_REASON_OTHER);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 1) << "at once";
    EXPECT_TRUE(timers_.empty());
    EXPECT_TRUE(support::log_contains("[001] feature key notify is terminated\n"));
    // The subscription just made has to go, or the next attempt would find it live and the
    // unchanged count would prove nothing.
    ecore_subscribe_remove(driver_.context()->subscriptions->id);
    terminated("terminated;reason=whatever", ECORE_REASON_OTHER);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 1);
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6544", "set 6544 45000"})) << "the second within the interval";
    // 46 s is just past the interval of 45 s, so an immediate attempt is allowed again.
    driver_.advance_ms(46000);
    timers_.clear();
    terminated("terminated", ECORE_REASON_OTHER);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 2) << "after the interval at once again";

    // A probation notice waits for its retry-after: 60 s becomes 60000 ms, and 99999999 s is held
    // down to 86400000 ms, one day. Without retry-after, or with rejected or deactivated, no timer
    // is touched.
    const struct {
        const char* state;
        int reason;
        std::vector<std::string> timers;
    } cases[] = {
        {"terminated;reason=probation;retry-after=60", ECORE_REASON_PROBATION, {"kill 6544", "set 6544 60000"}},
        {"terminated;reason=probation;retry-after=99999999", ECORE_REASON_PROBATION, {"kill 6544", "set 6544 86400000"}},
        {"terminated;reason=probation", ECORE_REASON_PROBATION, {}},
        {"terminated;reason=rejected", ECORE_REASON_REJECTED, {}},
        {"terminated;reason=deactivated", ECORE_REASON_DEACTIVATED, {}},
    };
    for (const auto& c : cases) {
        timers_.clear();
        terminated(c.state, c.reason);
        EXPECT_EQ(timers_, c.timers) << c.state;
    }
    EXPECT_TRUE(support::log_contains("[001] Feature Key SUB probation, RESUB after 60 s\n"));
    // None of the five notices may send a SUBSCRIBE at once.
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 2);
}

TEST_F(FeatureKeyTest, NotifyBodiesPassThrough) {
    const std::string multipart =
        "--b1\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\n<DoNotDisturbEvent/>\r\n"
        "--b1\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\n<ForwardingEvent/>\r\n--b1--\r\n";
    // Each part of a multipart body is posted as its own message, in order, and the type is
    // compared without regard to case. A body of another type is ignored, while a NOTIFY with no
    // body at all is still reported, by lParam 1.
    const struct {
        std::string type;
        std::string body;
        std::vector<std::string> posts;  // extra data; "(1)": lParam 1 without extra data
    } cases[] = {
        {"application/x-as-feature-event+xml", "<DoNotDisturbEvent/>", {"<DoNotDisturbEvent/>"}},
        {"Application/X-AS-Feature-Event+XML", "<a/>", {"<a/>"}},
        {"multipart/mixed;boundary=b1", multipart, {"<DoNotDisturbEvent/>", "<ForwardingEvent/>"}},
        {"application/xml", "<a/>", {}},
        {"application/x-as-feature-event+xml", "", {"(1)"}},
        {"", "<a/>", {"(1)"}},  // the parser keeps no body without a type
    };
    for (const auto& c : cases) {
        // Clears the messages of the case before, so got holds just the posts of this one.
        fresh_phone();
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_NOTIFY,
                                 notify_text("as-feature-event",
                                             (c.type.empty() ? "" : "Content-Type: " + c.type + "\r\n") +
                                                 "Subscription-State: active\r\n",
                                             c.body));
        e->subscription_id = 40;
        e->subscription_state = 2;
        handle(sipua_feature_key_on_notify, e);
        std::vector<std::string> got;
        for (const auto& message : posted(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE)) {
            EXPECT_EQ(message.wparam, 1);
            // The marker keeps a post without extra data apart from one whose extra data is an
            // empty text.
            got.push_back(message.lparam == 1 ? "(1)" : message.extra);
        }
        EXPECT_EQ(got, c.posts) << c.type;
    }
    // An event that is not a subscription NOTIFY is dropped with a log line, even though its text
    // is a feature-key NOTIFY.
    handle(sipua_feature_key_on_notify, event(ECORE_MESSAGE_NEW, notify_text("as-feature-event", "", "<a/>")));
    EXPECT_TRUE(support::log_contains("[001] feature key notify discard\n"));
    // A missing event gives -1 and a log line of its own.
    EXPECT_EQ(sipua_feature_key_on_notify(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] afknh param err!\n"));
}

}  // namespace
}  // namespace subua
