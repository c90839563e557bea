// Release of finished objects: the passes of the stack thread that free ended calls and more.
#include "stack/dispatch/ecore_release.h"

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"

namespace {

constexpr int kUnfinishedLimit = 180;          // BYE, REFER and incoming INVITE without an end
constexpr int kMinimumInviteLimit = 64;        // lowest limit of an unanswered outgoing INVITE
constexpr int kFinishedTransactionLimit = 30;  // finished transactions kept in a dialog
constexpr int kCallGrace = 10;                 // a call without dialog after its INVITE ended
constexpr int kRemovalLimit = 60;              // removal registration or publication
constexpr int kUnconfirmedSubscriptionLimit = 64;

// The text goes through "%s", so a percent sign in it is printed and not read as a format.
void log_at(int level, const char* text) { SLOG_LINE(SLOG_MODULE_SDL, level, "%s", text); }

// "[%03d] <what> (did=%i)\n" at info level.
void log_dialog(const char* what, const ecore_dialog_t* dialog) {
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s (did=%i)\n", what, dialog->id);
}

// The outgoing-INVITE limit: the CancelTimer option, at least 64 s.
int invite_limit() {
    const int configured = ecore_context_get()->options2.cancel_timer;
    return configured > kMinimumInviteLimit ? configured : kMinimumInviteLimit;
}

// The four transaction kinds each have their own end state. Testing all of them lets callers ask
// without knowing the kind.
bool is_terminated(const core_transaction_t* transaction) {
    const int state = transaction->state;
    return state == ICT_TERMINATED || state == IST_TERMINATED || state == NICT_TERMINATED || state == NIST_TERMINATED;
}

// The limit itself is still within time: born at 100 with a limit of 30, a transaction is not
// older at 130 but is at 131.
bool older_than(const core_transaction_t* transaction, int seconds, int at) {
    return at - transaction->birth_time > seconds;
}

// The method is read from the CSeq header; a transaction without one matches no method.
bool method_is(const core_transaction_t* transaction, const char* method) {
    return transaction->cseq != nullptr && transaction->cseq->method != nullptr &&
           core_util_strcasecmp(transaction->cseq->method, method) == 0;
}

// 0 stands for no response at all, which abort_line and the removal rule tell apart from real
// status codes.
int status_of(const core_transaction_t* transaction) {
    return transaction->last_response != nullptr ? transaction->last_response->status_code : 0;
}

// Out of the engine and the list at that position, into the context's transactions list.
void park_at(core_list_t* list, int position, core_transaction_t* transaction) {
    // The position must be the transaction's current index in the list. Removing it shifts the
    // later entries, so callers stop their walk after this call. The transaction leaves the engine
    // and loses its owner before it is listed for freeing.
    core_remove_transaction(transaction->engine, transaction);
    core_list_remove(list, position);
    ecore_tr_owner_free(transaction);
    core_list_add(&ecore_context_get()->transactions, transaction, 0);
}

// Takes the dialog out of the call's INVITE owners and the call, and frees it.
void clear_dialog(ecore_call_t* call, ecore_dialog_t* dialog) {
    // The INVITE owners still refer to the dialog, so they are detached before it is freed. The
    // caller must have saved the next pointer, because the dialog is gone on return.
    ecore_call_detach_dialog(call, dialog);
    ecore_list_unlink(call->dialogs, dialog);
    ecore_dialog_free(dialog);
}

// An unfinished BYE or REFER past its limit leaves the call for the transactions list; false
// while it is within its time.
bool drop_unfinished(ecore_call_t* call, core_transaction_t* transaction, int terminated_state, int at) {
    // True means this transaction no longer holds the dialog up: there is none, it has ended, or
    // it was moved away below. One that has ended stays in its list for the later steps.
    if (transaction == nullptr || transaction->state == terminated_state) return true;
    if (!older_than(transaction, kUnfinishedLimit, at)) return false;
    core_remove_transaction(transaction->engine, transaction);
    ecore_call_remove_transaction(transaction, call);
    ecore_tr_owner_free(transaction);
    core_list_add(&ecore_context_get()->transactions, transaction, 0);
    return true;
}

// Releases the first finished transaction of the list after its newest entry; the INVITE
// that is the dialog's last one stays. True when one was parked.
bool release_one_finished(const ecore_dialog_t* dialog, core_list_t* list, const core_transaction_t* last_invite,
                          int invite_done, int other_done, const char* invite_line, const char* other_line, int at) {
    // The walk starts at the second entry, so the position starts at 1. It has to advance with the
    // node on every round, skipped entries included, because park_at removes by index.
    int position = 1;
    for (core_list_node_t* node = list->first != nullptr ? list->first->next : nullptr; node != nullptr;
         node = node->next, ++position) {
        auto* transaction = static_cast<core_transaction_t*>(node->element);
        if (!older_than(transaction, kFinishedTransactionLimit, at)) continue;
        const bool invite = method_is(transaction, "INVITE");
        // An INVITE and another request end in different states, and the INVITE must also not be
        // the dialog's last one, which the other release steps still look up.
        const bool finished = invite ? transaction != last_invite && transaction->state == invite_done
                                     : transaction->state == other_done;
        if (!finished) continue;
        log_dialog(invite ? invite_line : other_line, dialog);
        park_at(list, position, transaction);
        // One per call: the node and the position are no longer valid after the removal. Further
        // entries wait for the next pass.
        return true;
    }
    return false;
}

const char* const kIncomingAbortLines[] = {
    "release_aborted_calls answered with a 3xx\n",
    "release_aborted_calls answered with a 4xx\n",
    "release_aborted_calls answered with a 5xx\n",
    "release_aborted_calls answered with a 6xx\n",
};
const char* const kOutgoingAbortLines[] = {
    "release_aborted_calls completed answered with 3xx\n",
    "release_aborted_calls completed answered with 4xx\n",
    "release_aborted_calls completed answered with 5xx\n",
    "release_aborted_calls completed answered with 6xx\n",
};

// The log line of a terminated INVITE's end; NULL when the call is not aborted.
const char* abort_line(bool incoming, int status) {
    const char* const* lines = incoming ? kIncomingAbortLines : kOutgoingAbortLines;
    // The hundreds digit picks the line: 486 / 100 - 3 is 1, the 4xx entry. The range check keeps
    // the index between 0 and 3.
    if (status >= 300 && status <= 699) return lines[status / 100 - 3];
    // Only an outgoing INVITE may end without a response and count as aborted. A 2xx gives NULL in
    // both directions, and the call is kept.
    if (!incoming && status == 0) return "release_aborted_calls completed with no answer\n";
    return nullptr;
}

// The pass over one call without dialogs.
void release_call_without_dialog(ecore_call_t* call, int at) {
    const core_transaction_t* incoming = call->incoming_invite;
    const core_transaction_t* outgoing = call->outgoing_invite;
    // An INVITE still in progress and not past 180 seconds matches none of the branches when it is
    // the call's only one, so the call waits. A call with no INVITE at all reaches the last branch
    // and is released at once.
    if (incoming != nullptr && incoming->state != IST_TERMINATED && older_than(incoming, kUnfinishedLimit, at)) {
        log_at(SLOG_LEVEL_NOTICE, "remove an incoming call with no final answer\n");
        release_call(call, nullptr);
    } else if (outgoing != nullptr && outgoing->state != ICT_TERMINATED && older_than(outgoing, kUnfinishedLimit, at)) {
        log_at(SLOG_LEVEL_NOTICE, "remove an outgoing call with no final answer\n");
        release_call(call, nullptr);
    } else if ((incoming == nullptr || is_terminated(incoming)) && (outgoing == nullptr || is_terminated(outgoing))) {
        // An outgoing call stays for 10 seconds after its INVITE completed: completed at 100, it
        // is kept at 109 and released at 110.
        if (outgoing != nullptr && outgoing->completed_time + kCallGrace > at) return;
        log_at(SLOG_LEVEL_NOTICE, "remove a call\n");
        release_call(call, nullptr);
    }
}

// Frees the terminated transactions of the transactions list and those older than 180 s.
void free_waiting_transactions(int at) {
    core_list_t* list = &ecore_context_get()->transactions;
    int position = 0;
    for (core_list_node_t* node = list->first; node != nullptr;) {
        auto* transaction = static_cast<core_transaction_t*>(node->element);
        // The next node is read before the current one can be removed.
        node = node->next;
        if (!is_terminated(transaction) && !older_than(transaction, kUnfinishedLimit, at)) {
            // Only kept entries advance the position. After a removal the next entry moves into
            // the same index: in a list A, B, C with B freed at 1, C is then also at 1.
            ++position;
            continue;
        }
        core_list_remove(list, position);
        ecore_tr_owner_free(transaction);
        core_transaction_free(transaction);
    }
}

// Registrations and publications share the removal rule.
template <typename T>
void release_removals(T*& head, void (*release)(T*), const char* expired_line, const char* answered_line) {
    const int at = ecore_now_seconds();
    for (T* object = head; object != nullptr;) {
        // The object may be freed below, so its successor is saved first. The head is a reference
        // because unlinking the first object has to change the context's own pointer.
        T* next = object->next;
        const core_transaction_t* last = object->last_transaction;
        // A period of 0 marks an object whose last request was a removal; live ones are left
        // alone. A 2xx releases it at once, while an error answer or silence keeps it until the
        // request is older than 60 seconds.
        if (object->period == 0 && last != nullptr) {
            const int status = status_of(last);
            const bool expired = older_than(last, kRemovalLimit, at);
            if (expired || (status >= 200 && status <= 299)) {
                log_at(SLOG_LEVEL_NOTICE, expired ? expired_line : answered_line);
                ecore_list_unlink(head, object);
                release(object);
            }
        }
        object = next;
    }
}

void free_subscription(ecore_subscribe_t* subscription) {
    ecore_list_unlink(ecore_context_get()->subscriptions, subscription);
    ecore_subscribe_free(subscription);
    ecore_wakeup();
}

bool subscribe_expired(ecore_subscribe_t* subscription, ecore_dialog_t* dialog, int at) {
    // A null dialog asks for the SUBSCRIBE of the subscription itself, before any dialog exists.
    // If none was sent, nothing can have expired.
    const core_transaction_t* last = ecore_find_last_out_subscribe(subscription, dialog);
    return last != nullptr && older_than(last, kUnconfirmedSubscriptionLimit, at);
}

}  // namespace

// The first walk works on the dialogs of each call, the second on calls that have no dialog,
// including those the first walk has just emptied. The transactions that either step parked are
// looked at last, so ended ones can be freed in the same pass.
void release_terminated_calls() {
    const int at = ecore_now_seconds();
    ecore_context_t* context = ecore_context_get();
    for (ecore_call_t* call = context->calls; call != nullptr;) {
        // Saved early because release_aborted_calls can free the whole call.
        ecore_call_t* next_call = call->next;
        for (ecore_dialog_t* dialog = call->dialogs; dialog != nullptr;) {
            ecore_dialog_t* next = dialog->next;
            // Each step returns 0 when it did something or something must still be waited for, and
            // the later steps then wait for another pass. The order matters:
            // release_finished_calls frees the dialog on 0, so nothing after it may use the
            // dialog.
            if (release_unfinished_transactions(call, dialog) == 0 || release_finished_transactions(call, dialog) == 0 ||
                release_finished_calls(call, dialog) == 0) {
                dialog = next;
                continue;
            }
            // On 0 the dialog is gone and the call may be too, so the walk over its dialogs has to
            // end here.
            if (release_aborted_calls(call, dialog) == 0) break;
            // An id of -1 marks a dialog already given up; it is cleared once none of the steps
            // above claims it.
            if (dialog->id == -1) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO,
                          "release_terminated_calls delete a removed dialog (cid=%i did=%i)\n", call->id, dialog->id);
                clear_dialog(call, dialog);
            }
            dialog = next;
        }
        call = next_call;
    }
    for (ecore_call_t* call = context->calls; call != nullptr;) {
        ecore_call_t* next = call->next;
        if (call->dialogs == nullptr) release_call_without_dialog(call, at);
        call = next;
    }
    free_waiting_transactions(at);
}

// Returns 0 while something in the dialog is still within its time, and -1 when nothing holds it
// back. Checks run in the order BYE, INVITE, REFER, and the first one still waiting ends the call,
// so the later ones are not examined in that pass.
int release_unfinished_transactions(ecore_call_t* call, ecore_dialog_t* dialog) {
    const int at = ecore_now_seconds();
    if (!drop_unfinished(call, ecore_find_last_inc_transaction(call, dialog, "BYE"), NIST_TERMINATED, at)) return 0;
    if (!drop_unfinished(call, ecore_find_last_out_transaction(call, dialog, "BYE"), NICT_TERMINATED, at)) return 0;
    core_transaction_t* incoming = ecore_find_last_inc_invite(call, dialog);
    if (incoming != nullptr && incoming->state != IST_TERMINATED) {
        if (!older_than(incoming, kUnfinishedLimit, at)) return 0;
        // The 480 leaves with the next pass of the state machines; the dialog stays until then.
        core_message_t* answer = nullptr;
        // If the answer cannot be built or sent, the INVITE no longer holds the dialog and the
        // remaining checks go on.
        if (ecore_call_build_answer(incoming->transactionid, 480, &answer) == 0 &&
            ecore_call_send_answer(incoming->transactionid, 480, answer) == 0)
            return 0;
    }
    const core_transaction_t* outgoing = ecore_find_last_out_invite(call, dialog);
    if (outgoing != nullptr && outgoing->state != ICT_TERMINATED) {
        // With a limit of 64, an INVITE born at 100 is left alone up to 100 + 64 - 1 = 163 and
        // terminated from 164 on.
        if (outgoing->birth_time + invite_limit() - 1 >= at) return 0;
        ecore_call_terminate(call->id, dialog->id);
    }
    if (!drop_unfinished(call, ecore_find_last_inc_transaction(call, dialog, "REFER"), NIST_TERMINATED, at)) return 0;
    if (!drop_unfinished(call, ecore_find_last_out_transaction(call, dialog, "REFER"), NICT_TERMINATED, at)) return 0;
    return -1;
}

int release_finished_transactions(ecore_call_t* call, ecore_dialog_t* dialog) {
    if (dialog == nullptr) return -1;
    const int at = ecore_now_seconds();
    // Both lists are always tried, so one call parks at most one transaction from each; 0 reports
    // that at least one was parked.
    int result = -1;
    if (release_one_finished(dialog, dialog->incoming, ecore_find_last_inc_invite(call, dialog), IST_TERMINATED,
                             NIST_TERMINATED, "release INVITE server transaction",
                             "release non-INVITE server transaction", at))
        result = 0;
    if (release_one_finished(dialog, dialog->outgoing, ecore_find_last_out_invite(call, dialog), ICT_TERMINATED,
                             NICT_TERMINATED, "release INVITE client transaction",
                             "release non INVITE client transaction", at))
        result = 0;
    return result;
}

int release_finished_calls(ecore_call_t* call, ecore_dialog_t* dialog) {
    // The peer's BYE is looked up first and ours only when there is none. The dialog goes when the
    // BYE found has ended, and on 0 the caller must not use it again.
    const core_transaction_t* bye = ecore_find_last_inc_transaction(call, dialog, "BYE");
    if (bye == nullptr) bye = ecore_find_last_out_transaction(call, dialog, "BYE");
    if (bye == nullptr || (bye->state != NIST_TERMINATED && bye->state != NICT_TERMINATED)) return -1;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "release finished calls remove a dialog (cid=%i did=%i)\n", call->id,
              dialog->id);
    clear_dialog(call, dialog);
    return 0;
}

int release_aborted_calls(ecore_call_t* call, ecore_dialog_t* dialog) {
    // An incoming INVITE takes precedence; the outgoing one decides only when there is none.
    const bool incoming = call->incoming_invite != nullptr;
    const core_transaction_t* invite = incoming ? call->incoming_invite : call->outgoing_invite;
    if (invite == nullptr) {
        if (dialog == nullptr) return -1;
        log_at(SLOG_LEVEL_INFO, "release_aborted_calls remove an empty dialog\n");
        clear_dialog(call, dialog);
        return 0;
    }
    if (!is_terminated(invite)) {
        // An unfinished INVITE is given up when its age reaches the limit, 64 seconds or the
        // larger configured value. Only the dialog is removed; the call remains for a later step.
        if (dialog == nullptr || ecore_now_seconds() - invite->birth_time < invite_limit()) return -1;
        log_at(SLOG_LEVEL_INFO, "release_aborted_calls remove a dialog for an unfinished transaction\n");
        ecore_call_detach_dialog(call, dialog);
        ecore_list_unlink(call->dialogs, dialog);
        // The event is reported after the dialog has left the lists but before it is freed, since
        // building it still reads the dialog.
        ecore_report_call_event(ECORE_CALL_NOANSWER, call, dialog, nullptr);
        ecore_dialog_free(dialog);
        ecore_wakeup();
        return 0;
    }
    const char* ending = abort_line(incoming, status_of(invite));
    if (ending == nullptr) return -1;
    log_at(SLOG_LEVEL_INFO, ending);
    // This frees the call itself, so neither the call nor the dialog may be used after a return of
    // 0.
    release_call(call, dialog);
    return 0;
}

void release_call(ecore_call_t* call, ecore_dialog_t* dialog) {
    // Taken off the list first, so nothing that runs during the report finds the ending call
    // there. The state is read from the call before it is freed, and when no event can be made the
    // release goes on without a report.
    ecore_list_unlink(ecore_context_get()->calls, call);
    // The record goes with the call: the event carries its state instead.
    if (ecore_event_t* event = ecore_event_init_for_call(ECORE_CALL_RELEASED, call, dialog, nullptr)) {
        event->application = nullptr;
        event->call_state = sipua_call_state_of(call);
        ecore_report_event(event);
    }
    ecore_call_free(call);
    ecore_wakeup();
}

void release_terminated_registrations() {
    release_removals(ecore_context_get()->registrations, ecore_reg_free, "Release a terminated registration\n",
                     "Release a terminated registration with 2xx\n");
}

void release_terminated_publications() {
    release_removals(ecore_context_get()->publications, ecore_pub_free, "Release a terminated publication\n",
                     "Release a terminated publication with 2xx\n");
}

void release_terminated_subscriptions() {
    const int at = ecore_now_seconds();
    for (ecore_subscribe_t* subscription = ecore_context_get()->subscriptions; subscription != nullptr;) {
        ecore_subscribe_t* next = subscription->next;
        if (subscription->dialogs == nullptr) {
            // A subscription without a dialog never got a usable answer or NOTIFY; it is given up
            // when its SUBSCRIBE is older than 64 seconds.
            if (subscribe_expired(subscription, nullptr, at)) {
                free_subscription(subscription);
                // At most one subscription is freed per call; the others wait for the next pass.
                return;
            }
        }
        for (ecore_dialog_t* dialog = subscription->dialogs; dialog != nullptr;) {
            ecore_dialog_t* next_dialog = dialog->next;
            release_subscription_transactions(dialog);
            // No engine dialog, or an early one, means the peer has not confirmed the
            // subscription. A confirmed one does not expire here, whatever the age of its
            // SUBSCRIBE.
            const bool unconfirmed = dialog->dialog == nullptr || dialog->dialog->state == DIALOG_EARLY;
            if (unconfirmed && subscribe_expired(subscription, dialog, at)) {
                free_subscription(subscription);
                return;
            }
            dialog = next_dialog;
        }
        subscription = next;
    }
}

void release_terminated_notifications() {
    const int at = ecore_now_seconds();
    ecore_context_t* context = ecore_context_get();
    for (ecore_notify_t* notification = context->notifications; notification != nullptr;) {
        ecore_notify_t* next = notification->next;
        // An expiry time of 0 means none is set. One of 100 is still valid at 100 and released at
        // 101, together with its dialogs' owner.
        if (notification->expiry_time > 0 && at - notification->expiry_time > 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "release expired subscription  (nid=%i)\n", notification->id);
            ecore_list_unlink(context->notifications, notification);
            ecore_notify_free(notification);
        } else {
            for (ecore_dialog_t* dialog = notification->dialogs; dialog != nullptr; dialog = dialog->next)
                release_subscription_transactions(dialog);
        }
        notification = next;
    }
}

// Parks ended transactions older than 30 seconds but keeps the newest one that still describes the
// subscription. At most one leaves each list per call; 0 tells that one did.
int release_subscription_transactions(ecore_dialog_t* dialog) {
    if (dialog == nullptr) return -1;
    const int at = ecore_now_seconds();
    int result = -1;
    // Nothing is released until passed is true, which happens once marks has accepted an entry.
    // That entry itself is kept because it is tested before it sets the flag. For SUBSCRIBE 3, 2
    // and 1 in list order, 3 sets the flag and 2 is the first candidate. Starting with passed true
    // skips this search, and start then protects the first entries.
    auto release_after = [&](core_list_t* list, bool passed, int start, int done, const char* format,
                             bool (*marks)(const core_transaction_t*)) {
        int position = 0;
        for (core_list_node_t* node = list->first; node != nullptr; node = node->next, ++position) {
            auto* transaction = static_cast<core_transaction_t*>(node->element);
            if (position < start) continue;
            if (passed && transaction->state == done && older_than(transaction, kFinishedTransactionLimit, at)) {
                log_dialog(format, dialog);
                park_at(list, position, transaction);
                result = 0;
                // The node has left the list, so the walk must end here. True also stops the
                // second walk over the outgoing list.
                return true;
            }
            passed = passed || marks(transaction);
        }
        return passed;
    };
    auto subscribe_or_notify = [](const core_transaction_t* tr) {
        return method_is(tr, "SUBSCRIBE") || method_is(tr, "NOTIFY");
    };
    auto subscribe = [](const core_transaction_t* tr) { return method_is(tr, "SUBSCRIBE"); };
    // In the incoming list a SUBSCRIBE or a NOTIFY counts as the entry to keep, so this works for
    // both sides of a subscription.
    release_after(dialog->incoming, false, 0, NIST_TERMINATED,
                  "releaase non-INVITE server transaction", subscribe_or_notify);
    const bool passed = release_after(dialog->outgoing, false, 0, NICT_TERMINATED,
                                      "release non INVITE client transaction", subscribe);
    // No SUBSCRIBE among the outgoing requests, as in a dialog where we send the NOTIFYs, so
    // nothing set the flag. The second walk then protects just the first entry: of NOTIFY 3, 2 and
    // 1, 3 stays and 2 is the first that may go.
    if (!passed && dialog->outgoing->count > 1)
        release_after(dialog->outgoing, true, 1, NICT_TERMINATED,
                      "release non INVITE client transaction", subscribe);
    return result;
}
