// Busy-lamp key status: key mapping, the pickup list, terminated subscriptions and their retry,
// failures, the phone requests, and two account workers writing the table at once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blf_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_handlers.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace blf_test {
namespace {

using BlfKeysTest = BlfTest;

// Checks which keys a NOTIFY or a failed SUBSCRIBE changes, and what is sent to the phone or the
// server as a result. early() supplies a body with one ringing dialog, the quickest way to move a
// lamp from 3 to 1. Most tests install keys, deliver such a body and look at the table, the posted
// messages, the timers or the SUBSCRIBE requests sent. The failure test builds its events by hand
// from the last request sent. The last test leaves out NOTIFYs and calls the update functions from
// two threads.
std::string early(const std::string& entity, const std::string& remote = "") {
    return "<?xml version=\"1.0\"?><dialog-info entity=\"" + entity +
           "\"><dialog id=\"d1\" call-id=\"c1\" direction=\"recipient\"><state>early</state>" + remote +
           "</dialog></dialog-info>";
}

TEST_F(BlfKeysTest, KeyMapping) {
    const struct {
        std::string value;
        std::string entity;
        std::string from;
        int status;
    } cases[] = {
        {"bob", "sip:bob@pbx.example", "<sip:bob@192.0.2.5>", 1},       // the From host is the server's
        {"bob", "sip:bob@pbx.example", "<sip:bob@pbx.example>", 3},     // neither host is the server's
        {"bob", "sip:bob@192.0.2.5", "<sip:x@pbx.example>", 1},         // the server host is in the entity
        {"bob@pbx.example", "sip:bob@pbx.example", "<sip:x@y>", 1},
        {"sip:BOB@PBX.example", "sip:bob@pbx.example", "<sip:x@y>", 1}, // equal without case
        {"bob@other.example", "sip:bob@pbx.example", "<sip:x@y>", 3},
        {"bobby", "sip:bob@192.0.2.5", "<sip:bob@192.0.2.5>", 3},
    };
    for (const auto& c : cases) {
        keys({{7, 16, c.value}});
        deliver(notify("application/dialog-info+xml", early(c.entity), c.from));
        EXPECT_EQ(status(7), c.status) << c.value << " " << c.entity << " " << c.from;
    }
    // Untouched: other positions, keys of other accounts and of types without BLF; a disabled
    // account writes 3.
    keys({{0, 16, "bob"}, {1, 16, "bob", 2}, {2, 13, "bob"}, {3, 48, "bob"}});
    deliver(notify("application/dialog-info+xml", early("sip:bob@192.0.2.5")));
    // Positions 0 and 3 have types that take BLF, 16 and 48. Position 1 belongs to account 2 and
    // position 2 has type 13, so both keep their initial 3.
    const std::vector<int> expected = {1, 3, 3, 1};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(status(p), expected[p]) << p;
    // ASSERT stops at the first wrong byte instead of reporting up to 266 of them.
    for (int p = 4; p < 270; ++p) ASSERT_EQ(status(p), 3) << p;
    // The same ringing body is delivered again, so the change from 1 to 3 comes from the account
    // being disabled.
    line_->active = 0;
    deliver(notify("application/dialog-info+xml", early("sip:bob@192.0.2.5")));
    EXPECT_EQ(status(0), 3);
    const auto tables = posted(PHONE_MSG_BLF_STATUS_UPDATE);
    ASSERT_FALSE(tables.empty());
    // The message carries the whole table, one byte per position, and not just the changed key.
    // The last message is the one from the disabled account.
    EXPECT_EQ(tables.back().extra.size(), 270u);
    EXPECT_EQ(tables.back().extra[0], 3);
}

TEST_F(BlfKeysTest, PickupListOnlyWithIndicationBlfPickup) {
    keys({{5, 16, "bob"}});
    const std::string remote = "<remote><identity display=\"Carol\">sip:carol@x</identity></remote>";
    deliver(notify("application/dialog-info+xml", early("sip:bob@192.0.2.5", remote)));
    EXPECT_TRUE(posted(PHONE_MSG_KEY_STATUS_UPDATE_TO_UI).empty());
    // The body is the same as before, so this setting alone decides whether the list is posted.
    sipua_phone_context_get()->blf_pickup_indication = 1;
    deliver(notify("application/dialog-info+xml", early("sip:bob@192.0.2.5", remote)));
    const auto lists = posted(PHONE_MSG_KEY_STATUS_UPDATE_TO_UI);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].extra.size(), static_cast<size_t>(SIPUA_KEY_STATUS_LIST_SIZE));
    key_status entries[SIPUA_BLF_DIALOGS_MAX];
    // The payload is raw bytes in a string, so it is copied into real entries instead of being
    // read through a cast pointer.
    std::memcpy(entries, lists[0].extra.data(), sizeof entries);
    EXPECT_EQ(entries[0].key, 5);
    EXPECT_EQ(entries[0].account, 1);
    EXPECT_EQ(entries[0].status, 1);
    EXPECT_STREQ(entries[0].remote_name, "Carol");
    // The body has no local element, so the name is the user part of the watched address.
    EXPECT_STREQ(entries[0].local_name, "bob");
    const key_status zero{};
    // Comparing memory also covers padding, so the sender has to clear the whole list before
    // filling it.
    EXPECT_EQ(std::memcmp(&entries[1], &zero, sizeof zero), 0) << "entries beyond the calls are zero";
}

TEST_F(BlfKeysTest, TerminatedOnProbationRetriesThroughTheCheckTimer) {
    keys({{0, 16, "bob"}});
    deliver(notify("application/dialog-info+xml", early("sip:bob@192.0.2.5")));
    ASSERT_EQ(status(0), 1);
    // State 3 with no body leaves the handler just the headers to work with. The retry-after of 60
    // seconds must come out as a 60000 ms timer.
    ecore_event_t* e = notify("", "", "<sip:bob@192.0.2.5>", 3,
                              "Subscription-State: terminated;reason=probation;retry-after=60\r\n");
    // The reason is set by hand because notify() fills in the subscription state but not the
    // reason.
    e->reason = ECORE_REASON_PROBATION;
    deliver(e);
    EXPECT_EQ(status(0), 3);
    // The old timer is killed before the new one is set, so a second probation NOTIFY can't leave
    // two running.
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6534", "set 6534 60000"}));
    EXPECT_TRUE(support::log_contains("[001] BLF SUB probation, RESUB after 60 s\n"));
    // With a BLF list the list is subscribed again instead.
    timers_.clear();
    // With a list URI set, the same header starts no timer: the SUBSCRIBE for the list goes out at
    // once.
    std::strcpy(line_->blf.list_uri, "sip:list@192.0.2.5");
    e = notify("", "", "<sip:list@192.0.2.5>", 3, "Subscription-State: terminated;reason=probation;retry-after=60\r\n");
    e->reason = ECORE_REASON_PROBATION;
    deliver(e);
    EXPECT_TRUE(timers_.empty());
    EXPECT_EQ(header(last_subscribe(), "To"), "<sip:list@192.0.2.5>");
}

TEST_F(BlfKeysTest, FailuresAndRetry) {
    keys({{0, 16, "sip:bob@192.0.2.5:5060"}});
    // An initial SUBSCRIBE (no To tag) refused with the code; the SUBSCRIBE requests sent after it.
    const auto fail = [&](int code, const std::string& extra = "") {
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_REQUESTFAILURE, last_subscribe(),
                                 "SIP/2.0 " + std::to_string(code) + " No\r\nVia: SIP/2.0/UDP 192.0.2.10\r\n" + extra +
                                     "Content-Length: 0\r\n\r\n");
        // The request is rebuilt from text, which can't carry app_type. The value 3 is the one
        // passed to subscribe() below for a key's subscription.
        e->request->app_type = 3;
        // Counting before and after gives the number of new requests, so 1 means a retry and 0
        // means none. Clearing the log ties the log checks to this one response.
        const int sent = driver_.sent_count("SUBSCRIBE");
        support::clear_log();
        handle(sipua_sub_on_failure, e);
        driver_.run();
        return driver_.sent_count("SUBSCRIBE") - sent;
    };
    // A bare user name is completed with the account's server host.
    ASSERT_EQ(sipua_blf_subscribe("bob", 1800), 0);
    EXPECT_EQ(header(last_subscribe(), "To"), "<sip:bob@192.0.2.5>");
    EXPECT_EQ(header(last_subscribe(), "Event"), "dialog");
    // The server's minimum replaces the 1800 asked for, and a single new request goes out with
    // 3600.
    EXPECT_EQ(fail(423, "Min-Expires: 3600\r\n"), 1);
    EXPECT_EQ(header(last_subscribe(), "Expires"), "3600");
    EXPECT_TRUE(support::log_contains("[001] 423 expire:3600\n"));
    for (int code : {400, 481}) {
        EXPECT_EQ(fail(code), 0) << code;
        EXPECT_TRUE(support::log_contains("[001] " + std::to_string(code) + " for init SUB,don't try again\n"));
    }
    EXPECT_EQ(status(0), 3);
    // A refresh refused 481: removed, and the key subscribed again.
    subscribe(3, "<sip:bob@192.0.2.5:5060>", "dialog");
    const int before = driver_.sent_count("SUBSCRIBE");
    std::string refresh = last_subscribe();
    // The searched text is 30 characters long: 2 for the line end, 4 for "To: " and 24 for the
    // bracketed address. The tag therefore lands right after ">", as a header parameter, and makes
    // this a request within a dialog, not an initial one.
    refresh.replace(refresh.find("\r\nTo: <sip:bob@192.0.2.5:5060>") + 30, 0, ";tag=" + last_tag_);
    ecore_event_t* e = event(ECORE_SUBSCRIPTION_REQUESTFAILURE, refresh,
                             "SIP/2.0 481 No\r\nVia: SIP/2.0/UDP 192.0.2.10\r\nContent-Length: 0\r\n\r\n");
    e->request->app_type = 3;
    // Ties the failure to the subscription made above, the one that has to be removed.
    e->subscription_id = driver_.context()->subscriptions->id;
    handle(sipua_sub_on_failure, e);
    EXPECT_TRUE(support::log_contains("[001] BLF SUB retry\n"));
    driver_.run();
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), before + 1);
    // 401 to a key subscription leaves the keys alone.
    deliver(notify("application/dialog-info+xml", early("sip:bob@192.0.2.5")));
    ASSERT_EQ(status(0), 1);
    // No new request is expected here, and the lamp must keep the 1 it had just before.
    EXPECT_EQ(fail(401), 0);
    EXPECT_EQ(status(0), 1);
}

TEST_F(BlfKeysTest, PhoneRequests) {
    const auto request = [&](MSGID id, const std::string& uri) {
        // The size includes the terminating NUL, so the handler can read the payload as a C
        // string.
        ORV_MsgQueueHelper::msgObject msg(id, 1, 0, uri.c_str(), uri.size() + 1, nullptr);
        return id == SIP_MSG_BLF_SUBSCRIBE ? sipua_blf_on_subscribe_msg(msg) : sipua_blf_on_unsubscribe_msg(msg);
    };
    // The period differs from the fixture's 1800, so Expires: 900 shows that the account's setting
    // is used. Event 1 selects the presence package in place of dialog.
    line_->blf.period = 900;
    line_->blf.event = 1;
    EXPECT_EQ(request(SIP_MSG_BLF_SUBSCRIBE, "carol@192.0.2.7"), 0);
    std::string sent = last_subscribe();
    EXPECT_EQ(header(sent, "To"), "<sip:carol@192.0.2.7>");
    EXPECT_EQ(header(sent, "Event"), "presence");
    EXPECT_EQ(header(sent, "Expires"), "900");
    line_->server_type = 2;
    // Taken before both refusals, so the comparison below shows that neither of them sent a
    // request.
    const int count = driver_.sent_count("SUBSCRIBE");
    EXPECT_EQ(request(SIP_MSG_BLF_SUBSCRIBE, "dave"), -1);
    EXPECT_TRUE(support::log_contains("[001] server type is broadsoft,disable BLF\n"));
    line_->server_type = 0;
    line_->line_state = 1;
    EXPECT_EQ(request(SIP_MSG_BLF_SUBSCRIBE, "dave"), -1);
    EXPECT_TRUE(support::log_contains("[001] not registered\n"));
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), count);
    EXPECT_EQ(sipua_blf_key_sub_enabled(), 1);
    std::strcpy(line_->blf.list_uri, "sip:list@192.0.2.5");
    EXPECT_EQ(sipua_blf_key_sub_enabled(), 0);
    EXPECT_EQ(request(SIP_MSG_BLF_SUBSCRIBE, "dave"), -1) << "a BLF list is in use";
}

// Two account workers map their keys and post the table while the other writes (TSan).
TEST_F(BlfKeysTest, TwoAccountsWriteAndCopyTheTableAtOnce) {
    // One key for each worker's account: both threads write the same table, but each has a byte of
    // its own to check at the end.
    keys({{0, 16, "bob", 2}, {1, 16, "bob", 3}});
    const auto worker = [](int account) {
        ecore_context_t* context = ecore_context_alloc();
        auto line = std::make_unique<LineContext>();
        line->active = 1;
        // The keys hold just "bob", so without the server's host in the line context the entity
        // would match neither of them.
        std::strcpy(line->server_host, "192.0.2.5");
        context->account_index = account;
        context->line_context = line.get();
        for (int i = 0; i < 200; ++i) {
            sipua_blf_dialog_info_t record{};
            std::strcpy(record.entity, "sip:bob@192.0.2.5");
            record.state = i % 3;
            record.mode = -1;
            sipua_blf_update_keys(account, &record, nullptr);
            sipua_blf_post_status_table();
        }
        // The line belongs to the unique_ptr, so it is taken out of the context before the context
        // is freed.
        context->line_context = nullptr;
        ecore_context_free();
    };
    std::thread first(worker, 2);
    std::thread second(worker, 3);
    first.join();
    second.join();
    // The last pass has i = 199, and 199 % 3 is 1, so both lamps must end at ringing. Reading
    // without the lock is fine after the joins.
    EXPECT_EQ(status(0), 199 % 3);
    EXPECT_EQ(status(1), 199 % 3);
}

}  // namespace
}  // namespace blf_test
