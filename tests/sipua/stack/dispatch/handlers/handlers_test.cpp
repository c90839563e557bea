// The request handlers, driven as the incoming dispatch drives them.
#include <cstring>
#include <string>

#include "handlers_fixture.h"
#include "msg/header.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "stack/api/ecore_api.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_util.h"

namespace {

using handlerstest::Arrival;
using handlerstest::HandlersTest;
using handlerstest::Request;

// A null message and a missing header both give null, which EXPECT_STREQ treats as equal to an
// expected null. The lookup fails with a negative value, so 0 is a hit here. The text belongs to
// the message.
const char* header_of(const core_message_t* message, const char* name) {
    core_header_t* header = nullptr;
    if (message == nullptr || core_message_get_header_by_name(message, name, 0, &header) < 0) return nullptr;
    return header->value;
}

// Null covers a missing message, a missing To and a To without a tag, so a test that needs a tag
// asserts on the result before comparing it. Unlike the header lookup, any result other than 0
// counts as a failure.
const char* to_tag(const core_message_t* message) {
    core_uri_param_t* tag = nullptr;
    if (message == nullptr || message->to == nullptr ||
        core_uri_param_get_by_name(&message->to->params, "tag", &tag) != 0)
        return nullptr;
    return tag->value;
}

// A missing header gives an empty string, so a comparison with "0" also proves that the header is
// there.
std::string content_length(const core_message_t* message) {
    return message != nullptr && message->content_length != nullptr ? message->content_length->value : "";
}

// Plays the far end of a call made by incoming_call(): Call-ID and From keep their defaults and so
// match that INVITE, while To carries the tag our side chose. CSeq 2 follows the INVITE's 1 and
// also keeps the branch of a re-INVITE apart from the first one.
Request in_dialog(const std::string& method, const ecore_dialog_t* dialog, const std::string& extra = "") {
    Request request{method};
    request.to = std::string("<sip:bob@example.com>;tag=") + dialog->dialog->local_tag;
    request.cseq = "2 " + method;
    request.extra = extra;
    return request;
}

// ---- INVITE ------------------------------------------------------------------------------------

TEST_F(HandlersTest, InviteWithToTagIsRefusedWithoutCall) {
    Request invite{"INVITE"};
    // A To tag claims a dialog that already exists, and the context holds none, so the handler
    // must not start a call from this request.
    invite.to = "<sip:bob@example.com>;tag=stale";
    const Arrival arrival = arrive(invite);
    ecore_process_new_invite(arrival.transaction, arrival.event);
    EXPECT_TRUE(support::log_contains("ERROR: Existing To-Tag in new INVITE -> reject with 481"));
    EXPECT_EQ(context_->calls, nullptr);
    EXPECT_TRUE(parked(arrival.transaction));
    run_machines();
    // The 481 waited behind the 100 in the same transaction's queue, so a single pass sends both
    // in that order.
    EXPECT_EQ(sent_statuses(), (std::vector<int>{100, 481}));
    EXPECT_EQ(content_length(arrival.transaction->last_response), "0");
    EXPECT_TRUE(take_events().empty());
}

// Follows one INVITE through all its results: the call and its dialog in the context, the 101 on
// the wire and the event for the application. The tag and the ids have to agree across the three,
// or later requests and API calls would miss the call.
TEST_F(HandlersTest, NewInviteSends100Then101WithTheDialogTagAndReportsTheCall) {
    const Arrival arrival = arrive(Request{"INVITE"});
    ecore_process_new_invite(arrival.transaction, arrival.event);
    ecore_call_t* call = context_->calls;
    ASSERT_NE(call, nullptr);
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_NE(dialog, nullptr);
    EXPECT_GE(call->id, 101);
    EXPECT_TRUE(support::log_contains("*** Call id set to " + std::to_string(call->id) + " ***"));
    EXPECT_GT(dialog->id, 0);
    EXPECT_EQ(call->incoming_invite, arrival.transaction);
    // Both left at once, in this order, without waiting for the next pass.
    EXPECT_EQ(sent_statuses(), (std::vector<int>{100, 101}));
    const core_message_t* dialog_answer = arrival.transaction->last_response;
    ASSERT_NE(dialog_answer, nullptr);
    EXPECT_STREQ(dialog_answer->reason_phrase, "Dialog Establishement");
    ASSERT_NE(to_tag(dialog_answer), nullptr);
    // The caller sends this tag back in the To of its later requests, so it must be the one the
    // dialog stores.
    EXPECT_STREQ(to_tag(dialog_answer), dialog->dialog->local_tag);
    EXPECT_EQ(core_list_size(&dialog_answer->contact_list), 1);

    const auto events = take_event_records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, ECORE_CALL_INVITE);
    EXPECT_EQ(events[0]->call_id, call->id);
    EXPECT_EQ(events[0]->dialog_id, dialog->id);
    // The application answers by this transaction id, as answer_invite() does, so the event has to
    // carry it.
    EXPECT_EQ(events[0]->transaction_id, arrival.transaction->transactionid);
    ASSERT_NE(events[0]->request, nullptr);
    EXPECT_STREQ(events[0]->request->method, "INVITE");
    EXPECT_STREQ(to_tag(events[0]->response), dialog->dialog->local_tag);
}

TEST_F(HandlersTest, NewInviteWithoutLocalAddressLeavesAnEmptyCallAndParks) {
    // Undoes the address from SetUp, so the 101 can't be completed. By then the call is already in
    // the context's list, and it stays there without a dialog until TearDown frees it.
    sipua_util_set_local_ip(2, nullptr);
    const Arrival arrival = arrive(Request{"INVITE"});
    ecore_process_new_invite(arrival.transaction, arrival.event);
    EXPECT_TRUE(support::log_contains("no default interface defined"));
    EXPECT_TRUE(support::log_contains("cannot complete answer!"));
    ASSERT_NE(context_->calls, nullptr);
    EXPECT_EQ(context_->calls->dialogs, nullptr);
    EXPECT_TRUE(parked(arrival.transaction));
    EXPECT_TRUE(take_events().empty());
}

TEST_F(HandlersTest, ReinviteJoinsTheDialogAndIsReported) {
    ecore_call_t* call = incoming_call();
    ecore_dialog_t* dialog = call->dialogs;
    // Drains the report of the first INVITE, so that the check at the end sees just what the
    // second one adds.
    take_events();
    const Arrival arrival = arrive(in_dialog("INVITE", dialog));
    ecore_process_reinvite(call, dialog, arrival.transaction, arrival.event);
    EXPECT_EQ(core_list_get(dialog->incoming, 0), arrival.transaction);
    // There was no run_machines() since arrive() queued the request, so the handler itself has run
    // the machine this far.
    EXPECT_EQ(arrival.transaction->state, IST_PROCEEDING);
    EXPECT_EQ(take_events(), (std::vector<int>{ECORE_CALL_REINVITE}));
}

// ---- BYE -----------------------------------------------------------------------------------------

TEST_F(HandlersTest, ByeRequireCheckAnswersAndClosesTheCall) {
    // Option names are matched without regard to case, and a list is checked value by value:
    // "100rel, foo" passes over 100rel and names foo in the 420. An empty Require counts as none.
    // The last row uses the header's own name as an option, which must be refused like any unknown
    // one.
    const struct {
        const char* require;  // NULL: no header
        int status;
        const char* unsupported;  // the first "Unsupported" value, NULL for none
    } cases[] = {
        {nullptr, 200, nullptr},
        {"", 200, nullptr},
        {"100rel", 200, nullptr},
        {"TIMER", 200, nullptr},
        {"replaces", 200, nullptr},
        {"100rel, timer", 200, nullptr},
        {"foo", 420, "foo"},
        {"100rel, foo", 420, "foo"},
        {"unsupported", 420, "unsupported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.require != nullptr ? c.require : "(none)");
        ecore_call_t* call = incoming_call();
        ecore_dialog_t* dialog = call->dialogs;
        take_events();
        // Drops the 100 and 101 of the new call, leaving the BYE's answer as the one status to
        // compare.
        recorder_->clear();
        const std::string extra = c.require != nullptr ? std::string("Require: ") + c.require + "\r\n" : "";
        const Arrival arrival = arrive(in_dialog("BYE", dialog, extra));
        ecore_process_bye(call, dialog, arrival.transaction, arrival.event);
        // No pass has run yet, so the answer must leave from within the handler.
        EXPECT_EQ(sent_statuses(), (std::vector<int>{c.status}));
        const core_message_t* answer = arrival.transaction->last_response;
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(content_length(answer), "0");
        // Where no header is expected both sides are null, which EXPECT_STREQ accepts.
        EXPECT_STREQ(header_of(answer, "Unsupported"), c.unsupported);
        // This holds for the 420 rows as well: a BYE refused for its Require still ends the
        // dialog, and the application still hears that the call is closed.
        EXPECT_EQ(dialog->state, ECORE_DIALOG_TERMINATED);
        EXPECT_EQ(core_list_get(dialog->incoming, 0), arrival.transaction);
        EXPECT_EQ(take_events(), (std::vector<int>{ECORE_CALL_MESSAGE_NEW, ECORE_CALL_CLOSED}));
        // Each round has to leave the list empty, or the next incoming_call() might return an old
        // call. Unlinking before the free also keeps TearDown from freeing this one again.
        context_->calls = call->next;
        ecore_call_free(call);
    }
}

// ---- ACK -----------------------------------------------------------------------------------------

TEST_F(HandlersTest, AckStopsThe200OkResendAndIsReportedWithTheInvite) {
    ecore_call_t* call = incoming_call();
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_EQ(answer_invite(call, 200), 0);
    // Sending a 200 makes the dialog keep it for resending until the ACK comes, which is the state
    // this test needs to start from.
    ASSERT_NE(dialog->kept_200ok, nullptr);
    // Lets the 200 leave before its ACK arrives, as it would with a real caller.
    run_machines();
    take_events();
    const Arrival arrival = arrive(in_dialog("ACK", dialog));
    ecore_process_ack(call, dialog, arrival.event);
    EXPECT_EQ(dialog->kept_200ok, nullptr);
    EXPECT_EQ(dialog->resend_count, 0);
    const auto events = take_event_records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, ECORE_CALL_ACK);
    // The ACK has no transaction, so the event names the INVITE's and carries three messages: the
    // ACK, the INVITE it confirms and the 200 that was sent.
    EXPECT_EQ(events[0]->transaction_id, call->incoming_invite->transactionid);
    ASSERT_NE(events[0]->ack, nullptr);
    EXPECT_STREQ(events[0]->ack->method, "ACK");
    ASSERT_NE(events[0]->request, nullptr);
    EXPECT_STREQ(events[0]->request->method, "INVITE");
    ASSERT_NE(events[0]->response, nullptr);
    EXPECT_EQ(events[0]->response->status_code, 200);
}

TEST_F(HandlersTest, AckWithoutInviteLeavesTheSaved200Ok) {
    ecore_call_t* call = incoming_call();
    ecore_dialog_t* dialog = call->dialogs;
    core_message_t* kept = nullptr;
    // Saves a 200 in the dialog by hand instead of sending it, so the INVITE has no final answer
    // on its way. The test still owns kept after the save and frees it.
    ASSERT_EQ(ecore_call_build_answer(call->incoming_invite->transactionid, 200, &kept), 0);
    ASSERT_EQ(ecore_dialog_set_200ok(dialog, kept), 0);
    core_message_free(kept);
    // Moves the INVITE from the call to the context's list: the call then has nothing to match the
    // ACK with, while the transaction still has a holder. The pointer is read first because the
    // call gives the transaction up.
    core_transaction_t* invite = call->incoming_invite;
    ecore_call_remove_transaction(invite, call);
    core_list_add(&context_->transactions, invite, 0);
    take_events();
    const Arrival arrival = arrive(in_dialog("ACK", dialog));
    ecore_process_ack(call, dialog, arrival.event);
    EXPECT_TRUE(support::log_contains("failed to find the matching transaction for this ACK"));
    // An ACK that matches no INVITE confirms nothing, so the saved 200 must survive it and stay
    // ready for resending.
    EXPECT_NE(dialog->kept_200ok, nullptr);
    EXPECT_TRUE(take_events().empty());
}

// ---- Other requests inside a call ----------------------------------------------------------------

TEST_F(HandlersTest, InfoJoinsTheDialogUnanswered) {
    ecore_call_t* call = incoming_call();
    ecore_dialog_t* dialog = call->dialogs;
    take_events();
    recorder_->clear();
    const Arrival arrival = arrive(in_dialog("INFO", dialog));
    ecore_process_message_within_dialog(call, dialog, arrival.transaction, arrival.event);
    EXPECT_EQ(core_list_get(dialog->incoming, 0), arrival.transaction);
    // The owner record leads from a transaction back to its call and dialog, so both have to be
    // set when the request joins.
    auto* owner = static_cast<ecore_tr_owner_t*>(core_transaction_get_owner(arrival.transaction));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->call, call);
    EXPECT_EQ(owner->dialog, dialog);
    // The handler just files the INFO: it sends nothing itself and queues no event, unlike the BYE
    // handler, which does both before it returns.
    EXPECT_TRUE(sent_statuses().empty());
    EXPECT_TRUE(take_events().empty());
}

// ---- CANCEL --------------------------------------------------------------------------------------

TEST_F(HandlersTest, CancelOfARingingCallAnswers200And487) {
    ecore_call_t* call = incoming_call();
    core_transaction_t* invite = call->incoming_invite;
    take_events();
    recorder_->clear();
    // Call-ID, From tag and CSeq number equal those of the INVITE, but the branch does not,
    // because text_of() puts the method into it. The match must therefore work without equal
    // branches.
    const Arrival arrival = arrive(Request{"CANCEL"});
    ecore_process_cancel(arrival.transaction, arrival.event);
    EXPECT_EQ(sent_statuses(), (std::vector<int>{200}));  // the 200 leaves at once
    EXPECT_EQ(core_list_get(call->dialogs->incoming, 0), arrival.transaction);
    // The CANCEL is in the dialog's list yet has no owner record, unlike the INFO above, so code
    // that asks for its owner has to expect null.
    EXPECT_EQ(core_transaction_get_owner(arrival.transaction), nullptr);
    run_machines();
    // The 487 answers the INVITE, not the CANCEL. It was queued on the INVITE's transaction and
    // needed a pass to leave, hence its place after the 200.
    EXPECT_EQ(sent_statuses(), (std::vector<int>{200, 487}));
    EXPECT_EQ(invite->last_response->status_code, 487);
    const auto events = take_event_records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, ECORE_CALL_CANCELLED);
    EXPECT_EQ(events[0]->call_id, call->id);
    // The event names the CANCEL's transaction; the application finds the call by call_id.
    EXPECT_EQ(events[0]->transaction_id, arrival.transaction->transactionid);
}

TEST_F(HandlersTest, CancelOfAnAnsweredInviteGets481AndStillReports) {
    ecore_call_t* call = incoming_call();
    ASSERT_EQ(ecore_call_send_answer(call->incoming_invite->transactionid, 486, nullptr), 0);
    // The 486 must be out before the CANCEL arrives, so that the INVITE already has its final
    // answer.
    run_machines();
    take_events();
    recorder_->clear();
    const Arrival arrival = arrive(Request{"CANCEL"});
    ecore_process_cancel(arrival.transaction, arrival.event);
    run_machines();
    // A single status shows that the INVITE got no 487 on top of its 486.
    EXPECT_EQ(sent_statuses(), (std::vector<int>{481}));
    // The CANCEL did match an INVITE, so it is reported although it came too late. The next test
    // has no match and therefore no event.
    EXPECT_EQ(take_events(), (std::vector<int>{ECORE_CALL_CANCELLED}));
}

TEST_F(HandlersTest, CancelMatchingNoInviteGets481AndNoEvent) {
    // A live call is present, so the 481 below comes from the differing Call-ID and not from an
    // empty context.
    incoming_call();
    take_events();
    recorder_->clear();
    Request cancel{"CANCEL"};
    cancel.call_id = "other@192.0.2.4";
    const Arrival arrival = arrive(cancel);
    ecore_process_cancel(arrival.transaction, arrival.event);
    EXPECT_TRUE(parked(arrival.transaction));
    run_machines();
    EXPECT_EQ(sent_statuses(), (std::vector<int>{481}));
    EXPECT_TRUE(take_events().empty());
}

// ---- SUBSCRIBE -----------------------------------------------------------------------------------

TEST_F(HandlersTest, NewSubscribeIsCheckedThenGetsOnly101) {
    // Of the packages tried, dialog is accepted in any case and with parameters, and a missing
    // Event passes too, while presence gets 489. The last two rows keep a valid Event, so their
    // 400 and 481 come from the missing Contact and the To tag alone.
    const struct {
        const char* name;
        std::string extra;
        bool contact;
        bool to_tag;
        int status;  // 101: accepted into a new incoming subscription
    } cases[] = {
        {"dialog", "Event: dialog\r\n", true, false, 101},
        {"dialog with parameters", "Event: dialog;sla\r\n", true, false, 101},
        {"dialog in capitals", "Event: Dialog\r\n", true, false, 101},
        {"no Event", "", true, false, 101},
        {"presence", "Event: presence\r\n", true, false, 489},
        {"no Contact", "Event: dialog\r\n", false, false, 400},
        {"To tag", "Event: dialog\r\n", true, true, 481},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->clear();
        Request subscribe{"SUBSCRIBE"};
        // Added to every row, so an accepted one must expire at now() + 300 and not after the 600
        // seconds used when the header is missing.
        subscribe.extra = c.extra + "Expires: 300\r\n";
        subscribe.contact = c.contact;
        if (c.to_tag) subscribe.to += ";tag=x1";
        const Arrival arrival = arrive(subscribe);
        ecore_process_new_subscribe(arrival.transaction, arrival.event);
        run_machines();
        // An accepted SUBSCRIBE gets the 101 and no final answer, even after a pass of the
        // machines. There is no 100 either, since arrive() queues one just for an INVITE.
        EXPECT_EQ(sent_statuses(), (std::vector<int>{c.status}));
        ecore_notify_t* notification = context_->notifications;
        if (c.status == 101) {
            ASSERT_NE(notification, nullptr);
            EXPECT_EQ(notification->incoming_subscribe, arrival.transaction);
            EXPECT_GT(notification->id, 0);
            EXPECT_EQ(notification->expiry_time, now() + 300);
            ASSERT_NE(notification->dialogs, nullptr);
            EXPECT_STREQ(to_tag(arrival.transaction->last_response), notification->dialogs->dialog->local_tag);
            // Emptied after each accepted row, because the refused rows expect a null list.
            context_->notifications = notification->next;
            ecore_notify_free(notification);
        } else {
            EXPECT_EQ(notification, nullptr);
            EXPECT_TRUE(parked(arrival.transaction));
        }
        // Holds for accepted rows too: the handler leaves a new subscription in the context
        // without reporting it.
        EXPECT_TRUE(take_events().empty());
    }
}

TEST_F(HandlersTest, RefreshingSubscribeWithExpiresZeroEndsTheSubscription) {
    ecore_notify_t* notification = incoming_subscription("Event: dialog\r\n");
    ASSERT_NE(notification, nullptr);
    // The request had no Expires header, so the lifetime is the default of 600 seconds.
    EXPECT_EQ(notification->expiry_time, now() + 600);
    ecore_dialog_t* dialog = notification->dialogs;

    Request refresh = in_dialog("SUBSCRIBE", dialog, "Event: dialog\r\nExpires: 0\r\n");
    const Arrival second = arrive(refresh);
    ecore_process_subscribe_within_dialog(notification, dialog, second.transaction, second.event);
    // The clock has not moved since the first SUBSCRIBE, so it is the Expires of 0 that ends the
    // subscription, with the same reason as one that ran out.
    EXPECT_EQ(notification->state, 3);
    EXPECT_EQ(notification->reason, ECORE_REASON_TIMEOUT);
    // The ended subscription keeps its dialog and the refresh joins it, so the request is not
    // parked.
    EXPECT_EQ(core_list_get(dialog->incoming, 0), second.transaction);
}

// ---- NOTIFY of an outgoing subscription ----------------------------------------------------------

class NotifyTest : public HandlersTest {
protected:
    // Builds the state after a sent SUBSCRIBE directly, without the sending: a subscription linked
    // into the context, whose client transaction holds the request that the NOTIFYs have to match.
    // HandlersTest::SetUp() goes first because it prepares the context.
    void SetUp() override {
        HandlersTest::SetUp();
        // Allocated with the library's own function, since the library frees it, and zeroed so
        // that the fields not set below, such as dialogs, start out null.
        subscription_ = static_cast<ecore_subscribe_t*>(core_util_malloc(sizeof(ecore_subscribe_t)));
        std::memset(subscription_, 0, sizeof *subscription_);
        subscription_->refresh_period = 3600;
        subscription_->state = 1;
        ecore_list_link_first(context_->subscriptions, subscription_);
        Request subscribe{"SUBSCRIBE"};
        subscribe.call_id = "sub-1@192.0.2.10";
        // This side is bob, and s0 is the tag the other side must repeat in the To of its NOTIFY.
        // To has no tag, as the other side has not chosen one yet.
        subscribe.from = "<sip:bob@example.com>;tag=s0";
        subscribe.to = "<sip:alice@example.com>";
        subscribe.extra = "Event: dialog\r\n";
        subscription_->outgoing_subscribe = transaction(NICT, handlerstest::text_of(subscribe));
        // An arbitrary mark on the sent request. TerminatedNotifyTest looks for it on the NOTIFY
        // in the event, which shows that the handler carries it over.
        subscription_->outgoing_subscribe->orig_request->app_type = 7;
        ecore_update_ids();
    }

    // From and To change places compared with the SUBSCRIBE, as the request comes from the other
    // side: s0 is now in To and n1 is the sender's own tag. An empty state or event leaves out the
    // whole header line.
    Request notify(const std::string& state, const std::string& event = "dialog") {
        Request request{"NOTIFY"};
        request.call_id = "sub-1@192.0.2.10";
        request.from = "<sip:alice@example.com>;tag=n1";
        request.to = "<sip:bob@example.com>;tag=s0";
        if (!event.empty()) request.extra = "Event: " + event + "\r\n";
        if (!state.empty()) request.extra += "Subscription-State: " + state + "\r\n";
        return request;
    }

    // The NOTIFY's calling-side dialog, first in the subscription's list, as the dispatch makes it.
    ecore_dialog_t* dialog_for(const Arrival& arrival) {
        ecore_dialog_t* dialog = nullptr;
        EXPECT_EQ(ecore_dialog_init_as_uac(&dialog, arrival.event->sip), 0);
        // Linking makes the subscription the dialog's holder, so the two are released together and
        // tests don't free the dialog.
        ecore_list_link_first(subscription_->dialogs, dialog);
        ecore_update_ids();
        return dialog;
    }

    ecore_subscribe_t* subscription_ = nullptr;
};

struct TerminatedCase {
    std::string state;
    int reason;
};

class TerminatedNotifyTest : public NotifyTest, public ::testing::WithParamInterface<TerminatedCase> {};

TEST_P(TerminatedNotifyTest, EndsTheSubscriptionWithTheReason) {
    const Arrival arrival = arrive(notify(GetParam().state));
    ecore_dialog_t* dialog = dialog_for(arrival);
    // Read before the call, because the handler removes the ended subscription; neither
    // subscription_ nor dialog may be used after it.
    const int subscription_id = subscription_->id;
    ecore_process_notify_within_dialog(subscription_, dialog, arrival.transaction, arrival.event);
    EXPECT_EQ(context_->subscriptions, nullptr);
    // The dialog went with the subscription, so the NOTIFY moves to the context's list, where its
    // 200 can still be sent by the pass below.
    EXPECT_TRUE(parked(arrival.transaction));
    const auto events = take_event_records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, ECORE_SUBSCRIPTION_NOTIFY);
    EXPECT_EQ(events[0]->subscription_id, subscription_id);
    EXPECT_EQ(events[0]->subscription_state, 3);
    EXPECT_EQ(events[0]->reason, GetParam().reason);
    ASSERT_NE(events[0]->request, nullptr);
    EXPECT_STREQ(events[0]->request->method, "NOTIFY");
    EXPECT_EQ(events[0]->request->app_type, 7);
    run_machines();
    EXPECT_EQ(sent_statuses(), (std::vector<int>{200}));
}

// State and reason are compared without regard to case, quotes and a space are accepted, and a
// parameter after the reason is not taken as part of it. An unknown or missing reason becomes
// OTHER. The last row has 40 characters; cut to 31 they still read "timeout" plus 24 x, so a
// comparison of just the first letters would wrongly report a timeout.
INSTANTIATE_TEST_SUITE_P(
    Reasons, TerminatedNotifyTest,
    ::testing::Values(TerminatedCase{"terminated;reason=timeout", ECORE_REASON_TIMEOUT},
                      TerminatedCase{"Terminated; reason=\"NoResource\"", ECORE_REASON_NORESOURCE},
                      TerminatedCase{"terminated;reason=deactivated;retry-after=5", ECORE_REASON_DEACTIVATED},
                      TerminatedCase{"terminated;reason=moved", ECORE_REASON_OTHER},
                      TerminatedCase{"terminated", ECORE_REASON_OTHER},
                      // Longer than the 32-byte reason text: cut, so it matches no entry.
                      TerminatedCase{"terminated;reason=" + std::string(40, 'r'), ECORE_REASON_OTHER},
                      TerminatedCase{"terminated;reason=timeout" + std::string(33, 'x'), ECORE_REASON_OTHER}));

struct PeriodCase {
    std::string state;
    int period_before;
    int period_after;
    int subscription_state;
};

class ActiveNotifyTest : public NotifyTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(ActiveNotifyTest, KeepsTheSubscriptionAndLowersOnlyALongerPeriod) {
    // Replaces the 3600 from SetUp, so that a row can start below the offered value.
    subscription_->refresh_period = GetParam().period_before;
    const Arrival arrival = arrive(notify(GetParam().state));
    ecore_dialog_t* dialog = dialog_for(arrival);
    ecore_process_notify_within_dialog(subscription_, dialog, arrival.transaction, arrival.event);
    ASSERT_EQ(context_->subscriptions, subscription_);
    EXPECT_EQ(subscription_->refresh_period, GetParam().period_after);
    EXPECT_EQ(subscription_->state, GetParam().subscription_state);
    EXPECT_EQ(core_list_get(dialog->incoming, 0), arrival.transaction);
    auto* owner = static_cast<ecore_tr_owner_t*>(core_transaction_get_owner(arrival.transaction));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->subscription, subscription_);
    // A NOTIFY that leaves the subscription alive raises no event here, in contrast to one that
    // ends it.
    EXPECT_TRUE(take_events().empty());
    run_machines();
    EXPECT_EQ(sent_statuses(), (std::vector<int>{200}));
}

// The shorter period wins: 30 replaces 3600 but leaves 20 alone. An explicit 0 is a valid value
// and lowers the period to 0, whereas "soon" is no number and must not be read as 0. An unknown
// state such as "waiting" leaves state at 1, yet its expires still counts.
INSTANTIATE_TEST_SUITE_P(Periods, ActiveNotifyTest,
                         ::testing::Values(PeriodCase{"active;expires=30", 3600, 30, 2},
                                           PeriodCase{"active;expires=30", 20, 20, 2},
                                           PeriodCase{"ACTIVE;expires=0", 3600, 0, 2},
                                           PeriodCase{"pending;expires=100", 3600, 100, 1},
                                           // Too long for the expires text: ignored, never cut.
                                           PeriodCase{"active;expires=123456789012", 3600, 3600, 2},
                                           PeriodCase{"active;expires=1234567890", 3600, 3600, 2},
                                           PeriodCase{"active;expires=soon", 3600, 3600, 2},
                                           PeriodCase{"waiting;expires=10", 3600, 10, 1}));

TEST_F(NotifyTest, WithoutSubscriptionStateGets200) {
    // The empty argument drops the Subscription-State line altogether. The handler then has
    // nothing to apply, so the state stays at the 1 from SetUp, but the NOTIFY still joins its
    // dialog and is answered.
    const Arrival arrival = arrive(notify(""));
    ecore_dialog_t* dialog = dialog_for(arrival);
    ecore_process_notify_within_dialog(subscription_, dialog, arrival.transaction, arrival.event);
    EXPECT_TRUE(support::log_contains("can't find subscription-state!"));
    EXPECT_EQ(subscription_->state, 1);
    EXPECT_EQ(core_list_get(dialog->incoming, 0), arrival.transaction);
    run_machines();
    EXPECT_EQ(sent_statuses(), (std::vector<int>{200}));
}

TEST_F(NotifyTest, WithoutDialogGets500) {
    const Arrival arrival = arrive(notify("active"));
    // Without a dialog there is no list for the NOTIFY to join, so it is parked and refused, and
    // Retry-After tells the sender to try again in 10 seconds.
    ecore_process_notify_within_dialog(subscription_, nullptr, arrival.transaction, arrival.event);
    EXPECT_TRUE(parked(arrival.transaction));
    run_machines();
    ASSERT_EQ(sent_statuses(), (std::vector<int>{500}));
    EXPECT_STREQ(arrival.transaction->last_response->reason_phrase, "Internal SIP Error");
    EXPECT_STREQ(header_of(arrival.transaction->last_response, "Retry-After"), "10");
}

TEST_F(NotifyTest, MatchWithTheLastSubscribe) {
    // The SUBSCRIBE's From tag s0 may stand in either To or From of the NOTIFY. A wrong tag or
    // Call-ID gives -1, while a missing tag gives -5 even when the other one fits. The result is 0
    // just for a match, so callers can tell the failures apart.
    const struct {
        const char* name;
        std::string call_id;
        std::string from;
        std::string to;
        std::string event;
        int result;
    } cases[] = {
        {"From tag of the SUBSCRIBE in To", "sub-1@192.0.2.10", "<sip:a@x>;tag=n1", "<sip:b@x>;tag=s0", "dialog", 0},
        {"From tag of the SUBSCRIBE in From", "sub-1@192.0.2.10", "<sip:a@x>;tag=s0", "<sip:b@x>;tag=z", "dialog", 0},
        {"other tags", "sub-1@192.0.2.10", "<sip:a@x>;tag=n1", "<sip:b@x>;tag=z", "dialog", -1},
        {"other Call-ID", "sub-2@192.0.2.10", "<sip:a@x>;tag=n1", "<sip:b@x>;tag=s0", "dialog", -1},
        {"no To tag", "sub-1@192.0.2.10", "<sip:a@x>;tag=n1", "<sip:b@x>", "dialog", -5},
        {"no From tag", "sub-1@192.0.2.10", "<sip:a@x>", "<sip:b@x>;tag=s0", "dialog", -5},
        {"message-summary", "sub-1@192.0.2.10", "<sip:a@x>;tag=n1", "<sip:b@x>;tag=s0", "Message-Summary", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = notify("active", c.event);
        request.call_id = c.call_id;
        request.from = c.from;
        request.to = c.to;
        core_message_t* message = parse(handlerstest::text_of(request));
        EXPECT_EQ(ecore_match_notify_for_subscribe(subscription_, message), c.result);
        // Matching only compares: even a row with result 0 adds no dialog, which is left to the
        // caller, as dialog_for() does here.
        EXPECT_EQ(subscription_->dialogs, nullptr);
    }
    EXPECT_EQ(ecore_match_notify_for_subscribe(nullptr, nullptr), -2);
    EXPECT_EQ(ecore_match_notify_for_subscribe(subscription_, nullptr), -2);
    // Taken away to show that a subscription with no sent SUBSCRIBE gives -6, and put back
    // afterwards so that the transaction is still held by its subscription when TearDown runs.
    core_transaction_t* last = subscription_->outgoing_subscribe;
    subscription_->outgoing_subscribe = nullptr;
    EXPECT_EQ(ecore_match_notify_for_subscribe(subscription_, parse(handlerstest::text_of(notify("active")))), -6);
    subscription_->outgoing_subscribe = last;
}

}  // namespace
