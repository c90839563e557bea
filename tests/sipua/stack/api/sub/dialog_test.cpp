// Requests and NOTIFYs inside a subscription dialog, removal of subscriptions and the finders.
#include <cstring>
#include <string>
#include <vector>

#include "msg/list.h"
#include "msg/message_copy.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_transaction.h"
#include "sub_fixture.h"
#include "support/sipua_fakes.h"

namespace subtest {
namespace {

using DialogTest = SubTest;

// Only one NOTIFY may be open in a dialog. While the first has no answer, building and sending are
// both refused with -3, and no transaction is added. Its 200 lifts the block.
TEST_F(DialogTest, NotifyWaitsForThePreviousNotify) {
    ecore_subscribe_t* subscription = subscribe(13, 7);
    ecore_dialog_t* dialog = confirmed(subscription);
    core_message_t* request = nullptr;
    ASSERT_EQ(ecore_subscribe_build_request(dialog->id, "NOTIFY", &request), 0);
    ASSERT_EQ(ecore_subscribe_send_request(dialog->id, request), 0);
    driver_.run();
    core_transaction_t* first = newest(dialog);
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(ecore_subscribe_build_request(dialog->id, "NOTIFY", &request), -3);
    // The pointer still held the message given to the first send, so null here shows that a
    // refused build clears its output.
    EXPECT_EQ(request, nullptr);
    EXPECT_EQ(ecore_subscribe_build_notify(dialog->id, 2, 0, &request), -3);
    core_message_t* other = build();
    EXPECT_EQ(ecore_subscribe_send_request(dialog->id, other), -3);  // freed
    EXPECT_EQ(outgoing_count(dialog), 1);

    answer(first, 200);
    ASSERT_EQ(ecore_subscribe_build_request(dialog->id, "NOTIFY", &request), 0);
    EXPECT_EQ(ecore_subscribe_send_request(dialog->id, request), 0);
    // Sending links the new transaction into the dialog at once, but the message leaves only when
    // the driver runs. That is why two transactions exist while one NOTIFY has been counted.
    EXPECT_EQ(outgoing_count(dialog), 2);
    EXPECT_EQ(ecore_subscribe_find_last_notify(subscription, dialog), newest(dialog));
    EXPECT_EQ(driver_.sent_count("NOTIFY"), 1);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("NOTIFY"), 2);
}

// A well-formed id that matches nothing gives -6, while an id of 0, a null message or an empty or
// null method gives -2. None of the refused builds leaves a message behind.
TEST_F(DialogTest, RequestsOfUnknownDialogsAndBadArguments) {
    ecore_subscribe_t* subscription = subscribe();
    confirmed(subscription);
    const int unknown = subscription->id + 1000;
    core_message_t* request = nullptr;
    support::clear_log();
    EXPECT_EQ(ecore_subscribe_build_request(unknown, "NOTIFY", &request), -6);
    EXPECT_TRUE(support::log_contains("No out going subscription here?"));
    EXPECT_EQ(ecore_subscribe_build_notify(unknown, 2, 0, &request), -6);
    // The build and send functions log slightly different texts, so the log is emptied in between
    // to tie each text to its own call.
    support::clear_log();
    // The message is made inside the call and never freed here, because the send function takes it
    // over even when it refuses.
    EXPECT_EQ(ecore_subscribe_send_request(unknown, build()), -6);
    EXPECT_TRUE(support::log_contains("No outgoing subscription here?"));
    // The subscription exists, but sending wants the id of a dialog and doesn't accept the
    // subscription's own.
    EXPECT_EQ(ecore_subscribe_send_request(subscription->id, build()), -6);  // no dialog of that id
    EXPECT_EQ(ecore_subscribe_send_request(0, build()), -2);
    EXPECT_EQ(ecore_subscribe_send_request(subscription->dialogs->id, nullptr), -2);
    EXPECT_EQ(ecore_subscribe_build_request(subscription->dialogs->id, "", &request), -2);
    EXPECT_EQ(ecore_subscribe_build_request(subscription->dialogs->id, nullptr, &request), -2);
    EXPECT_EQ(ecore_subscribe_build_request(0, "NOTIFY", &request), -2);
    EXPECT_EQ(ecore_subscribe_build_notify(0, 2, 0, &request), -2);
    EXPECT_EQ(request, nullptr);
}

// State 3 is terminated and takes its reason from 0 to 5; other values, such as 6 and -1, fall
// back to noresource. States 2 and 1 ignore the reason. Only pending carries the time left. States
// 0 and 4 lie outside the range and are refused.
TEST_F(DialogTest, NotifySubscriptionStateByStateAndReason) {
    ecore_subscribe_t* subscription = subscribe();
    ecore_dialog_t* dialog = confirmed(subscription, "s1", 600);
    // 100 of the 600 seconds pass, so the pending case must report 500, the time that is left and
    // not the full period.
    driver_.advance_ms(100 * 1000);
    const struct {
        int state;
        int reason;
        const char* text;  // NULL: refused with -2
    } cases[] = {{3, 0, "terminated;reason=deactivated"}, {3, 1, "terminated;reason=probation"},
                 {3, 2, "terminated;reason=rejected"},    {3, 3, "terminated;reason=timeout"},
                 {3, 4, "terminated;reason=giveup"},      {3, 5, "terminated;reason=noresource"},
                 {3, 6, "terminated;reason=noresource"},  {3, -1, "terminated;reason=noresource"},
                 {2, 3, "active"},                        {1, 0, "pending;expires=500"},
                 {0, 0, nullptr},                         {4, 0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.reason));
        core_message_t* request = nullptr;
        const int rc = ecore_subscribe_build_notify(dialog->id, c.state, c.reason, &request);
        if (c.text == nullptr) {
            EXPECT_EQ(rc, -2);
            EXPECT_EQ(request, nullptr);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_STREQ(request->method, "NOTIFY");
        EXPECT_EQ(values(request, "Subscription-State"), std::vector<std::string>{c.text});
        // The request is only built, never sent, so the test frees it. No NOTIFY stays open
        // either, which would block the next case.
        core_message_free(request);
    }
}

// Either id removes the whole subscription, not just the dialog. Its cached challenge goes with
// it, and its transactions lose their owner, so nothing left in the context's list points to freed
// memory.
TEST_F(DialogTest, RemovalByOwnIdOrDialogIdFreesTheSubscription) {
    // A challenge of its Call-ID is cached by the resend; removal drops it.
    ecore_subscribe_t* by_own = subscribe();
    // The challenge comes before the dialog is confirmed, so that the automatic action answers it
    // and fills the cache for this Call-ID.
    answer(by_own->outgoing_subscribe, 401, "", kChallenge);
    driver_.automatic_action();
    confirmed(by_own, "a1");
    ASSERT_EQ(notify(by_own, "a1", 1, "active;expires=600"), 0);
    ecore_subscribe_t* by_dialog = subscribe();
    const int dialog_id = confirmed(by_dialog, "b1")->id;
    // Copied into a string because removal frees the subscription, and the cache is searched for
    // this Call-ID once more after that.
    const std::string call_id = by_own->outgoing_subscribe->orig_request->call_id->number;
    auto cached = [&] {
        for (const ecore_nonce_entry_t& entry : driver_.context()->nonces)
            if (call_id == entry.call_id) return true;
        return false;
    };
    ASSERT_TRUE(cached());

    EXPECT_EQ(ecore_subscribe_remove(by_own->id), 0);
    EXPECT_FALSE(cached());
    EXPECT_EQ(ecore_subscribe_remove(dialog_id), 0);
    EXPECT_EQ(driver_.context()->subscriptions, nullptr);
    support::clear_log();
    // The id was valid a moment ago, so a second removal is reported as unknown with -6. Ids of 0
    // and below are bad arguments with -2.
    EXPECT_EQ(ecore_subscribe_remove(dialog_id), -6);
    EXPECT_TRUE(support::log_contains("No outgoing subscription here?"));
    EXPECT_EQ(ecore_subscribe_remove(0), -2);
    EXPECT_EQ(ecore_subscribe_remove(-3), -2);
    // Its transactions wait in the context's list for the release pass, without owner.
    for (const core_list_node_t* node = driver_.context()->transactions.first; node != nullptr; node = node->next)
        EXPECT_EQ(core_transaction_get_owner(static_cast<core_transaction_t*>(node->element)), nullptr);
    // The three are the first SUBSCRIBE, its resend with credentials and the second subscription's
    // own. Removal sends no unsubscribe to the server.
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 3);
}

// The dialog argument decides where the finders look. With a dialog its newest match wins, and a
// SUBSCRIBE search falls back to the subscription's own transaction while the dialog has none.
// Without a dialog only that own SUBSCRIBE can be found, and both NOTIFY finders give null.
TEST_F(DialogTest, FindersOfTransactions) {
    ecore_subscribe_t* subscription = subscribe();
    ecore_dialog_t* dialog = confirmed(subscription);
    core_transaction_t* own = subscription->outgoing_subscribe;
    EXPECT_EQ(ecore_find_last_out_subscribe(subscription, dialog), own);
    EXPECT_EQ(ecore_find_last_inc_notify(subscription, dialog), nullptr);
    EXPECT_EQ(ecore_subscribe_find_last_notify(subscription, nullptr), nullptr);

    ASSERT_EQ(notify(subscription, "s1", 1, "active;expires=600"), 0);
    core_transaction_t* incoming = ecore_find_last_inc_notify(subscription, dialog);
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(ecore_find_last_inc_notify(subscription, nullptr), nullptr);
    ASSERT_EQ(refresh(subscription, dialog), 0);
    core_transaction_t* refreshed = newest(dialog);
    EXPECT_EQ(ecore_find_last_out_subscribe(subscription, dialog), refreshed);
    EXPECT_EQ(ecore_find_last_out_subscribe(subscription, nullptr), own);

    // The subscription's own SUBSCRIBE lies outside the dialog and is reported with a null dialog.
    // The incoming NOTIFY and the refresh belong to the dialog and are reported with it.
    const struct {
        core_transaction_t* tr;
        ecore_dialog_t* dialog;
    } cases[] = {{own, nullptr}, {incoming, dialog}, {refreshed, dialog}};
    for (const auto& c : cases) {
        ecore_subscribe_t* found = nullptr;
        ecore_dialog_t* found_dialog = nullptr;
        core_transaction_t* found_tr = nullptr;
        ASSERT_EQ(ecore_subscribe_transaction_find(c.tr->transactionid, &found, &found_dialog, &found_tr), 0);
        EXPECT_EQ(found, subscription);
        EXPECT_EQ(found_dialog, c.dialog);
        EXPECT_EQ(found_tr, c.tr);
    }
    // The outputs start with valid pointers on purpose, so the null checks prove that a failed
    // search clears all three and can't leave a caller with old values.
    ecore_subscribe_t* found = subscription;
    ecore_dialog_t* found_dialog = dialog;
    core_transaction_t* found_tr = own;
    EXPECT_EQ(ecore_subscribe_transaction_find(-77, &found, &found_dialog, &found_tr), -6);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(found_dialog, nullptr);
    EXPECT_EQ(found_tr, nullptr);
}

// Counted from the birth time of the last SUBSCRIBE with a period of 600. At 540 seconds exactly
// 60 are left and the answer is still -1; at 541 only 59 are left and it becomes 0. A period that
// ran out long ago, as at 5000, also needs a refresh.
TEST_F(DialogTest, NeedRefreshOnceLessThanAMinuteOfThePeriodIsLeft) {
    ecore_subscribe_t* subscription = subscribe(3, 0, "dialog", 600);
    ecore_dialog_t* dialog = confirmed(subscription, "s1", 600);
    const int born = subscription->outgoing_subscribe->birth_time;
    const struct {
        int elapsed;
        int result;
    } cases[] = {{0, -1}, {540, -1}, {541, 0}, {5000, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ecore_subscribe_need_refresh(subscription, dialog, born + c.elapsed), c.result) << c.elapsed;
        // Without a dialog the result is the same, because no refresh has been sent and both calls
        // end up at the same SUBSCRIBE.
        EXPECT_EQ(ecore_subscribe_need_refresh(subscription, nullptr, born + c.elapsed), c.result) << c.elapsed;
    }
    EXPECT_EQ(ecore_subscribe_need_refresh(nullptr, dialog, born), -2);
}

TEST_F(DialogTest, InitGivesAZeroedRecord) {
    ecore_subscribe_t* made = nullptr;
    ASSERT_EQ(ecore_subscribe_init(&made), 0);
    ecore_subscribe_t zero{};
    // The record is compared byte for byte with a zeroed one, so a field that init sets to
    // something else fails the test, including a field added later.
    EXPECT_EQ(std::memcmp(made, &zero, sizeof zero), 0);
    ecore_subscribe_free(made);
    EXPECT_EQ(ecore_subscribe_init(nullptr), -2);
}

}  // namespace
}  // namespace subtest
