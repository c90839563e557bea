// Handlers of received requests that no transaction took: calls, CANCEL, subscriptions.
#include "stack/dispatch/ecore_handlers.h"

#include <cstring>
#include <vector>

#include "msg/header.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace {

// Room for a reason text and its terminator. The longest name in kReasons, "deactivated", needs 12
// bytes, so a text too long for the buffer could not match an entry anyway.
constexpr int kReasonSize = 32;
// Expires is read into a text larger than any value used, so that a cut value is recognised.
constexpr int kExpiresSize = 16;
// Nine digits give at most 999999999, which fits a 32-bit int; ten digits could exceed 2147483647
// and overflow in the conversion.
constexpr size_t kExpiresDigitsMax = 9;

// The position of each name is the value of the matching ecore_subscription_reason_t entry, so the
// order here and the order of the enum must stay the same.
const char* const kReasons[] = {"deactivated", "probation", "rejected", "timeout", "giveup", "noresource", "invariant"};

// Option tags accepted in the Require headers of a BYE; any other tag turns its 200 into a 420.
const char* const kSupportedOptions[] = {"eventlist", "100rel", "timer", "precondition", "replaces"};

void log_error(const char* text) { SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "%s", text); }

// The message still belongs to the event, so the pointer must not be freed or used after the event
// is gone. NULL without an event.
const core_message_t* request_of(const core_event_t* event) { return event != nullptr ? event->sip : nullptr; }

// Parks the transaction without an owner, freeing its owner record first.
void park(core_transaction_t* transaction) {
    ecore_tr_owner_free(transaction);
    ecore_park_transaction(transaction);
}

// Binds the transaction to its objects in a new owner record, freeing the previous record first so
// that a repeated call does not leak it. Objects that play no part are passed as NULL: a call's
// transaction has no subscription or notification, an incoming SUBSCRIBE has no call.
void set_owner(core_transaction_t* transaction, ecore_call_t* call, ecore_dialog_t* dialog,
               ecore_subscribe_t* subscription, ecore_notify_t* notification) {
    ecore_tr_owner_free(transaction);
    core_transaction_set_owner(transaction, ecore_tr_owner_new(call, dialog, subscription, notification));
}

// Position 0 is the front of the list, so walks from the first node meet the newest transaction
// first. The dialog must not be NULL.
void insert_incoming(ecore_dialog_t* dialog, core_transaction_t* transaction) {
    core_list_add(dialog->incoming, transaction, 0);
}

// Builds the answer with the dialog's core dialog when given, Content-Length "0"; 0 or the
// builder's error with *answer NULL.
int build_answer(core_message_t** answer, ecore_dialog_t* dialog, int status, const core_message_t* request) {
    const int rc = ecore_build_response_default(answer, dialog != nullptr ? dialog->dialog : nullptr, status, request);
    if (rc != 0) return rc;
    core_message_set_content_length(*answer, "0");
    return 0;
}

// Builds and queues an answer without dialog; false when it cannot be built.
bool answer_without_dialog(core_transaction_t* transaction, int status, const core_message_t* request) {
    // On false nothing was queued and the transaction is untouched. Parking it is left to the
    // caller in both cases.
    core_message_t* answer = nullptr;
    if (build_answer(&answer, nullptr, status, request) != 0) return false;
    ecore_queue_answer(transaction, answer);
    return true;
}

// A To tag places a request inside an existing dialog, so a request that should start one must not
// carry it. The presence of the parameter is enough here, even with an empty value, unlike tag_of.
bool to_has_tag(const core_message_t* request) {
    core_uri_param_t* tag = nullptr;
    return request->to != nullptr && core_uri_param_get_by_name(&request->to->params, "tag", &tag) == 0;
}

// The value of a "tag" parameter; NULL when missing or empty.
const char* tag_of(const core_from_t* header) {
    core_uri_param_t* tag = nullptr;
    if (header == nullptr || core_uri_param_get_by_name(&header->params, "tag", &tag) != 0) return nullptr;
    return tag->value != nullptr && tag->value[0] != '\0' ? tag->value : nullptr;
}

// The value of the first header of that name (without case); NULL when absent.
const char* header_value(const core_message_t* message, const char* name) {
    // The lookup gives the position of the header, or a negative number when there is none. The
    // returned text belongs to the message and may itself be NULL for a header without a value, so
    // callers test it with is_empty.
    core_header_t* header = nullptr;
    if (core_message_get_header_by_name(message, name, 0, &header) < 0) return nullptr;
    return header->value;
}

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

bool is_supported_option(const char* tag) {
    if (std::strstr(tag, "unsupported") != nullptr) return false;
    for (const char* option : kSupportedOptions)
        if (core_util_strcasecmp(tag, option) == 0) return true;
    return false;
}

// The answer to a BYE: 200, or 420 with an "Unsupported" header repeating each Require value
// that names no supported option. The parser keeps each comma-separated tag as a header of its
// own, so every Require header is checked, each value compared whole.
int answer_require_check(core_message_t** answer, ecore_dialog_t* dialog, const core_message_t* request) {
    // Holds borrowed pointers into the request's headers, so the request must stay unchanged until
    // they have been copied into the answer below.
    std::vector<const char*> unsupported;
    core_header_t* require = nullptr;
    // Each lookup returns the position it found, and the next one starts one further on; without
    // the + 1 the same header would be found for ever.
    for (int position = core_message_get_header_by_name(request, "require", 0, &require); position >= 0;
         position = core_message_get_header_by_name(request, "require", position + 1, &require))
        if (!is_empty(require->value) && !is_supported_option(require->value)) unsupported.push_back(require->value);
    // For "Require: 100rel, foo" the parser yields two headers: 100rel is in the table, foo is
    // not, so the answer is a 420 with "Unsupported: foo".
    int rc = build_answer(answer, dialog, unsupported.empty() ? 200 : 420, request);
    for (const char* tag : unsupported)
        if (rc == 0) rc = core_message_set_header(*answer, "Unsupported", tag);
    // An answer lacking one of its Unsupported headers is dropped whole, so the caller gets either
    // a complete answer or NULL with an error.
    if (rc != 0) {
        core_message_free(*answer);
        *answer = nullptr;
    }
    return rc;
}

// The 101 that creates the dialog of a new INVITE or SUBSCRIBE, completed with Record-Routes
// and Contact, and the called-side dialog made from it. False after logging the failure; the
// transaction is then parked.
bool establish_dialog(core_transaction_t* transaction, const core_message_t* request, const char* build_failure,
                      core_message_t** answer, ecore_dialog_t** dialog) {
    // On success the answer belongs to the caller, who has to queue it. On failure nothing is
    // sent, the answer is NULL and the transaction is already parked, so the caller must neither
    // park it again nor answer.
    if (build_answer(answer, nullptr, 101, request) != 0) {
        if (build_failure != nullptr) log_error(build_failure);
        log_error("ERROR: Could not create response for invite\n");
        park(transaction);
        return false;
    }
    // The completion has to come first, because the dialog is then initialised from this answer
    // together with the request.
    bool ok = ecore_complete_answer_establishing_dialog(*answer, request) == 0;
    if (!ok) {
        log_error("cannot complete answer!\n");
    } else if (ecore_dialog_init_as_uas(dialog, const_cast<core_message_t*>(request), *answer) != 0) {
        log_error("cannot create dialog!\n");
        ok = false;
    }
    if (!ok) {
        park(transaction);
        core_message_free(*answer);
        *answer = nullptr;
    }
    return ok;
}

// The INVITE transaction that a CANCEL names, found by Call-ID, with the dialog it belongs to.
core_transaction_t* find_cancelled_invite(const core_message_t* cancel, ecore_call_t** call, ecore_dialog_t** dialog) {
    // The output arguments serve as loop variables, so a hit leaves them on the matching call and
    // dialog. For each call the first INVITE is tried before the incoming lists of its dialogs.
    // Without a hit both end up NULL.
    for (*call = ecore_context_get()->calls; *call != nullptr; *call = (*call)->next) {
        if (ecore_match_call_id((*call)->incoming_invite, cancel) == 0) {
            *dialog = (*call)->dialogs;
            // The first INVITE is not tied to one dialog here, so the head of the call's dialog
            // list is given. It is NULL when the call has no dialog, a case the caller has to
            // allow for.
            return (*call)->incoming_invite;
        }
        for (*dialog = (*call)->dialogs; *dialog != nullptr; *dialog = (*dialog)->next)
            for (core_list_node_t* node = (*dialog)->incoming->first; node != nullptr; node = node->next) {
                auto* candidate = static_cast<core_transaction_t*>(node->element);
                if (ecore_match_call_id(candidate, cancel) == 0) return candidate;
            }
    }
    *dialog = nullptr;
    return nullptr;
}

// Gives up on a CANCEL whose answers could not be built: nothing is queued for it.
void cancel_failed(core_transaction_t* transaction) {
    log_error("cannot cancel transaction.\n");
    park(transaction);
}

// Puts the CANCEL's transaction into the dialog's incoming list, or parks it; no owner.
void keep_cancel(ecore_dialog_t* dialog, core_transaction_t* transaction) {
    // A call matched through its first INVITE may have no dialog yet, so there is no list to hold
    // the transaction.
    if (dialog == nullptr) {
        park(transaction);
        return;
    }
    ecore_tr_owner_free(transaction);
    insert_incoming(dialog, transaction);
}

// Refuses a new SUBSCRIBE: the answer without dialog after renumbering, then parked.
void refuse_subscribe(core_transaction_t* transaction, int status, const core_message_t* request) {
    core_message_t* answer = nullptr;
    // When the answer cannot be built the SUBSCRIBE stays unanswered, but its transaction is
    // parked all the same.
    if (build_answer(&answer, nullptr, status, request) == 0) {
        ecore_update_ids();
        ecore_queue_answer(transaction, answer);
    }
    park(transaction);
}

// Only for a NOTIFY that has no answer queued yet, as the 500 is its final answer.
void notify_internal_error(core_transaction_t* transaction, core_event_t* event) {
    park(transaction);
    ecore_send_default_answer(nullptr, transaction, event, 500, "Internal SIP Error");
}

// Compares only the length of the word, so that parameters behind it do not matter:
// "active;expires=600" begins with "active".
bool begins_with(const char* text, const char* word) {
    return core_util_strncasecmp(text, word, std::strlen(word)) == 0;
}

// A terminating NOTIFY: the reason, the event with the NOTIFY, the 200, and the subscription
// freed.
void end_subscription(ecore_subscribe_t* subscription, ecore_dialog_t* dialog, core_transaction_t* transaction,
                      const core_message_t* notify, const char* state, core_message_t* answer) {
    // State 3 is the ended state, used for incoming subscriptions too. The reason stays
    // ECORE_REASON_OTHER unless the header names a known one: "terminated;reason=timeout" gives 3,
    // ECORE_REASON_TIMEOUT.
    subscription->state = 3;
    subscription->reason = ECORE_REASON_OTHER;
    char reason[kReasonSize];
    if (sipua_util_get_param_value(state, "reason", reason, sizeof reason) == 0)
        subscription->reason = ecore_subscription_reason_index(reason);
    // The event is made while the subscription still exists and after its state and reason are
    // set, since it is initialised from the subscription that is freed below.
    ecore_event_t* event = ecore_event_init_for_subscribe(ECORE_SUBSCRIPTION_NOTIFY, subscription, dialog, transaction);
    if (event != nullptr && event->request == nullptr) {
        // The event gets its own copy of the NOTIFY. If the copy fails, the event is still
        // reported, without a request.
        if (core_message_clone(notify, &event->request) != 0) {
            event->request = nullptr;
            log_error("failed to clone request for event\n");
        } else if (subscription->outgoing_subscribe != nullptr &&
                   subscription->outgoing_subscribe->orig_request != nullptr) {
            const core_message_t* subscribe = subscription->outgoing_subscribe->orig_request;
            // The application fields were set on the SUBSCRIBE, not on a message from the network,
            // so they are carried over to the copy for whoever handles the event.
            event->request->app_flag = subscribe->app_flag;
            event->request->app_type = subscribe->app_type;
            event->request->app_value = subscribe->app_value;
        }
    }
    ecore_report_event(event);
    ecore_queue_answer(transaction, answer);
    park(transaction);
    // The subscription must leave the context's list before it is freed, or the list would keep a
    // dangling link. The caller must not touch it after this function returns.
    ecore_list_unlink(ecore_context_get()->subscriptions, subscription);
    ecore_subscribe_free(subscription);
    ecore_wakeup();
}

// A new refresh period from the "expires" of an active or pending state, when it is a number of
// at most nine digits below the present period.
void lower_refresh_period(ecore_subscribe_t* subscription, const char* state) {
    // With a present period of 3600, "active;expires=600" lowers it to 600, while "expires=7200"
    // leaves it at 3600. A longer period is never taken over.
    char expires[kExpiresSize];
    if (sipua_util_get_param_value(state, "expires", expires, sizeof expires) != 0) return;
    const size_t length = std::strlen(expires);
    // The buffer holds up to 15 characters, so a number cut to fit still has more than nine digits
    // and is refused here. Signs, blanks and letters fail the digit test, and an empty value is
    // ignored.
    if (length == 0 || length > kExpiresDigitsMax || std::strspn(expires, "0123456789") != length) return;
    const int seconds = core_util_atoi(expires);
    if (seconds >= 0 && seconds < subscription->refresh_period) subscription->refresh_period = seconds;
}

}  // namespace

// Takes ownership of the answer in every case, so callers must not use or free it afterwards. The
// event is only queued here; the answer goes out when the state machines next run.
void ecore_queue_answer(core_transaction_t* transaction, core_message_t* answer) {
    core_event_t* event = core_new_outgoing_sipmessage(answer);
    if (event == nullptr) {
        core_message_free(answer);
        return;
    }
    // The event must carry the id of the transaction it is queued on.
    event->transactionid = transaction->transactionid;
    core_transaction_add_event(transaction, event);
}

// Only a whole name counts, so "time" does not match "timeout". NULL gives ECORE_REASON_OTHER as
// well.
int ecore_subscription_reason_index(const char* reason) {
    if (reason != nullptr)
        for (int index = 0; index < static_cast<int>(sizeof kReasons / sizeof kReasons[0]); ++index)
            if (core_util_strcasecmp(reason, kReasons[index]) == 0) return index;
    return ECORE_REASON_OTHER;
}

// Creates the call and its first dialog, queues the 101 and reports the call. The final answer is
// not given here.
void ecore_process_new_invite(core_transaction_t* transaction, core_event_t* event) {
    const core_message_t* request = request_of(event);
    ecore_context_t* context = ecore_context_get();
    if (to_has_tag(request)) {
        log_error("ERROR: Existing To-Tag in new INVITE -> reject with 481\n");
        answer_without_dialog(transaction, 481, request);
        ecore_update_ids();
        park(transaction);
        return;
    }
    ecore_call_t* call = nullptr;
    if (ecore_call_init(&call) != 0) {
        park(transaction);
        return;
    }
    // The phone lock guards the drawing of the next call id.
    sipua_util_phone_lock();
    call->id = sipua_util_next_call_id();
    sipua_util_phone_unlock();
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "*** Call id set to %d *** \n", call->id);
    ecore_list_link_first(context->calls, call);

    core_message_t* answer = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!establish_dialog(transaction, request, "cannot create dialog.", &answer, &dialog)) return;
    ecore_list_link_first(call->dialogs, dialog);
    // Owner and dialog link are set before the state machines run below, so that whatever they
    // trigger on this transaction can find its call.
    set_owner(transaction, call, dialog, nullptr, nullptr);
    ecore_update_ids();
    call->incoming_invite = transaction;
    ecore_queue_answer(transaction, answer);
    // Runs the INVITE server transactions now instead of on the next pass, because the report
    // below depends on orig_request being set.
    core_ist_execute(context->engine);
    if (transaction->orig_request != nullptr) ecore_report_call_event(ECORE_CALL_INVITE, call, dialog, transaction);
    ecore_wakeup();
}

// Queues no answer itself: the re-INVITE is kept in the dialog and reported, and its answer has to
// come later.
void ecore_process_reinvite(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction,
                            core_event_t* /*event*/) {
    set_owner(transaction, call, dialog, nullptr, nullptr);
    insert_incoming(dialog, transaction);
    core_ist_execute(ecore_context_get()->engine);
    ecore_report_call_event(ECORE_CALL_REINVITE, call, dialog, transaction);
}

void ecore_process_bye(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction,
                       core_event_t* event) {
    const core_message_t* request = request_of(event);
    // The owner record names only the call; the dialog is reached through the incoming list that
    // receives the transaction below.
    set_owner(transaction, call, nullptr, nullptr, nullptr);
    core_message_t* answer = nullptr;
    // The answer is built before the dialog is changed, so a failure here leaves its list and
    // state as they were.
    if (answer_require_check(&answer, dialog, request) != 0) {
        park(transaction);
        return;
    }
    insert_incoming(dialog, transaction);
    ecore_dialog_set_state(dialog, ECORE_DIALOG_TERMINATED);
    ecore_queue_answer(transaction, answer);
    // Lets the non-INVITE server transactions handle the queued answer before the events are
    // reported.
    core_nist_execute(ecore_context_get()->engine);
    // Two events in this order: first the BYE as a new message, then the end of the call.
    ecore_report_call_event(ECORE_CALL_MESSAGE_NEW, call, dialog, transaction);
    ecore_report_call_event(ECORE_CALL_CLOSED, call, dialog, transaction);
    ecore_update_ids();
    ecore_wakeup();
}

void ecore_process_ack(ecore_call_t* call, ecore_dialog_t* dialog, core_event_t* event) {
    ecore_event_t* report = ecore_event_init_for_call(ECORE_CALL_ACK, call, dialog, nullptr);
    if (report != nullptr) {
        // An ACK has no transaction of its own, so the report takes its id and messages from the
        // last incoming INVITE of the call and dialog.
        core_transaction_t* invite = ecore_find_last_inc_invite(call, dialog);
        if (invite == nullptr) {
            log_error("failed to find the matching transaction for this ACK\n");
            ecore_event_free(report);
            core_event_free(event);
            // Leaving here skips the reset below, so an ACK without a matching INVITE does not
            // stop the resending of the 200.
            return;
        }
        report->transaction_id = invite->transactionid;
        ecore_event_fill_messages(report, invite);
        // Filling in the messages may have set an ACK already; it is released and replaced by the
        // one just received. A copy is needed, as the event is freed at the end.
        core_message_free(report->ack);
        report->ack = nullptr;
        if (event != nullptr && event->sip != nullptr && core_message_clone(event->sip, &report->ack) != 0) {
            report->ack = nullptr;
            log_error("failed to clone ACK for event\n");
        }
    }
    if (dialog != nullptr) {
        // The ACK ends the resending of the 200: the counter returns to zero and the kept message
        // is dropped. This happens even when no report could be made.
        dialog->resend_count = 0;
        core_message_free(dialog->kept_200ok);
        dialog->kept_200ok = nullptr;
    }
    ecore_report_event(report);
    core_event_free(event);
}

void ecore_process_message_within_dialog(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction,
                                         core_event_t* /*event*/) {
    // Only binds the request to its call and dialog; no answer is queued and no event is reported
    // here.
    insert_incoming(dialog, transaction);
    set_owner(transaction, call, dialog, nullptr, nullptr);
    ecore_wakeup();
}

void ecore_process_cancel(core_transaction_t* transaction, core_event_t* event) {
    const core_message_t* cancel = request_of(event);
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* invite = find_cancelled_invite(cancel, &call, &dialog);
    // A CANCEL whose Call-ID fits no call gets 481 and is parked, as there is no dialog to keep it
    // in.
    if (invite == nullptr) {
        if (!answer_without_dialog(transaction, 481, cancel)) {
            cancel_failed(transaction);
            return;
        }
        park(transaction);
        ecore_wakeup();
        return;
    }
    // In these states the INVITE already has its final answer and cannot be cancelled. The CANCEL
    // then gets 481 and the INVITE is left alone; otherwise the CANCEL gets 200 and the INVITE
    // 487.
    const bool answered =
        invite->state == IST_COMPLETED || invite->state == IST_CONFIRMED || invite->state == IST_TERMINATED;
    core_message_t* answer = nullptr;
    core_message_t* terminated = nullptr;
    // Both answers are built before either is queued, so that a failure leaves the CANCEL
    // unanswered and the INVITE as it was.
    if (build_answer(&answer, dialog, answered ? 481 : 200, cancel) != 0 ||
        (!answered && build_answer(&terminated, dialog, 487, invite->orig_request) != 0)) {
        // When only the 487 failed, the finished answer to the CANCEL is still owned here and has
        // to be released.
        core_message_free(answer);
        cancel_failed(transaction);
        return;
    }
    ecore_queue_answer(transaction, answer);
    ecore_wakeup();
    keep_cancel(dialog, transaction);
    if (!answered) {
        ecore_queue_answer(invite, terminated);
        ecore_wakeup();
        core_nist_execute(ecore_context_get()->engine);
    }
    ecore_report_call_event(ECORE_CALL_CANCELLED, call, dialog, transaction);
}

// Checks run from cheap to costly: To tag, event package, then the notification object. Each
// refusal goes through refuse_subscribe, which also parks the transaction, so only a return may
// follow.
void ecore_process_new_subscribe(core_transaction_t* transaction, core_event_t* event) {
    const core_message_t* request = request_of(event);
    ecore_context_t* context = ecore_context_get();
    if (to_has_tag(request)) {
        log_error("ERROR: Existing To-Tag in new SUBSCRIBE -> reject with 481\n");
        refuse_subscribe(transaction, 481, request);
        return;
    }
    const char* package = header_value(request, "event");
    // A missing or empty Event header is let through. Otherwise "dialog" has to occur somewhere in
    // the value, in any case: "Dialog;id=7" passes, "presence" gets 489.
    if (!is_empty(package) && core_util_strcasestr(package, "dialog") == nullptr) {
        log_error("ERROR: Bad event in new SUBSCRIBE -> reject with 489\n");
        refuse_subscribe(transaction, 489, request);
        return;
    }
    ecore_notify_t* notification = nullptr;
    if (ecore_notify_init(&notification, request) != 0) {
        log_error("ERROR: missing contact or memory\n");
        refuse_subscribe(transaction, 400, request);
        return;
    }
    ecore_notify_update_expiry(notification, request);
    core_message_t* answer = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!establish_dialog(transaction, request, nullptr, &answer, &dialog)) {
        // The transaction was parked by establish_dialog already. The notification is not yet in
        // the context's list, so freeing it is all that remains.
        ecore_notify_free(notification);
        return;
    }
    ecore_list_link_first(notification->dialogs, dialog);
    set_owner(transaction, nullptr, dialog, nullptr, notification);
    ecore_queue_answer(transaction, answer);
    ecore_list_link_first(context->notifications, notification);
    ecore_wakeup();
    notification->incoming_subscribe = transaction;
    ecore_update_ids();
    ecore_wakeup();
}

void ecore_process_subscribe_within_dialog(ecore_notify_t* notification, ecore_dialog_t* dialog,
                                           core_transaction_t* transaction, core_event_t* event) {
    // The expiry has to be updated from this request before it is compared with the clock below.
    ecore_notify_update_expiry(notification, request_of(event));
    set_owner(transaction, nullptr, dialog, nullptr, notification);
    // An expiry equal to the present second counts as over: with the clock at 1000, 1000 ends the
    // subscription and 1001 keeps it.
    if (notification->expiry_time <= ecore_now_seconds()) {
        notification->state = 3;
        notification->reason = ECORE_REASON_TIMEOUT;
    }
    insert_incoming(dialog, transaction);
    ecore_wakeup();
}

void ecore_process_notify_within_dialog(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                        core_transaction_t* transaction, core_event_t* event) {
    const core_message_t* notify = request_of(event);
    if (dialog == nullptr) {
        notify_internal_error(transaction, event);
        return;
    }
    const char* state = header_value(notify, "subscription-state");
    core_message_t* answer = nullptr;
    // A NOTIFY without a state is still answered with 200 and kept in the dialog, but changes
    // neither the state nor the refresh period.
    if (is_empty(state)) {
        log_error("can't find subscription-state!\n");
        if (build_answer(&answer, dialog, 200, notify) != 0) {
            notify_internal_error(transaction, event);
            return;
        }
    } else if (build_answer(&answer, dialog, 200, notify) != 0 ||
               ecore_complete_answer_establishing_dialog(answer, notify) != 0) {
        // The answer may exist although its completion failed, so it is released before the 500 is
        // sent in its place.
        core_message_free(answer);
        notify_internal_error(transaction, event);
        return;
    }
    if (!is_empty(state)) {
        // 2 stands for active and 1 for pending. A word that is none of the three known ones
        // leaves the state as it was.
        if (begins_with(state, "active"))
            subscription->state = 2;
        else if (begins_with(state, "pending"))
            subscription->state = 1;
        // This case must return at once: the answer has been handed over and the subscription
        // freed, so the steps below would work on released memory.
        if (begins_with(state, "terminated")) {
            end_subscription(subscription, dialog, transaction, notify, state, answer);
            return;
        }
        lower_refresh_period(subscription, state);
    }
    set_owner(transaction, nullptr, dialog, subscription, nullptr);
    insert_incoming(dialog, transaction);
    ecore_queue_answer(transaction, answer);
    ecore_wakeup();
}

// The checks run in a fixed order that decides the code returned: a missing SUBSCRIBE gives
// CORE_NOT_FOUND even when the NOTIFY is NULL too.
int ecore_match_notify_for_subscribe(ecore_subscribe_t* subscription, const core_message_t* notify) {
    if (subscription == nullptr) return CORE_BAD_PARAMETER;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Trying to match notify with subscribe\n");
    const char* package = notify != nullptr ? header_value(notify, "event") : nullptr;
    if (package != nullptr && core_util_strcasecmp(package, "message-summary") == 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Dot't match notify event message-summary with subscribe\n");
        return CORE_BAD_PARAMETER;
    }
    // With no dialog given, the subscription's own outgoing SUBSCRIBE can serve, which covers a
    // NOTIFY arriving before any dialog exists.
    const core_transaction_t* subscribe = ecore_find_last_out_subscribe(subscription, nullptr);
    if (subscribe == nullptr || subscribe->orig_request == nullptr) return CORE_NOT_FOUND;
    if (notify == nullptr) return CORE_BAD_PARAMETER;
    // CSeq and To only have to be present; the method is not compared with NOTIFY, so callers pass
    // in requests they have already sorted.
    if (notify->cseq == nullptr || notify->cseq->method == nullptr || notify->to == nullptr) return CORE_SYNTAX_ERROR;
    if (core_call_id_match(subscribe->callid, notify->call_id) != 0) return -1;
    const char* notify_to = tag_of(notify->to);
    if (notify_to == nullptr) {
        log_error("Uncompliant user agent: no tag in from of outgoing request\n");
        return CORE_SYNTAX_ERROR;
    }
    const char* subscribe_from = tag_of(subscribe->from);
    if (subscribe_from == nullptr) {
        log_error("Uncompliant user agent: no tag in to of incoming request\n");
        return CORE_SYNTAX_ERROR;
    }
    const char* notify_from = tag_of(notify->from);
    if (notify_from == nullptr) {
        log_error("Uncompliant user agent: no tag in from of incoming request\n");
        return CORE_SYNTAX_ERROR;
    }
    // The tag in our SUBSCRIBE's From normally returns in the To of the NOTIFY, but its From is
    // accepted as well. With our tag "a1", To "a1" matches, so does From "a1" with To "b2"; "c3"
    // and "b2" give -1.
    if (std::strcmp(subscribe_from, notify_to) != 0 && std::strcmp(subscribe_from, notify_from) != 0) return -1;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "subscribe transaction found\n");
    return 0;
}
