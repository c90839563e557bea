// The user-profile subscription: targets, SIP_MSG_GCS_SUBSCRIBE as the phone application posts
// it (subscribe, refuse the account itself, unsubscribe by user), the 423 answer and the NOTIFY
// record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "sub_ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_gcs_api.h"

namespace subua {
namespace {

// Gives the account user 201 and a subscription time of 1800 s, which the tests recognise in the
// sent requests whenever no time was passed in. Tests either call the subscribe functions directly
// or go through post(), and then read the SUBSCRIBE that left the stack.
class GcsTest : public SubUaTest {
protected:
    GcsTest() {
        std::strcpy(line_->user_name, "201");
        line_->subscribe_gcs = 1;
        line_->subscribe_gcs_expire = 1800;
    }

    // SIP_MSG_GCS_SUBSCRIBE through the worker's message table; the handler's result.
    static int post(WPARAM subscribe, const std::string& text) {
        // The length counts the closing NUL, so an empty text still arrives as a record of one
        // byte and the handler can read it as a C string.
        ORV_MsgQueueHelper::msgObject msg(SIP_MSG_GCS_SUBSCRIBE, subscribe, 0, text.c_str(), text.size() + 1, nullptr);
        // The handler is looked up by message id, so a missing or wrong table entry fails these
        // tests as well.
        return sipua_disp_find_app_handler(msg)(msg);
    }

    std::string request_line() {
        const std::string sent = last_subscribe();
        return sent.substr(0, sent.find("\r\n"));
    }
};

TEST_F(GcsTest, Targets) {
    const struct {
        const char* target;
        int port;
        const char* request_line;
    } cases[] = {
        {"202", 5060, "SUBSCRIBE sip:202@192.0.2.5 SIP/2.0"},
        {"202", 5061, "SUBSCRIBE sip:202@192.0.2.5 SIP/2.0"},
        {"202", 5070, "SUBSCRIBE sip:202@192.0.2.5:5070 SIP/2.0"},
        {"202@pbx.example", 5070, "SUBSCRIBE sip:202@pbx.example SIP/2.0"},
        {"<sip:202@pbx.example:5080>", 5060, "SUBSCRIBE sip:202@pbx.example:5080 SIP/2.0"},
    };
    for (const auto& c : cases) {
        line_->server_port = static_cast<uint16_t>(c.port);
        ASSERT_EQ(sipua_gcs_subscribe(c.target, 900), 0) << c.target;
        EXPECT_EQ(request_line(), c.request_line);
        const std::string sent = last_subscribe();
        EXPECT_EQ(header(sent, "Event"), "ua-profile;profile-type=user");
        EXPECT_EQ(header(sent, "Accept"), "application/service-user-profile+xml");
        EXPECT_EQ(header(sent, "Expires"), "900");
        // 34 is the application type that the later tests hand to subscribe() to create the same
        // kind of subscription.
        EXPECT_EQ(driver_.context()->subscriptions->outgoing_subscribe->orig_request->app_type, 34);
    }
    line_->server_port = 5060;
    // A missing target gives -2, while an account that may not subscribe gives -1. The state goes
    // back to 2 before the feature is switched off, so that each -1 has a single cause.
    EXPECT_EQ(sipua_gcs_subscribe("", 900), -2);
    EXPECT_EQ(sipua_gcs_subscribe(nullptr, 900), -2);
    line_->line_state = 3;
    EXPECT_EQ(sipua_gcs_subscribe("202", 900), -1) << "not registered";
    line_->line_state = 2;
    line_->subscribe_gcs = 0;
    EXPECT_EQ(sipua_gcs_subscribe("202", 900), -1) << "feature off";
    line_->subscribe_gcs = 1;

    // Without a target or a time, the account's own user 201 and its 1800 s are used.
    ASSERT_EQ(sipua_gcs_subscribe_own(nullptr), 0);
    EXPECT_EQ(request_line(), "SUBSCRIBE sip:201@192.0.2.5 SIP/2.0");
    EXPECT_EQ(header(last_subscribe(), "Expires"), "1800");
}

TEST_F(GcsTest, MessageSubscribesOthersAndEndsByUser) {
    const struct {
        const char* text;
        int result;
    } refused[] = {{"201", -2}, {"sip:201@192.0.2.5", -2}, {"201@other.example", -2}, {"", -2}};
    const int before = driver_.sent_count("SUBSCRIBE");
    for (const auto& r : refused) EXPECT_EQ(post(1, r.text), r.result) << r.text;
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), before);
    // Only the account's own user is refused; a part of it is another user.
    for (const char* text : {"2", "20"}) {
        EXPECT_EQ(post(1, text), 0) << text;
        EXPECT_EQ(request_line(), "SUBSCRIBE sip:" + std::string(text) + "@192.0.2.5 SIP/2.0");
        EXPECT_EQ(header(last_subscribe(), "Expires"), "1800");
    }
    // The scheme may be in capitals and the host does not count, but 2010 is not own merely
    // because it begins with 201.
    EXPECT_EQ(sipua_gcs_target_is_own("SIP:201@x"), 1);
    EXPECT_EQ(sipua_gcs_target_is_own("2010"), 0);

    // Answered subscriptions to 20 at two hosts and to 2; an unsubscribe by user part ends both 20s.
    ecore_subscribe_t* a = subscribe(34, "<sip:20@192.0.2.5>", "ua-profile;profile-type=user");
    ecore_subscribe_t* b = subscribe(34, "<sip:20@pbx.example>", "ua-profile;profile-type=user");
    ecore_subscribe_t* c = subscribe(34, "<sip:2@192.0.2.5>", "ua-profile;profile-type=user");
    // The host matches neither subscription, so a and b can end by the user 20 alone. User 2, a
    // prefix of 20, must stay.
    EXPECT_EQ(post(0, "sip:20@elsewhere.example"), 0);
    EXPECT_EQ(a->state, 3);
    EXPECT_EQ(b->state, 3);
    EXPECT_NE(c->state, 3);
    EXPECT_EQ(header(last_subscribe(), "Expires"), "0");
}

TEST_F(GcsTest, IntervalTooBriefSubscribesTheToUserAgain) {
    subscribe(34, "<sip:202@pbx.example>", "ua-profile;profile-type=user", false);
    // Kept before the failure is handled, because last_subscribe() returns the new request
    // afterwards.
    const std::string request = last_subscribe();
    handle(sipua_gcs_on_failure,
           event(ECORE_SUBSCRIPTION_REQUESTFAILURE, request,
                 "SIP/2.0 423 Interval Too Brief\r\nVia: SIP/2.0/UDP 192.0.2.10\r\nMin-Expires: 3600\r\n\r\n"));
    // The refused request went to pbx.example, but the retry takes the user 202 from it and adds
    // the registrar's host. The time comes from Min-Expires.
    EXPECT_EQ(request_line(), "SUBSCRIBE sip:202@192.0.2.5 SIP/2.0");
    EXPECT_EQ(header(last_subscribe(), "Expires"), "3600");
    EXPECT_TRUE(support::log_contains("[001] Subscribe for Service variables supervision Fail!\n"));
    EXPECT_TRUE(support::log_contains("[001] Subscribe with new expire time (3600)\n"));
    const int before = driver_.sent_count("SUBSCRIBE");
    handle(sipua_gcs_on_failure, event(ECORE_SUBSCRIPTION_REQUESTFAILURE, request,
                                       "SIP/2.0 404 Not Found\r\nVia: SIP/2.0/UDP 192.0.2.10\r\n\r\n"));
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), before);
}

TEST_F(GcsTest, NotifyPostsUserAndBody) {
    // Both values are longer than their fields: of 200 and 1500 characters, 127 and 1023 remain,
    // each followed by a NUL.
    const std::string from_user(200, 'u');
    const std::string body(1500, 'x');
    std::string text = notify_text("ua-profile;profile-type=user", "Content-Type: application/service-user-profile+xml\r\n",
                                   body);
    // 15 is the length of the searched text, so bob is replaced and the rest of the header stays.
    text.replace(text.find("From: <sip:bob@"), 15, "From: <sip:" + from_user + "@");
    handle(sipua_gcs_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, text));
    std::vector<support::QueueMessage> sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_GCS_NOTIFY_BODY);
    EXPECT_EQ(sent[0].wparam, 1);
    EXPECT_EQ(sent[0].lparam, 0);
    ASSERT_EQ(sent[0].extra.size(), static_cast<size_t>(SIPUA_GCS_NOTIFY_SIZE));
    sipua_gcs_notify_t record;
    std::memcpy(&record, sent[0].extra.data(), sizeof record);
    EXPECT_EQ(std::string(record.user), from_user.substr(0, 127));
    EXPECT_EQ(std::string(record.body), body.substr(0, 1023));

    // Drops the message read above, so that the empty check below speaks for the next two NOTIFYs
    // alone.
    fresh_phone();
    handle(sipua_gcs_on_notify,
           event(ECORE_SUBSCRIPTION_NOTIFY,
                 notify_text("ua-profile;profile-type=user",
                             "Content-Type: application/xml\r\nSubscription-State: TERMINATED;reason=timeout\r\n", "<a/>")));
    handle(sipua_gcs_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("ua-profile;profile-type=user", "", "<a/>")));
    EXPECT_TRUE(phone_messages().empty());
    EXPECT_TRUE(support::log_contains("[001] notify without content type !\n"));
}

}  // namespace
}  // namespace subua
