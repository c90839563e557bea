// The release passes over calls, registrations, publications and subscriptions, on a fake clock.
#include <cstring>
#include <string>

#include "handlers_fixture.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "stack/api/ecore_api.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/dispatch/ecore_release.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "support/sipua_fakes.h"

namespace {

using handlerstest::Arrival;
using handlerstest::HandlersTest;
using handlerstest::Request;

// The answer of the far end to a request of ours: From carries the local side (tag b1), To the
// remote side with the tag given. The Call-ID is the one outgoing_call() puts in its INVITE, so
// response and request belong to the same call.
std::string response_to(int status, const std::string& method, const std::string& to_tag = "t9") {
    return "SIP/2.0 " + std::to_string(status) +
           " Answer\r\n"
           "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKout1\r\n"
           "From: <sip:bob@example.com>;tag=b1\r\n"
           "To: <sip:carol@example.com>;tag=" +
           to_tag +
           "\r\n"
           "Call-ID: out-1@192.0.2.10\r\n"
           "CSeq: 1 " +
           method +
           "\r\n"
           "Contact: <sip:carol@192.0.2.7>\r\n"
           "Content-Length: 0\r\n\r\n";
}

// Puts calls and transactions into a chosen state, moves the fake clock and runs the release
// functions. Most states are set by hand, so a test can reach an age or an end without the full
// message exchange.
class ReleaseTest : public HandlersTest {
protected:
    // A message owned by the caller (a transaction's last response, for one).
    core_message_t* owned(const std::string& text) {
        // A parse failure is recorded with the text, but the message is still returned. Whoever
        // gets it must free it or hand it on, as the tests do by storing it in last_response.
        core_message_t* message = nullptr;
        core_message_init(&message);
        EXPECT_EQ(core_message_parse(message, text.c_str(), text.size()), 0) << text;
        return message;
    }

    // An outgoing call in the INVITE state given, with the last response (0: none) and an early
    // dialog of the calling side.
    ecore_call_t* outgoing_call(int state, int status) {
        ecore_call_t* call = nullptr;
        EXPECT_EQ(ecore_call_init(&call), 0);
        Request invite{"INVITE"};
        invite.call_id = "out-1@192.0.2.10";
        const Arrival arrival = arrive(invite);  // stands in for the client transaction
        call->outgoing_invite = arrival.transaction;
        // The transaction gets a request of its own, apart from the message the event holds.
        EXPECT_EQ(core_message_clone(arrival.event->sip, &arrival.transaction->orig_request), 0);
        // No client state machine drives this transaction; its state is whatever the test writes
        // here.
        arrival.transaction->state = state;
        if (status != 0) arrival.transaction->last_response = owned(response_to(status, "INVITE"));
        // The 180 is needed only to build the early dialog. It is freed right after, so the dialog
        // must not point into it.
        core_message_t* ringing = owned(response_to(180, "INVITE"));
        ecore_dialog_t* dialog = nullptr;
        EXPECT_EQ(ecore_dialog_init_as_uac(&dialog, ringing), 0);
        core_message_free(ringing);
        ecore_list_link_first(call->dialogs, dialog);
        ecore_list_link_first(context_->calls, call);
        ecore_update_ids();
        return call;
    }

    // CANCEL transactions of the context's list that belong to nothing.
    int cancels() const {
        // The result covers whatever is in the list at the moment, including CANCELs of earlier
        // table rows. Compare it with a count taken before the step under test.
        int count = 0;
        for (core_list_node_t* node = context_->transactions.first; node != nullptr; node = node->next) {
            const auto* tr = static_cast<const core_transaction_t*>(node->element);
            if (tr->cseq != nullptr && std::strcmp(tr->cseq->method, "CANCEL") == 0 && tr->owner == nullptr) ++count;
        }
        return count;
    }

    // One sweep of the release functions. It does not run the state machines, so an answer that a
    // sweep produces is sent only by the next run_machines().
    void pass() {
        release_terminated_calls();
        release_terminated_registrations();
        release_terminated_publications();
        release_terminated_subscriptions();
        release_terminated_notifications();
    }
};

// The limit must be exceeded, not just reached: at 180 s nothing happens, at 181 s the pass
// answers 480. That pass leaves the call in place, and the next one removes it and reports both
// events.
TEST_F(ReleaseTest, UnansweredIncomingCallIsAnswered480ThenReleased) {
    context_->options2.cancel_timer = 180;
    incoming_call();
    // Events and sends of the call's arrival are dropped here, so the checks below see only what
    // the release causes.
    take_events();
    recorder_->clear();
    advance_seconds(180);
    pass();
    run_machines();
    EXPECT_TRUE(sent_statuses().empty());
    advance_seconds(1);
    pass();
    ASSERT_NE(context_->calls, nullptr);  // the 480 leaves before the call goes
    run_machines();
    EXPECT_EQ(sent_statuses(), (std::vector<int>{480}));
    // No event accompanies the 480 itself; ECORE_CALL_NOANSWER comes together with
    // ECORE_CALL_RELEASED when the call is removed.
    EXPECT_TRUE(take_events().empty());
    pass();
    EXPECT_EQ(context_->calls, nullptr);
    EXPECT_EQ(take_events(), (std::vector<int>{ECORE_CALL_NOANSWER, ECORE_CALL_RELEASED}));
    EXPECT_TRUE(support::log_contains("remove an incoming call with no final answer"));
    EXPECT_EQ(context_->transactions.count, 0);  // older than 180 s: freed
}

TEST_F(ReleaseTest, UnansweredOutgoingCallIsEndedAfterCancelTimerOfAtLeast64) {
    // The limit is the larger of cancel_timer and 64: 30 and 0 both give 64, while 100 stays 100.
    // Unlike the incoming call, this one is ended as soon as the limit is reached: nothing at 63
    // s, the CANCEL at 64 s.
    const struct {
        int cancel_timer;
        int limit;
    } cases[] = {{30, 64}, {0, 64}, {100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel_timer);
        context_->options2.cancel_timer = c.cancel_timer;
        ecore_call_t* call = outgoing_call(ICT_PROCEEDING, 180);
        // CANCELs of earlier rows may still be listed, so only the growth by one counts.
        const int earlier = cancels();
        advance_seconds(c.limit - 1);
        pass();
        EXPECT_EQ(cancels(), earlier);
        EXPECT_NE(call->dialogs, nullptr);
        advance_seconds(1);
        pass();
        EXPECT_EQ(cancels(), earlier + 1);  // stand-alone, without owner
        // The INVITE transaction records that a CANCEL went out for it.
        EXPECT_NE(call->outgoing_invite->stack.cancel_id, 0);
        EXPECT_EQ(call->dialogs, nullptr);
        EXPECT_EQ(context_->calls, call);  // kept until its INVITE ends
        EXPECT_EQ(take_events(), (std::vector<int>{ECORE_CALL_NOANSWER}));
        // The pass keeps this call, so it is unlinked and freed by hand before the next row makes
        // its own.
        context_->calls = call->next;
        ecore_call_free(call);
    }
}

TEST_F(ReleaseTest, EndedInviteReleasesTheCallWithItsLine) {
    // The INVITE transaction is over in every row and the final status decides. A failure, a
    // redirection or no response at all (status 0) releases the call. A 200 keeps it without any
    // event, since an answered call lives on after its INVITE transaction.
    const struct {
        bool incoming;
        int status;
        const char* line;  // NULL: the call stays
    } cases[] = {
        {false, 486, "release_aborted_calls completed answered with 4xx"},
        {false, 302, "release_aborted_calls completed answered with 3xx"},
        {false, 503, "release_aborted_calls completed answered with 5xx"},
        {false, 603, "release_aborted_calls completed answered with 6xx"},
        {false, 0, "release_aborted_calls completed with no answer"},
        {false, 200, nullptr},
        {true, 486, "release_aborted_calls answered with a 4xx"},
        {true, 200, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.incoming ? "incoming " : "outgoing ") + std::to_string(c.status));
        // Each row must find its line in the log of its own pass, not in that of an earlier row.
        support::clear_log();
        ecore_call_t* call = nullptr;
        if (c.incoming) {
            call = incoming_call();
            ASSERT_EQ(answer_invite(call, c.status), 0);
            run_machines();
            // After a 200 the server transaction ends by itself, but after a 486 it would wait for
            // the ACK. Setting the state gives both rows the same starting point.
            call->incoming_invite->state = IST_TERMINATED;
        } else {
            call = outgoing_call(ICT_TERMINATED, c.status);
        }
        // Drops the events of the setup, so that an event seen after the pass comes from the
        // release.
        take_events();
        pass();
        if (c.line == nullptr) {
            EXPECT_EQ(context_->calls, call);
            EXPECT_TRUE(take_events().empty());
            context_->calls = call->next;
            ecore_call_free(call);
            continue;
        }
        EXPECT_TRUE(support::log_contains(c.line));
        EXPECT_EQ(context_->calls, nullptr);
        EXPECT_EQ(take_events(), (std::vector<int>{ECORE_CALL_RELEASED}));
    }
}

// An answered call is held by its dialog, not by its INVITE transaction. It goes only when the BYE
// that closed it has a finished transaction, which takes the timer and the state machine as well
// as the clock.
TEST_F(ReleaseTest, CallEndsOnceItsByeTransactionEnded) {
    ecore_call_t* call = incoming_call();
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_EQ(answer_invite(call, 200), 0);
    run_machines();
    // The INVITE transaction is already over here, so it cannot be what keeps the call in the pass
    // below.
    EXPECT_EQ(call->incoming_invite->state, IST_TERMINATED);
    Request bye{"BYE"};
    bye.to = std::string("<sip:bob@example.com>;tag=") + dialog->dialog->local_tag;
    bye.cseq = "2 BYE";
    const Arrival arrival = arrive(bye);
    ecore_process_bye(call, dialog, arrival.transaction, arrival.event);
    take_events();
    pass();
    ASSERT_EQ(context_->calls, call);  // the BYE transaction waits for timer J
    // Timer J over UDP runs for 64 times 500 ms, that is 32 s, so 33 s is past it. The clock alone
    // changes nothing: core_timers_nist_execute() notices the expired timer and run_machines()
    // then moves the transaction to its terminated state.
    advance_seconds(33);
    core_timers_nist_execute(engine_);
    run_machines();
    EXPECT_EQ(arrival.transaction->state, NIST_TERMINATED);
    pass();
    EXPECT_TRUE(support::log_contains("release finished calls remove a dialog"));
    EXPECT_TRUE(support::log_contains("remove a call"));
    EXPECT_EQ(context_->calls, nullptr);
    // The events of the BYE were taken before the first pass, so the release itself reports
    // exactly one.
    EXPECT_EQ(take_events(), (std::vector<int>{ECORE_CALL_RELEASED}));
    EXPECT_EQ(context_->transactions.count, 0);
}

// Two finished INFO transactions of the same age differ only in their order. At 30 s both stay, at
// 31 s the older one goes, and the newer one stays although it is just as old and just as
// finished.
TEST_F(ReleaseTest, FinishedTransactionsOfADialogGoAfter30sButNotTheNewest) {
    ecore_call_t* call = incoming_call();
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_EQ(answer_invite(call, 200), 0);
    run_machines();
    Request info{"INFO"};
    info.cseq = "2 INFO";
    const Arrival older = arrive(info);
    ecore_process_message_within_dialog(call, dialog, older.transaction, older.event);
    // The higher CSeq makes this the newer request of the dialog.
    info.cseq = "3 INFO";
    const Arrival newer = arrive(info);
    ecore_process_message_within_dialog(call, dialog, newer.transaction, newer.event);
    run_machines();
    // Both are marked finished by hand, so neither timer J nor an answer is needed and only the
    // age is left to decide.
    older.transaction->state = NIST_TERMINATED;
    newer.transaction->state = NIST_TERMINATED;
    advance_seconds(30);
    pass();
    EXPECT_EQ(dialog->incoming->count, 2);
    advance_seconds(1);
    pass();
    ASSERT_EQ(dialog->incoming->count, 1);
    EXPECT_EQ(core_list_get(dialog->incoming, 0), newer.transaction);
    EXPECT_TRUE(support::log_contains("release non-INVITE server transaction (did=" + std::to_string(dialog->id) + ")"));
    EXPECT_EQ(context_->calls, call);
    // Parked terminated, so the same pass freed it.
    EXPECT_FALSE(holds(&context_->transactions, older.transaction));
}

// Two separate reasons free a transaction in the context's list: its state or its age. The waiting
// one is still unfinished at 181 s and goes by age; the ended one is then only 1 s old and goes by
// state.
TEST_F(ReleaseTest, ParkedTransactionIsFreedWhenTerminatedOr181sAfterBirth) {
    const Arrival waiting = arrive(Request{"OPTIONS"});
    core_list_add(&context_->transactions, waiting.transaction, 0);
    // Nobody answers the OPTIONS, so it stays in NIST_TRYING for the rest of the test.
    run_machines();
    EXPECT_EQ(waiting.transaction->state, NIST_TRYING);
    advance_seconds(180);
    pass();
    EXPECT_TRUE(holds(&context_->transactions, waiting.transaction));
    Request message{"MESSAGE"};
    const Arrival ended = arrive(message);
    // Added only after 180 s have passed, so that its age cannot be what frees it.
    core_list_add(&context_->transactions, ended.transaction, 0);
    ended.transaction->state = NIST_TERMINATED;
    advance_seconds(1);
    pass();
    EXPECT_EQ(context_->transactions.count, 0);
}

// A 2xx releases the registration in the very next pass without any wait. Without an answer it
// stays for 60 s and goes at 61 s.
TEST_F(ReleaseTest, RemovalRegistrationGoesWhenAnsweredOr61sAfterTheRequest) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered 200" : "unanswered");
        support::clear_log();
        ecore_reg_t* registration = nullptr;
        ASSERT_EQ(ecore_reg_init(&registration, "sip:bob@example.com", "sip:example.com", nullptr), 0);
        // Period 0 is what makes this a removal. The test after this one leaves the period alone,
        // and its registration stays.
        registration->period = 0;
        // A received REGISTER takes the place of the client transaction; the release looks at its
        // age and its last_response.
        registration->last_transaction = arrive(Request{"REGISTER"}).transaction;
        if (answered) registration->last_transaction->last_response = owned(response_to(200, "REGISTER"));
        ecore_list_link_first(context_->registrations, registration);
        if (!answered) {
            advance_seconds(60);
            pass();
            EXPECT_EQ(context_->registrations, registration);
            advance_seconds(1);
        }
        pass();
        EXPECT_EQ(context_->registrations, nullptr);
        // The newline at the end of the second text matters: without it the text would also match
        // the line that goes on "with 2xx".
        EXPECT_TRUE(support::log_contains(answered ? "Release a terminated registration with 2xx"
                                                   : "Release a terminated registration\n"));
    }
}

// The registration has a 2xx and is 100 s old, so it meets both conditions that release a removal.
// Only the period left by ecore_reg_init() keeps it.
TEST_F(ReleaseTest, RegistrationWithAPeriodStays) {
    ecore_reg_t* registration = nullptr;
    ASSERT_EQ(ecore_reg_init(&registration, "sip:bob@example.com", "sip:example.com", nullptr), 0);
    registration->last_transaction = arrive(Request{"REGISTER"}).transaction;
    registration->last_transaction->last_response = owned(response_to(200, "REGISTER"));
    ecore_list_link_first(context_->registrations, registration);
    advance_seconds(100);
    pass();
    EXPECT_EQ(context_->registrations, registration);
}

TEST_F(ReleaseTest, RemovalPublicationAnsweredGoes) {
    ecore_pub_t* publication = nullptr;
    // The "0" marks the publication as a removal, as period 0 does for a registration. Once the
    // 200 is there, the first pass releases it.
    ASSERT_EQ(ecore_pub_init(&publication, "sip:bob@example.com", "0"), 0);
    publication->last_transaction = arrive(Request{"PUBLISH"}).transaction;
    publication->last_transaction->last_response = owned(response_to(200, "PUBLISH"));
    ecore_list_link_first(context_->publications, publication);
    pass();
    EXPECT_EQ(context_->publications, nullptr);
    EXPECT_TRUE(support::log_contains("Release a terminated publication with 2xx"));
}

// With Expires 0 the subscription runs out in the second it arrives. The end must lie in the past,
// so a pass in that same second keeps it and one a second later releases it.
TEST_F(ReleaseTest, IncomingSubscriptionWithExpiresZeroGoesAfterItsExpiry) {
    ecore_notify_t* notification = incoming_subscription("Event: dialog\r\nExpires: 0\r\n");
    ASSERT_NE(notification, nullptr);
    // Read now, because the notification no longer exists when the log line is checked.
    const int id = notification->id;
    pass();
    EXPECT_EQ(context_->notifications, notification);
    advance_seconds(1);
    pass();
    EXPECT_EQ(context_->notifications, nullptr);
    EXPECT_TRUE(support::log_contains("release expired subscription  (nid=" + std::to_string(id) + ")"));
}

TEST_F(ReleaseTest, UnconfirmedOutgoingSubscriptionsGoOneAPass64sAfterTheirSubscribe) {
    for (int i = 0; i < 2; ++i) {
        auto* subscription = static_cast<ecore_subscribe_t*>(core_util_malloc(sizeof(ecore_subscribe_t)));
        // The memory comes uncleared, and the release walks the dialogs and other fields, so they
        // must start as null or zero.
        std::memset(subscription, 0, sizeof *subscription);
        Request request{"SUBSCRIBE"};
        // A Call-ID for each keeps the two SUBSCRIBEs from being taken for the same request.
        request.call_id = "sub-" + std::to_string(i) + "@192.0.2.10";
        subscription->outgoing_subscribe = arrive(request).transaction;
        // New entries go to the front, so the subscription made last becomes the head and "sub-0"
        // ends up second.
        ecore_list_link_first(context_->subscriptions, subscription);
    }
    // The second one has an early dialog.
    core_message_t* early = owned(response_to(180, "SUBSCRIBE"));
    ecore_dialog_t* dialog = nullptr;
    ASSERT_EQ(ecore_dialog_init_as_uac(&dialog, early), 0);
    core_message_free(early);
    ecore_list_link_first(context_->subscriptions->next->dialogs, dialog);
    advance_seconds(64);
    pass();
    ASSERT_NE(context_->subscriptions, nullptr);
    ASSERT_NE(context_->subscriptions->next, nullptr);
    // At 65 s both are overdue, yet a pass removes just one. The list therefore needs two passes
    // to become empty, and a caller must not expect a single one to clear it.
    advance_seconds(1);
    pass();
    ASSERT_NE(context_->subscriptions, nullptr);
    EXPECT_EQ(context_->subscriptions->next, nullptr);
    pass();
    EXPECT_EQ(context_->subscriptions, nullptr);
}

}  // namespace
