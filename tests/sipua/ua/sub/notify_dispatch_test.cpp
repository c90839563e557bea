// The NOTIFY dispatch: the event table, dispatch in subscriptions, out of dialog and in calls,
// resynchronisation, PBX control, the retry rule, sipfrag status and the key status table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_handlers.h"
#include "sub_ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subua {
namespace {

using NotifyTest = SubUaTest;

// Each row feeds one Event value to the lookup and expects the id found for it. Parameters take
// part in the match: plain "dialog" gives 0 but "dialog;sla" gives 4, and the three "ua-profile"
// forms give 5, 6 and 7 by their parameters. "talk" gives -1 here, although
// sipua_notify_call_control acts on it inside calls.
TEST_F(NotifyTest, EventLookup) {
    const struct {
        const char* event;
        int id;
    } cases[] = {
        {"dialog", 0},
        {"Presence", 0},
        {"-", 0},
        {"dialog;sla", 4},
        {"message-summary", 1},
        {"reg", 2},
        {"line-seize", 3},
        {"ua-profile;profile-type=user;effective-by=0", 5},
        {"ua-profile;effective-by=0", 6},
        {"ua-profile;profile-type=device", 7},
        {"trelvik-xml", 8},
        {"conference", 10},
        {"led_control", 12},
        {"answer=true", 14},
        {"x-broadworks-call-center-status", 18},
        {"check-sync;reboot=false", 19},
        {"resubscribe-all", 19},
        {"talk", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(sipua_notify_event_lookup(c.event), c.id) << c.event;
    // The lookup logs its result on a miss as well as on a hit, so one line of each kind is
    // checked.
    EXPECT_TRUE(support::log_contains("[001] sipua event:talk == -1\n"));
    EXPECT_TRUE(support::log_contains("[001] sipua event:dialog;sla == 4\n"));
}

// The rows are judged by the log line that each handler leaves, because most of these NOTIFYs
// carry no body and the handlers stop early.
TEST_F(NotifyTest, DispatchInsideSubscriptions) {
    const struct {
        const char* event;
        int type;
    } cases[] = {
        {"", 0},  // message waiting
        {"dialog", 3},
        {"presence", 13},
        {"call-info", 5},   // the shared line
        {"dialog;sla", 7},  // the bridged line
        {"as-feature-event", 11},
        {"x-broadworks-callpark", 31},
        {"vnd-microsoft-roaming-self", 0},
        {"unknown-package", 0},
    };
    for (const auto& c : cases) {
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_NOTIFY, notify_text(c.event));
        // The type is set by hand on the request since no subscription was made that could supply
        // it. Together with the Event value it describes the subscription in which the NOTIFY
        // arrives.
        e->request->app_type = c.type;
        handle(sipua_notify_dispatch, e);
    }
    EXPECT_TRUE(support::log_contains("[001] notify event null\n"));
    EXPECT_TRUE(support::log_contains("[001] MWI content null\n"));
    EXPECT_TRUE(support::log_contains("[001] feature key notify discard\n"));
    EXPECT_TRUE(support::log_contains("[001] get notify msg for ACD\n"));
    // This comes from the "call-info" row. Its NOTIFY gives nothing but the event name, so the
    // index is logged as -1.
    EXPECT_TRUE(support::log_contains("[001] SCA update: appearance_index=[-1] appearance_state=[4]\n"));
    // The ACD and call-park handlers take these (no dialog: discarded).
    EXPECT_TRUE(support::log_contains("[001] acd notify discard\n"));
    EXPECT_TRUE(support::log_contains("[001] callpark notify discard\n"));
    // The remote answer trigger.
    handle(sipua_notify_dispatch, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("answer=true")));
    // This is the test's first read of the phone queue, so a size of one also shows that none of
    // the table rows above posted to the phone.
    const auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_CLICK_TO_DIAL);
    EXPECT_EQ(sent[0].lparam, 0);
}

// A NOTIFY outside dialogs from the server, through the stack: the Call-ID, To tag, Event and body.
std::string received_notify(const std::string& call_id, const std::string& to_tag, const std::string& event,
                            const std::string& type, const std::string& body) {
    // The branch is built from the Call-ID, so two texts with different Call-IDs belong to
    // different transactions: "hd1" gives "z9hG4bKhd1". Content-Length is counted from the body,
    // which is 17 for the logon XML below, so a changed body needs no other edit. CSeq and the
    // From tag are fixed, so a second NOTIFY in the same dialog would need them made variable.
    return "NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK" + call_id + "\r\n"
           "From: <sip:prov@192.0.2.5>;tag=p1\r\n"
           "To: <sip:alice@192.0.2.10>;tag=" + to_tag + "\r\n"
           "Call-ID: " + call_id + "\r\nCSeq: 1 NOTIFY\r\nEvent: " + event + "\r\nContent-Type: " + type +
           "\r\nMax-Forwards: 70\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The provisioning and hot-desking NOTIFYs reach their modules: the provisioning URL goes to the
// provisioning program, the pushed XML to the phone application.
TEST_F(NotifyTest, ProvisioningAndHotDeskingNotifiesReachTheirModules) {
    // Feeds the text to the stack, then hands each new-message event to the out-of-dialog handler
    // itself, in place of the normal event loop. The count must be exactly one, so a NOTIFY that
    // the stack refuses or reports as another event type fails here and not in a later check.
    // ASSERT_EQ leaves only this lambda, which must therefore return void; the test goes on after
    // it.
    const auto deliver = [&](const std::string& text) {
        ASSERT_EQ(driver_.receive(text), 0);
        int handled = 0;
        for (ecore_event_t* e : driver_.take_events())
            if (e->type == ECORE_MESSAGE_NEW) {
                sipua_notify_out_of_dialog(e);
                ++handled;
            }
        EXPECT_EQ(handled, 1);
    };
    deliver(received_notify("hd1", "a1", "trelvik-xml", "application/xml", "<logon user=\"7\"/>"));
    const auto pushed = phone_messages();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].id, PHONE_MSG_XML_SIP_NOTIFY);
    EXPECT_EQ(pushed[0].wparam, 1);
    EXPECT_EQ(pushed[0].lparam, -1);
    // The pushed body arrives without a trailing null byte, unlike the PBX control text in
    // PbxControlAndButtonStatus.
    EXPECT_EQ(pushed[0].extra, "<logon user=\"7\"/>");

    // The answer to the plug-and-play SUBSCRIBE of the direct-IP account: its Call-ID, our tag.
    root_.write("/trelvik/config/Setting/autop.cfg", "[PNP]\nPnp=1\n");
    // The account must hold these values before the NOTIFY is delivered, because the message is
    // matched to it by them. The tag that was in the From header of our SUBSCRIBE comes back in
    // the To header of the NOTIFY, so pnp_from_tag is compared with the To tag "mine".
    line_->direct_ip = 1;
    std::strcpy(line_->pnp_call_id, "pnp1@192.0.2.10");
    std::strcpy(line_->pnp_from_tag, "mine");
    const std::string url = "http://prov.example.test/p.cfg";
    deliver(received_notify("pnp1@192.0.2.10", "mine", "ua-profile;profile-type=\"device\"", "application/url", url));
    const auto provisioned = autop_messages();
    ASSERT_EQ(provisioned.size(), 1u);
    EXPECT_EQ(provisioned[0].id, AP_MSG_AUTOP_WITH_PNP);
    // The URL travels in a block of fixed size. It has 30 characters, so the string comparison
    // below goes through c_str() and stops at the first null byte; comparing the whole 512 bytes
    // with the URL would fail.
    ASSERT_EQ(provisioned[0].extra.size(), 512u);
    EXPECT_STREQ(provisioned[0].extra.c_str(), url.c_str());
    EXPECT_STREQ(line_->provisioning_url, url.c_str());
}

TEST_F(NotifyTest, OutOfDialogBlfOnlyWhenEnabledAndCallControlInCalls) {
    // A terminated list NOTIFY without body: the busy-lamp field unbinds the account's lists.
    const auto list_end = [&] {
        ecore_event_t* e = event(ECORE_MESSAGE_NEW, notify_text("presence", "Require: eventlist\r\n"));
        // State 3 is terminated and is set on the event directly, as the handler reads it from
        // there and not only from the header text.
        e->subscription_state = 3;
        handle(sipua_notify_out_of_dialog, e);
        int unbound = 0;
        for (const auto& message : phone_messages()) unbound += message.id == PHONE_MSG_BLF_LIST_UPDATE ? 1 : 0;
        // The queue is renewed before returning, so the next call of the lambda counts only its
        // own messages.
        fresh_phone();
        return unbound;
    };
    // The same NOTIFY is sent twice and only this switch changes between the calls, so the
    // difference from 0 to 1 unbind messages is due to it alone.
    line_->out_dialog_blf = 0;
    EXPECT_EQ(list_end(), 0);
    EXPECT_TRUE(support::log_contains("[001] notify discard\n"));
    line_->out_dialog_blf = 1;
    EXPECT_EQ(list_end(), 1);

    // Every NOTIFY with an Event is answered in its call (here there is no transaction to answer).
    const struct {
        const char* event;
        LPARAM control;  // -1: no post
    } cases[] = {{"talk", 0}, {"hold", 1}, {"conference", 2}, {"refer", -1}, {"other", -1}};
    for (const auto& c : cases) {
        // The log is cleared for each row so that the failed answer found below belongs to this
        // event and not to an earlier one.
        support::clear_log();
        ecore_event_t* e = event(ECORE_CALL_MESSAGE_NEW, notify_text(c.event));
        // The call id comes back as wparam of the posted message, which is how the phone
        // application learns which call to act on.
        e->call_id = 5;
        handle(sipua_notify_call_control, e);
        // With no transaction, building the answer must fail, and that log line is the proof that
        // an answer was tried. It is expected for "refer" and "other" too, which post nothing.
        EXPECT_TRUE(support::log_contains("Build answer fail")) << c.event;
        std::vector<support::QueueMessage> posted;
        for (const auto& message : phone_messages())
            if (message.id == PHONE_MSG_CLICK_TO_DIAL) posted.push_back(message);
        fresh_phone();
        // This has to be an ASSERT, as posted[0] is read next and would be out of range if no
        // message had come.
        ASSERT_EQ(posted.size(), c.control >= 0 ? 1u : 0u) << c.event;
        if (c.control >= 0) {
            EXPECT_EQ(posted[0].wparam, 5);
            EXPECT_EQ(posted[0].lparam, c.control);
        }
    }
    // Without this the lines left by the rows above would make the negative check below fail.
    support::clear_log();
    handle(sipua_notify_call_control, event(ECORE_CALL_MESSAGE_NEW, notify_text("")));
    EXPECT_FALSE(support::log_contains("Build answer fail")) << "no answer without Event";
    EXPECT_TRUE(support::log_contains("[001] nich event null"));
}

// A reboot parameter in the event wins over notify_reboot: setting 1 with "reboot=false" posts
// lparam 0, and setting 0 with "reboot=true" posts 2. Without the parameter the setting decides:
// "check-sync" under 1 posts 2, "resync" under 0 posts 0. Setting 2 posts nothing even for
// "reboot=true". "resubscribe-all" goes another way: with "reboot=true" it posts the reboot
// message itself.
TEST_F(NotifyTest, ResynchronisationFollowsNotifyReboot) {
    PhoneContext* phone = sipua_phone_context_get();
    ASSERT_NE(phone, nullptr);
    const struct {
        int notify_reboot;
        const char* event;
        MSGID id;  // 0: nothing posted
        LPARAM lparam;
    } cases[] = {
        {1, "check-sync", BROAD_MSG_UPDATE_CONFIG, 2},
        {1, "check-sync;reboot=false", BROAD_MSG_UPDATE_CONFIG, 0},
        {0, "resync", BROAD_MSG_UPDATE_CONFIG, 0},
        {0, "check-sync;reboot=true", BROAD_MSG_UPDATE_CONFIG, 2},
        {2, "check-sync;reboot=true", 0, 0},
        {0, "resubscribe-all;reboot=true", BROAD_MSG_SPHONE_REBOOT, 0},
    };
    for (const auto& c : cases) {
        phone->notify_reboot = c.notify_reboot;
        handle(sipua_notify_dispatch, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text(c.event)));
        const auto sent = phone_messages();
        // Renewed before the checks, so the row that posts nothing cannot see a message from the
        // row before it.
        fresh_phone();
        ASSERT_EQ(sent.size(), c.id != 0 ? 1u : 0u) << c.event;
        if (c.id == 0) continue;
        EXPECT_EQ(sent[0].id, c.id) << c.event;
        EXPECT_EQ(sent[0].lparam, c.lparam) << c.event;
    }
    EXPECT_TRUE(support::log_contains("[001] nsh param err\n"));
    EXPECT_TRUE(support::log_contains("[001] event=resubscribe-all;reboot=true, now reboot the phone\n"));
    phone->notify_reboot = 0;
    handle(sipua_notify_dispatch, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("resubscribe-all")));
    // The list is compared as a whole: the timer is killed before it is set, so a repeated event
    // restarts the wait and does not add a second timer.
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6535", "set 6535 120000"}));
    EXPECT_TRUE(support::log_contains("[001] event=resubscribe-all, RESUB all\n"));
}

// The event picks the mode, 0 for "led_control" and 1 for "call_invoke", but only when the content
// type is "message/control". The type is compared without regard to case, as the second row shows,
// and "text/plain" drops the request.
TEST_F(NotifyTest, PbxControlAndButtonStatus) {
    const struct {
        const char* event;
        const char* type;
        LPARAM mode;  // -1: nothing posted
    } cases[] = {{"led_control", "message/control", 0}, {"call_invoke", "Message/Control", 1},
                 {"led_control", "text/plain", -1}};
    for (const auto& c : cases) {
        handle(sipua_notify_dispatch,
               event(ECORE_SUBSCRIPTION_NOTIFY,
                     notify_text(c.event, std::string("Content-Type: ") + c.type + "\r\n", "led=1")));
        const auto sent = phone_messages();
        fresh_phone();
        ASSERT_EQ(sent.size(), c.mode >= 0 ? 1u : 0u) << c.type;
        if (c.mode < 0) continue;
        EXPECT_EQ(sent[0].id, PHONE_MSG_BRANNOC_PBX_CONTROL_REQUEST);
        EXPECT_EQ(sent[0].wparam, 1);
        EXPECT_EQ(sent[0].lparam, c.mode);
        // The body is passed on with its terminating null byte, so the five characters of "led=1"
        // arrive as six bytes. The explicit length is needed because a std::string made from the
        // literal alone would leave that byte out.
        EXPECT_EQ(sent[0].extra, std::string("led=1", 6));
    }
    handle(sipua_notify_dispatch, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("led_control")));
    EXPECT_TRUE(support::log_contains("[001] tpbsu content null"));

    const std::string text = "button=3;state=on";
    // The opposite direction: a button status from the phone becomes a NOTIFY to the server. The
    // size counts the terminator, 18 bytes for 17 characters.
    ORV_MsgQueueHelper::msgObject msg(SIP_MSG_BRANNOC_PBX_BUTTON_STATUS_UPDATE, 1, 0, text.c_str(), text.size() + 1,
                                      nullptr);
    EXPECT_EQ(sipua_pbx_send_button_status(msg), 1);
    // The request is only readable from the driver after it has run.
    driver_.run();
    const std::vector<std::string> sent = driver_.sent_texts("NOTIFY");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(header(sent[0], "Event"), "button_control");
    EXPECT_EQ(header(sent[0], "Content-Type"), "message/control");
    // The sent message must end in the text itself, so the terminator counted in the message size
    // must not reach the wire.
    EXPECT_EQ(sent[0].substr(sent[0].size() - text.size()), text);
    EXPECT_NE(header(sent[0], "To").find("sip:alice@192.0.2.5"), std::string::npos);
}

// Retry and delay are separate results. A rejected subscription is not retried, yet its
// retry-after of 5 is still reported. Probation is retried only when the server gives a value,
// while a bare "terminated" is retried after 30. Where no value is given these rows yield 30, and
// a giveup value of 99999999 is cut to 86400, one day in seconds. The last row takes 45 from the
// Retry-After header, as its Subscription-State has no such parameter.
TEST_F(NotifyTest, RetryRule) {
    const struct {
        int reason;
        const char* state;
        const char* retry_after;  // header value, or nullptr
        int retry;
        int seconds;
    } cases[] = {
        {ECORE_REASON_PROBATION, "terminated;reason=probation;retry-after=30", nullptr, 1, 30},
        {ECORE_REASON_PROBATION, "terminated;reason=probation", nullptr, 0, 30},
        {ECORE_REASON_OTHER, "terminated", nullptr, 1, 30},
        {ECORE_REASON_REJECTED, "terminated;reason=rejected;retry-after=5", nullptr, 0, 5},
        {ECORE_REASON_NORESOURCE, "terminated;reason=noresource", nullptr, 0, 30},
        {ECORE_REASON_DEACTIVATED, "terminated;reason=deactivated", nullptr, 0, 30},
        {ECORE_REASON_TIMEOUT, "terminated;reason=timeout", nullptr, 0, 30},
        {ECORE_REASON_GIVEUP, "terminated;reason=giveup;retry-after=99999999", nullptr, 1, 86400},
        {ECORE_REASON_INVARIANT, "terminated;reason=invariant", "45", 1, 45},
    };
    for (const auto& c : cases) {
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_NOTIFY,
                                 notify_text("dialog", std::string("Subscription-State: ") + c.state + "\r\n" +
                                                           (c.retry_after ? std::string("Retry-After: ") + c.retry_after + "\r\n" : "")));
        e->subscription_state = 3;
        e->reason = c.reason;
        // Both start at 9, a value no row expects, so a result that the function failed to write
        // shows up as a mismatch.
        int retry = 9, seconds = 9;
        sipua_notify_get_retry(e, &retry, &seconds);
        ecore_event_free(e);
        EXPECT_EQ(retry, c.retry) << c.state;
        EXPECT_EQ(seconds, c.seconds) << c.state;
    }
    // giveup without a value: at once the first time, then after SubFailRetryInterval.
    for (int expected : {0, 30}) {
        // The event is built anew in each pass with the same content, so the change from 0 to 30
        // must come from something remembered outside it. The giveup row in the table above
        // carried a value and did not use up the first immediate retry.
        ecore_event_t* e =
            event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("dialog", "Subscription-State: terminated;reason=giveup\r\n"));
        e->subscription_state = 3;
        e->reason = ECORE_REASON_GIVEUP;
        // The delay starts at -1 because 0 is a valid result of the first pass.
        int retry = 0, seconds = -1;
        sipua_notify_get_retry(e, &retry, &seconds);
        ecore_event_free(e);
        EXPECT_EQ(retry, 1);
        EXPECT_EQ(seconds, expected);
    }
    // Not terminated, or without Subscription-State: left as they are.
    ecore_event_t* active = event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("dialog", "Subscription-State: active\r\n"));
    active->subscription_state = 2;
    int retry = 7, seconds = 7;
    sipua_notify_get_retry(active, &retry, &seconds);
    ecore_event_free(active);
    EXPECT_EQ(retry, 7);
    EXPECT_EQ(seconds, 7);
}

// The reason is the rest of the status line without its line end. "SIP/2.0 1" still counts as
// status 1 with an empty reason, whereas a body that is no status line gives -1.
TEST_F(NotifyTest, SipfragStatus) {
    const struct {
        std::string body;
        int status;
        const char* reason;
    } cases[] = {
        {"SIP/2.0 180 Ringing", 180, "Ringing"},
        {"SIP/2.0 200 OK\r\n", 200, "OK"},
        {"SIP/2.0 1", 1, ""},
        {"garbage", -1, ""},
    };
    for (const auto& c : cases) {
        ecore_event_t* e = event(ECORE_CALL_MESSAGE_NEW,
                                 notify_text("refer", "Content-Type: message/sipfrag\r\n", c.body));
        // Filled beforehand so that the rows expecting an empty reason prove the function clears
        // the buffer, also when it returns -1.
        char reason[64] = "x";
        EXPECT_EQ(sipua_notify_sipfrag_status(e->request, reason, sizeof reason), c.status) << c.body;
        EXPECT_STREQ(reason, c.reason) << c.body;
        ecore_event_free(e);
    }
    ecore_event_t* empty = event(ECORE_CALL_MESSAGE_NEW, notify_text("refer"));
    char reason[8];
    // A NOTIFY without any body gives -1 as well; the buffer is not read afterwards.
    EXPECT_EQ(sipua_notify_sipfrag_status(empty->request, reason, sizeof reason), -1);
    ecore_event_free(empty);
}

TEST_F(NotifyTest, OwnNotifyOutcomesOnlyForTheBridgedLine) {
    line_->bla_state = 1;  // a seize is being tried
    handle(sipua_notification_on_answered, event(ECORE_NOTIFICATION_ANSWERED, notify_text("dialog;sla")));
    EXPECT_FALSE(support::log_contains("BLA state:")) << "not a bridged-line account";
    // These two fields turn the account into a bridged-line one. The first call above ran without
    // them and logged no outcome.
    line_->share_line = 2;
    std::strcpy(line_->bla_number, "100");
    handle(sipua_notification_on_answered, event(ECORE_NOTIFICATION_ANSWERED, notify_text("dialog;sla")));
    handle(sipua_notification_on_failure, event(ECORE_NOTIFICATION_REQUESTFAILURE, notify_text("dialog;sla")));
    handle(sipua_notification_on_failure, event(ECORE_NOTIFICATION_REQUESTFAILURE, notify_text("dialog")));
    int outcomes = 0;
    for (const support::log_line& logged : support::logged_lines())
        if (logged.text.find("[001] BLA state:") != std::string::npos) ++outcomes;
    // Three calls were made after the account was changed, but the failure for plain "dialog" must
    // not count: only the answer and the failure for "dialog;sla" are logged.
    EXPECT_EQ(outcomes, 2);
    EXPECT_EQ(sipua_notification_on_answered(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] NOTIFY Message is NULL!"));
}

TEST_F(NotifyTest, StatusTablePostsACopyOfTheKeyStatus) {
    // Has to come first, as the status array written below is reached through key_table. Anything
    // that loading posts is then dropped, so the later count covers the status table alone.
    sipua_cfg_load_key_table();
    phone_messages();
    fresh_phone();
    sipua_phone_context_get()->key_table->status.status[5] = 7;
    EXPECT_EQ(sipua_blf_post_status_table(), 0);
    const auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_BLF_STATUS_UPDATE);
    // The whole table is sent as one block with a byte for each key, so status[5] is found at
    // offset 5. Offset 0 was not touched by the test and shows the value present after loading.
    ASSERT_EQ(sent[0].extra.size(), 270u);
    EXPECT_EQ(sent[0].extra[5], 7);
    EXPECT_EQ(sent[0].extra[0], 3);
}

}  // namespace
}  // namespace subua
