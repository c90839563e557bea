// Transaction callbacks: engine reports to stack events, dialogs of outgoing INVITEs and
// SUBSCRIBEs, granted registration and publication periods, and the end of subscriptions and
// notifications.
#include "stack/api/ecore_tr_callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "msg/header.h"
#include "msg/list.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_udp.h"

namespace {

// The code with which the INVITE failover check reports the move to another server.
constexpr int kMovedToAnotherServer = 10;
// app_type of the REGISTER that probes a server before failing back to it.
constexpr int kRegistrationProbe = 28;

void log_line(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text is cut at 255 characters. It reaches the log as an argument of "%s\n", so a percent
// sign inside the finished text is not read as a format again.
void log_line(int level, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SLOG_LINE(SLOG_MODULE_SDL, level, "%s\n", text);
}

// -1 stands for a missing transaction, so the log lines can print an id without checking for NULL
// first.
int id_of(const core_transaction_t* tr) { return tr != nullptr ? tr->transactionid : -1; }

// The owner pointer is untyped in the engine. This cast holds only as long as nothing but an
// ecore_tr_owner_t is stored there. NULL means no transaction or no record, and callers have to
// test for it.
ecore_tr_owner_t* owner_of(const core_transaction_t* tr) {
    return tr != nullptr ? static_cast<ecore_tr_owner_t*>(core_transaction_get_owner(tr)) : nullptr;
}

// A missing message gives 0. Tests such as ">= 300" then fail by themselves, but "< 200" is true
// for a missing message as well as for a provisional one.
int status_of(const core_message_t* message) { return message != nullptr ? message->status_code : 0; }

// Method of the CSeq, which responses and requests both carry.
bool cseq_is(const core_message_t* message, const char* method) {
    // A message without a CSeq method matches no name, so in a chain of these tests it ends up in
    // the last branch.
    return message != nullptr && message->cseq != nullptr && message->cseq->method != nullptr &&
           core_util_strcasecmp(message->cseq->method, method) == 0;
}

// These two answers can be followed by a resend with credentials, so the code below keeps
// subscriptions and notifications alive after them.
bool is_challenge(int status) { return status == 401 || status == 407; }

// The To tag parameter of the message, or NULL; its value may be NULL or empty.
const core_uri_param_t* to_tag_param(const core_message_t* message) {
    core_uri_param_t* tag = nullptr;
    if (message == nullptr || message->to == nullptr ||
        core_uri_param_get_by_name(&message->to->params, "tag", &tag) != 0)
        return nullptr;
    return tag;
}

const char* to_tag(const core_message_t* message) {
    const core_uri_param_t* tag = to_tag_param(message);
    // An empty tag counts as none here. same_remote_party has to tell an empty tag from a missing
    // one and therefore reads the parameter itself.
    return tag != nullptr && tag->value != nullptr && tag->value[0] != '\0' ? tag->value : nullptr;
}

// The number of the message's Expires header; -1 when it has none with a value.
int expires_of(const core_message_t* message) {
    // "Expires: 0" gives 0 and a missing header gives -1. ecore_cb_rcv_2xx_for_subscribe relies on
    // that difference, while shorten_period ignores both.
    const char* value = sipua_util_get_header_value(message, "Expires");
    return value != nullptr ? core_util_atoi(value) : -1;
}

// The server grants less than asked: the period becomes the grant plus a minute, so that the
// refresh lead time still falls before the binding ends.
void shorten_period(int* period, int granted) {
    // With a period of 3600, a grant of 1800 is below 3540 and the period becomes 1860. A grant of
    // 3550 is not below 3540 and leaves 3600. The period is never raised here, and a grant of 0 or
    // -1 changes nothing.
    if (granted > 0 && granted < *period - 60) *period = granted + 60;
}

void report_message_event(int type, core_transaction_t* tr) {
    ecore_report_event(ecore_event_init_for_message(type, tr));
}

// A NOTIFY of the transaction's owner ended its incoming subscription.
void end_notification(ecore_notify_t* notification, core_transaction_t* tr) {
    // The notification has to leave the context's list before it is freed, or the list would keep
    // a dangling entry. The owner record goes too, so callers make this their last step and touch
    // neither the record nor its dialog afterwards.
    ecore_list_unlink(ecore_context_get()->notifications, notification);
    ecore_notify_free(notification);
    // The transaction may still be running: it must not keep pointing at the freed objects.
    ecore_tr_owner_free(tr);
}

void end_subscription(ecore_subscribe_t* subscription, core_transaction_t* tr) {
    // ecore_subscribe_free expects a subscription that is already unlinked. It also frees the
    // dialogs, so an event that names the subscription or its dialog has to be raised before this
    // call.
    ecore_list_unlink(ecore_context_get()->subscriptions, subscription);
    ecore_subscribe_free(subscription);
    ecore_tr_owner_free(tr);
}

// Step shared by 1xx and 2xx to SUBSCRIBE: a response from an early dialog of the
// subscription found by its To tag gives the owner that dialog.
void find_subscription_dialog(ecore_tr_owner_t* owner, const core_message_t* response) {
    const char* tag = to_tag(response);
    // Without a subscription this does nothing, which lets ecore_cb_rcv_1xx call it for INVITE
    // answers too. A dialog that the owner already has is never exchanged here.
    if (owner->dialog != nullptr || owner->subscription == nullptr || tag == nullptr) return;
    for (ecore_dialog_t* dialog = owner->subscription->dialogs; dialog != nullptr; dialog = dialog->next) {
        const core_dialog_t* core = dialog->dialog;
        // Dialogs whose core dialog was dropped by ecore_dialog_delete_early are passed over. Tags
        // are compared with their case, so "a1" and "A1" are different parties.
        if (core != nullptr && core->remote_tag != nullptr && std::strcmp(core->remote_tag, tag) == 0) {
            owner->dialog = dialog;
            log_line(SLOG_LEVEL_NOTICE, "found established early dialog for this subscribe");
            return;
        }
    }
}

// A new dialog of the calling side from the response, first in the list of the owner's call,
// else subscription, else notification; false (logged) when it cannot be made.
bool create_owner_dialog(ecore_tr_owner_t* owner, core_transaction_t* tr, core_message_t* response) {
    ecore_dialog_t* dialog = nullptr;
    if (ecore_dialog_init_as_uac(&dialog, response) != 0) {
        log_line(SLOG_LEVEL_ERROR, "cannot establish a dialog");
        return false;
    }
    // The order of the tests decides where the dialog belongs when the owner names more than one
    // object. Linking at the head puts the newest dialog first.
    if (owner->call != nullptr) {
        ecore_list_link_first(owner->call->dialogs, dialog);
    } else if (owner->subscription != nullptr) {
        ecore_list_link_first(owner->subscription->dialogs, dialog);
    } else if (owner->notification != nullptr) {
        ecore_list_link_first(owner->notification->dialogs, dialog);
    } else {
        // No list has taken the dialog at this point, so it has to be freed here or it would leak.
        ecore_dialog_free(dialog);
        return false;
    }
    // The owner gets the dialog before the ids are updated and before the caller raises its event,
    // because that event is built from owner->dialog.
    owner->dialog = dialog;
    ecore_update_ids();
    core_transaction_set_owner(tr, owner);
    return true;
}

// Confirms the core dialog with a 2xx of the same remote party.
void confirm_core_dialog(core_dialog_t* core, const core_message_t* response) {
    // The route set is taken from the 2xx even if an earlier 1xx has set one. The remote tag is
    // filled in only when it is still missing, so a tag that is already known stays.
    core_dialog_update_route_set_as_uac(core, response);
    if (core->remote_tag == nullptr) core_dialog_update_tag_as_uac(core, response);
    core_dialog_set_state(core, DIALOG_CONFIRMED);
}

// A 1xx of another remote party (another fork) than the dialog's: a new core dialog from it.
void replace_from_provisional(ecore_dialog_t* dialog, const core_message_t* response) {
    core_dialog_free(dialog->dialog);
    // The pointer is cleared so that a failing init cannot leave the address of the freed core
    // dialog behind. In that case the dialog record stays without a core dialog, and
    // ecore_cb_rcv_1xx still sets its state and raises the event.
    dialog->dialog = nullptr;
    if (core_dialog_init_as_uac(&dialog->dialog, response) == 0)
        log_line(SLOG_LEVEL_WARNING, "The dialog has been replaced with the new one from 1xx.");
    else
        log_line(SLOG_LEVEL_ERROR, "Cannot replace the dialog.");
}

// A 2xx of another fork: a new core dialog from it that continues the old local CSeq, so that
// later requests of the call keep counting up.
void replace_from_success(ecore_dialog_t* dialog, const core_message_t* response) {
    log_line(SLOG_LEVEL_WARNING, "Keeping OLD CSEQ.");
    // The number has to be read before the core dialog is freed. If the old one had reached 4, the
    // new one is set to 4 as well, so the next request in the dialog does not fall back to a
    // number already used.
    const int local_cseq = dialog->dialog->local_cseq;
    core_dialog_free(dialog->dialog);
    dialog->dialog = nullptr;
    if (core_dialog_init_as_uac(&dialog->dialog, response) != 0) {
        log_line(SLOG_LEVEL_ERROR, "Cannot replace the dialog.");
        return;
    }
    dialog->dialog->local_cseq = local_cseq;
    // The PRACK count starts again together with the new core dialog. When the init fails, the
    // function has returned before this and the count is unchanged.
    dialog->prack_count = 0;
    log_line(SLOG_LEVEL_WARNING, "The dialog has been replaced with the new one from 200ok.");
}

// The remote tag of the core dialog and the To tag of a 2xx name the same party: both absent,
// a To tag without value, or equal texts.
bool same_remote_party(const core_dialog_t* core, const core_message_t* response) {
    const core_uri_param_t* tag = to_tag_param(response);
    // A response without a To tag matches only a core dialog that has no remote tag either. With
    // remote tag "a1", a 2xx tagged "b2" or without a tag counts as another party, and
    // ecore_cb_rcv_2xx_for_invite then replaces the core dialog.
    if (tag == nullptr) return core->remote_tag == nullptr;
    // An empty tag cannot name another party, so the existing core dialog is kept and confirmed.
    if (tag->value == nullptr || tag->value[0] == '\0') return true;
    return core->remote_tag != nullptr && std::strcmp(core->remote_tag, tag->value) == 0;
}

// ---- Final failure responses ------------------------------------------------------------------

// Classes 3xx..6xx: index 0..3.
struct failure_class_t {
    const char* publication_log;  // leads the "No publication to update" line; NULL: not logged
    // Event for a PUBLISH, and for a request whose owner has no call, subscription or
    // notification.
    int stand_alone;
    int invite;
    int notification;
    int subscription;
    // Event for requests of a call other than INVITE, such as a failed BYE or INFO.
    int in_call;
};

// The row is the first digit of the status minus 3, so a 404 uses row 1. The receive callbacks
// pass the index as a constant, which means the row order must not change.
const failure_class_t kFailureClasses[] = {
    {"3xx", ECORE_MESSAGE_REDIRECTED, ECORE_CALL_REDIRECTED,
     ECORE_NOTIFICATION_REDIRECTED, ECORE_SUBSCRIPTION_REDIRECTED, ECORE_CALL_MESSAGE_REDIRECTED},
    {"rcv4xx", ECORE_MESSAGE_REQUESTFAILURE, ECORE_CALL_REQUESTFAILURE,
     ECORE_NOTIFICATION_REQUESTFAILURE, ECORE_SUBSCRIPTION_REQUESTFAILURE, ECORE_CALL_MESSAGE_REQUESTFAILURE},
    {nullptr, ECORE_MESSAGE_SERVERFAILURE, ECORE_CALL_SERVERFAILURE, ECORE_NOTIFICATION_SERVERFAILURE,
     ECORE_SUBSCRIPTION_SERVERFAILURE, ECORE_CALL_MESSAGE_SERVERFAILURE},
    {"6xx", ECORE_MESSAGE_GLOBALFAILURE, ECORE_CALL_GLOBALFAILURE,
     ECORE_NOTIFICATION_GLOBALFAILURE, ECORE_SUBSCRIPTION_GLOBALFAILURE, ECORE_CALL_MESSAGE_GLOBALFAILURE},
};

// Dialog state after a failure response of the class.
int failure_state(int class_index, const ecore_dialog_t* dialog, int status) {
    // For 3xx the result depends on ecore_dialog_delete_early having run before. An early dialog
    // has lost its core dialog by then and gets 6, while a confirmed one keeps its state. For 4xx,
    // a 401 gives 7 and a 486 gives 8.
    switch (class_index) {
        case 0: return dialog->dialog == nullptr ? 6 : dialog->state;
        case 1: return is_challenge(status) ? 7 : 8;
        case 2: return 9;
        default: return 10;
    }
}

// A 503 while the transaction knows a further server: the request goes there and the answer
// is consumed. True when it was sent.
bool resend_to_further_server(core_transaction_t* tr, const core_message_t* response) {
    if (status_of(response) != 503 || (tr->ctx_type != ICT && tr->ctx_type != NICT) ||
        !core_transaction_has_further_destination(tr))
        return false;
    // If the transaction has no context of its kind, the send gets no host and port 0. Otherwise
    // it gets the destination stored in that context.
    const char* host = nullptr;
    int port = 0;
    if (tr->ctx_type == ICT && tr->ict_context != nullptr) {
        host = tr->ict_context->destination;
        port = tr->ict_context->port;
    } else if (tr->ctx_type == NICT && tr->nict_context != nullptr) {
        host = tr->nict_context->destination;
        port = tr->nict_context->port;
    }
    // The flag has to be set before the send, since host and port are still the stored ones. It is
    // what marks this send as a move to the next server.
    tr->stack.failover = 1;
    // A negative result means the request did not go out. The 503 is then handled by rcv_failure
    // like any other 5xx.
    if (core_engine_send(tr, tr->orig_request, host, port) < 0) return false;
    // A new attempt: the machine waits for the further server's answers with fresh timers.
    tr->state = tr->ctx_type == ICT ? ICT_CALLING : NICT_TRYING;
    sipua_util_reset_transaction_timers(tr);
    return true;
}

void report_failure(int class_index, core_transaction_t* tr, core_message_t* response) {
    const failure_class_t& kind = kFailureClasses[class_index];
    // PUBLISH and REGISTER come before the owner lookup because they are tied to their publication
    // or registration through the transaction, not through an owner record.
    if (cseq_is(response, "PUBLISH")) {
        ecore_pub_t* publication = nullptr;
        if (ecore_pub_update(&publication, tr, response) != 0 && kind.publication_log != nullptr)
            log_line(SLOG_LEVEL_ERROR, "%s (id=%i) No publication to update", kind.publication_log, id_of(tr));
        // The event is raised even if no publication was found, so the application still learns of
        // the failure.
        report_message_event(kind.stand_alone, tr);
        return;
    }
    if (cseq_is(response, "REGISTER")) {
        ecore_reg_report_failure(tr, response);
        return;
    }
    ecore_tr_owner_t* owner = owner_of(tr);
    // Apart from PUBLISH and REGISTER, a failure for a transaction without an owner record raises
    // no event.
    if (owner == nullptr) return;
    const bool invite = cseq_is(response, "INVITE");
    const bool subscribe = cseq_is(response, "SUBSCRIBE");
    if (invite) {
        ecore_report_call_event(kind.invite, owner->call, owner->dialog, tr);
    } else if (cseq_is(response, "NOTIFY") && owner->notification != nullptr) {
        ecore_report_event(ecore_event_init_for_notify(kind.notification, owner->notification, owner->dialog, tr));
    } else if (subscribe) {
        ecore_report_event(ecore_event_init_for_subscribe(kind.subscription, owner->subscription, owner->dialog, tr));
    } else {
        // This branch also takes a NOTIFY whose owner has no notification. Other methods that
        // belong to a subscription or notification but not to a call end here without an event.
        if (owner->call != nullptr)
            ecore_report_call_event(kind.in_call, owner->call, owner->dialog, tr);
        else if (owner->subscription == nullptr && owner->notification == nullptr)
            report_message_event(kind.stand_alone, tr);
        return;
    }
    // The event above is raised while the early core dialog still exists.
    // ecore_dialog_delete_early sets state 11, and the following line overwrites it, so the order
    // of the two matters: a 486 to an early INVITE dialog ends in state 8, not 11.
    if (owner->dialog != nullptr && (invite || subscribe)) {
        ecore_dialog_delete_early(owner->dialog);
        ecore_dialog_set_state(owner->dialog, failure_state(class_index, owner->dialog, status_of(response)));
    }
}

// A failure answer may make a periodic action due (a challenge to answer with credentials, a
// redirection, a publication to retry): the worker is woken to run the actions at once.
void rcv_failure(int class_index, core_transaction_t* tr, core_message_t* response) {
    ecore_learn_port_from_via(response);
    // When the further server has been tried, the 503 stays invisible: there is no event, no state
    // change and no wakeup.
    if (class_index == 2 && resend_to_further_server(tr, response)) return;
    report_failure(class_index, tr, response);
    // The wakeup follows the report, so the worker finds the dialog states that the failure has
    // just set.
    ecore_wakeup_actions();
}

// ---- Kill -------------------------------------------------------------------------------------

bool timer_stopped(int length, const core_timeval_t& start) { return length == -1 && start.tv_sec == -1; }

// Timer B fired, or the timer after a 100 (Trying) did.
bool invite_timed_out(const core_transaction_t* tr) {
    const core_ict_context_t* ict = tr->ict_context;
    if (ict == nullptr) return false;
    // A timer counts as fired when both its length and its start are -1. The provisional timer is
    // considered only while the last response is a 100, so it does not turn a call that already
    // had a 180 into a timeout.
    return timer_stopped(ict->timer_b_length, ict->timer_b_start) ||
           (status_of(tr->last_response) == 100 &&
            timer_stopped(ict->timer_provisional_length, ict->timer_provisional_start));
}

// A non-INVITE client transaction of a subscription or notification ended.
void end_of_subscription_request(core_transaction_t* tr, ecore_tr_owner_t* owner) {
    const core_message_t* request = tr->orig_request;
    // 0 without any response, so the range tests below fail for a missing answer.
    const int status = status_of(tr->last_response);
    if (cseq_is(request, "NOTIFY") && owner->notification != nullptr) {
        ecore_notify_t* notification = owner->notification;
        if (tr->last_response == nullptr) {
            ecore_report_event(
                ecore_event_init_for_notify(ECORE_NOTIFICATION_REQUESTFAILURE, notification, owner->dialog, tr));
            // The notification is ended after its event, because the event is built from the
            // notification and its dialog.
            end_notification(notification, tr);
        } else if (status >= 300 && !is_challenge(status)) {
            // No event is needed here, since report_failure raised one when the answer came. After
            // a 401 or 407 the notification stays for the resend with credentials.
            end_notification(notification, tr);
        } else if (status >= 200 && status <= 299 && notification->state == 3) {
            // In state 3 an accepted NOTIFY was the last one of the notification. In other states
            // a 2xx leaves it alive for further NOTIFYs.
            end_notification(notification, tr);
        }
    } else if (cseq_is(request, "SUBSCRIBE") && owner->subscription != nullptr) {
        ecore_subscribe_t* subscription = owner->subscription;
        const char* expires = sipua_util_get_header_value(request, "Expires");
        // A SUBSCRIBE that got nothing beyond a 1xx counts as unanswered. This differs from the
        // NOTIFY branch, where any response at all prevents the failure event.
        if (tr->last_response == nullptr || status < 200) {
            ecore_report_event(
                ecore_event_init_for_subscribe(ECORE_SUBSCRIPTION_REQUESTFAILURE, subscription, owner->dialog, tr));
            end_subscription(subscription, tr);
        } else if (expires != nullptr && std::strcmp(expires, "0") == 0 && !is_challenge(status)) {
            // This is an unsubscribe, recognised by the exact text "0". A 200 ends the
            // subscription and so does a 481, but a 401 or 407 keeps it for the resend. A final
            // answer to a SUBSCRIBE with another expiry does not end it here.
            end_subscription(subscription, tr);
        }
    }
}

void log_again(const char* what, const core_transaction_t* tr) {
    log_line(SLOG_LEVEL_NOTICE, "%s (id=%i)", what, id_of(tr));
}

}  // namespace

// ---- Logged and silent occasions --------------------------------------------------------------

void ecore_cb_rcv_response_again(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) {
    log_again("receive response retransmission", tr);
}

void ecore_cb_snd_request_again(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) {
    log_again("send request retransmission", tr);
}

void ecore_cb_snd_response_again(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) {
    log_again("send response retransmission", tr);
}

void ecore_cb_rcv_request_again(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) {
    log_again("receive request retransmission", tr);
}

// Sending these requests raises no event. The application hears of them through their answers or
// the end of their transaction.
void ecore_cb_snd_invite(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_ack(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_register(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_bye(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_options(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_info(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_cancel(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_notify(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_subscribe(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_snd_other(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_rcv_invite(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_rcv_ack(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_rcv_ack_again(int, core_transaction_t*, core_message_t*) {}
void ecore_cb_rcv_cancel(int, core_transaction_t*, core_message_t*) {}

// ---- Responses received -----------------------------------------------------------------------

void ecore_cb_rcv_1xx(int /*type*/, core_transaction_t* tr, core_message_t* response) {
    ecore_learn_port_from_via(response);
    ecore_tr_owner_t* owner = owner_of(tr);
    if (owner == nullptr) return;
    // OPTIONS is handled before the dialog code because its answers create no dialog. A 100 is
    // reported for it as well.
    if (cseq_is(response, "OPTIONS")) {
        if (owner->call != nullptr)
            ecore_report_call_event(ECORE_CALL_MESSAGE_PROCEEDING, owner->call, owner->dialog, tr);
        else
            report_message_event(ECORE_MESSAGE_PROCEEDING, tr);
        return;
    }
    const bool invite = cseq_is(response, "INVITE");
    const int status = status_of(response);
    // A 100 comes from the next hop and says nothing about the remote party, so it must not create
    // or change a dialog.
    if (invite && status == 100) {
        ecore_report_call_event(ECORE_CALL_PROCEEDING, owner->call, owner->dialog, tr);
        return;
    }
    if (!invite && (!cseq_is(response, "SUBSCRIBE") || status == 100)) return;

    find_subscription_dialog(owner, response);
    if (owner->dialog != nullptr && owner->dialog->dialog != nullptr) {
        core_dialog_t* core = owner->dialog->dialog;
        const char* tag = to_tag(response);
        // A core dialog without a remote tag adopts the party of this response. One with the same
        // tag only refreshes its route set. Everything else counts as another fork, including a
        // response without a tag.
        if (core->remote_tag == nullptr) {
            core_dialog_update_route_set_as_uac(core, response);
            core_dialog_update_tag_as_uac(core, response);
        } else if (tag != nullptr && std::strcmp(core->remote_tag, tag) == 0) {
            core_dialog_update_route_set_as_uac(core, response);
        } else {
            replace_from_provisional(owner->dialog, response);
        }
    } else if (owner->dialog == nullptr && !create_owner_dialog(owner, tr, response)) {
        return;
    }
    ecore_dialog_t* dialog = owner->dialog;
    // The event is raised in state 2, and the states 4 for 180 and 3 for 183 follow after it. The
    // event type splits at 180: a 183 is reported as ringing and so is a 181, since both are not
    // below 180.
    ecore_dialog_set_state(dialog, 2);
    if (invite)
        ecore_report_call_event(status < 180 ? ECORE_CALL_PROCEEDING : ECORE_CALL_RINGING, owner->call, dialog, tr);
    else
        ecore_report_event(ecore_event_init_for_subscribe(ECORE_SUBSCRIPTION_PROCEEDING, owner->subscription, dialog, tr));
    if (status == 180) ecore_dialog_set_state(dialog, 4);
    if (status == 183) ecore_dialog_set_state(dialog, 3);
}

void ecore_cb_rcv_2xx(int /*type*/, core_transaction_t* tr, core_message_t* response) {
    ecore_learn_port_from_via(response);
    if (cseq_is(response, "PUBLISH")) {
        ecore_pub_t* publication = nullptr;
        // Only a publication that was found has its period and retry count updated. The answered
        // event follows in both cases.
        if (ecore_pub_update(&publication, tr, response) != 0) {
            log_line(SLOG_LEVEL_ERROR, "2xx (id=%i) No publication to update", id_of(tr));
        } else {
            shorten_period(&publication->period, expires_of(response));
            publication->retry_count = 0;
        }
        report_message_event(ECORE_MESSAGE_ANSWERED, tr);
        return;
    }
    if (cseq_is(response, "REGISTER")) {
        ecore_reg_t* registration = nullptr;
        if (ecore_reg_find_by_transaction(&registration, tr) == 0) {
            // Some servers refuse with a 2xx whose reason phrase is "Auth Failed". It is treated
            // as a failure, so the period and the retry count stay as they were.
            if (response->reason_phrase != nullptr && core_util_strcasecmp(response->reason_phrase, "Auth Failed") == 0) {
                ecore_reg_report_failure(tr, response);
                return;
            }
            // The Expires header is applied first and the phone's own Contact afterwards, and both
            // can only lower the period. From 3600, a header of 1800 gives 1860, and a Contact
            // with expires 600 then gives 660.
            shorten_period(&registration->period, expires_of(response));
            ecore_reg_update_expires_from_contact(registration, tr, response);
            ecore_report_event(ecore_event_init_for_reg(ECORE_REGISTRATION_SUCCESS, registration, tr));
            registration->retry_count = 0;
        } else if (tr->orig_request != nullptr && tr->orig_request->app_type == kRegistrationProbe) {
            report_message_event(ECORE_MESSAGE_NEW, tr);
            log_line(SLOG_LEVEL_NOTICE, "CN_REG_TEST message response receive!");
        }
        return;
    }
    ecore_tr_owner_t* owner = owner_of(tr);
    if (owner == nullptr) return;
    // Any 2xx with an owner clears the retry counts, so a later challenge starts with its full
    // number of attempts.
    if (owner->dialog != nullptr) owner->dialog->retry_count = 0;
    if (owner->call != nullptr) owner->call->retry_count = 0;
    if (owner->subscription != nullptr) owner->subscription->retry_count = 0;

    if (cseq_is(response, "INVITE")) {
        ecore_cb_rcv_2xx_for_invite(tr, response);
    } else if (cseq_is(response, "BYE")) {
        ecore_dialog_set_state(owner->dialog, 11);
        ecore_report_call_event(ECORE_CALL_MESSAGE_ANSWERED, owner->call, owner->dialog, tr);
    } else if (cseq_is(response, "SUBSCRIBE")) {
        ecore_cb_rcv_2xx_for_subscribe(tr, response);
    } else if (cseq_is(response, "NOTIFY") && owner->notification != nullptr) {
        ecore_notify_t* notification = owner->notification;
        ecore_report_event(ecore_event_init_for_notify(ECORE_NOTIFICATION_ANSWERED, notification, owner->dialog, tr));
        const char* state = sipua_util_get_header_value(tr->orig_request, "Subscription-State");
        // The state is read from the NOTIFY this side sent. Ten characters are the length of
        // "terminated", so a value with parameters such as "terminated;reason=timeout" matches
        // too. The notification is freed last, after the event that uses it.
        if (state != nullptr && core_util_strncasecmp(state, "terminated", 10) == 0) end_notification(notification, tr);
    } else if (owner->call != nullptr) {
        ecore_report_call_event(ECORE_CALL_MESSAGE_ANSWERED, owner->call, owner->dialog, tr);
    } else if (owner->subscription == nullptr && owner->notification == nullptr) {
        report_message_event(ECORE_MESSAGE_ANSWERED, tr);
    }
}

void ecore_cb_rcv_2xx_for_invite(core_transaction_t* tr, core_message_t* response) {
    ecore_tr_owner_t* owner = owner_of(tr);
    if (owner == nullptr) return;
    ecore_dialog_t* dialog = owner->dialog;
    if (dialog != nullptr) {
        // The core dialog has been dropped, for example by a failure answer before this 2xx. There
        // is nothing to confirm, so neither state nor event follows.
        if (dialog->dialog == nullptr) return;
        if (same_remote_party(dialog->dialog, response))
            confirm_core_dialog(dialog->dialog, response);
        else
            replace_from_success(dialog, response);
    } else if (owner->call == nullptr || !create_owner_dialog(owner, tr, response)) {
        return;  // a new dialog of an INVITE belongs in its call
    }
    ecore_dialog_set_state(owner->dialog, 5);
    ecore_report_call_event(ECORE_CALL_ANSWERED, owner->call, owner->dialog, tr);
}

void ecore_cb_rcv_2xx_for_subscribe(core_transaction_t* tr, core_message_t* response) {
    ecore_tr_owner_t* owner = owner_of(tr);
    if (owner == nullptr || owner->subscription == nullptr) return;
    // Without this test ecore_subscribe_set_refresh_interval would set 3600 for an answer that has
    // no Expires, and the period taken from the request would be lost.
    if (expires_of(response) != -1) ecore_subscribe_set_refresh_interval(owner->subscription, response);
    find_subscription_dialog(owner, response);
    if (owner->dialog != nullptr) {
        // A dialog without a core dialog skips the confirmation but still gets state 5 and the
        // event, unlike in the INVITE handler.
        if (owner->dialog->dialog != nullptr) confirm_core_dialog(owner->dialog->dialog, response);
    } else if (!create_owner_dialog(owner, tr, response)) {
        return;
    }
    ecore_dialog_set_state(owner->dialog, 5);
    ecore_report_event(
        ecore_event_init_for_subscribe(ECORE_SUBSCRIPTION_ANSWERED, owner->subscription, owner->dialog, tr));
}

int ecore_reg_update_expires_from_contact(ecore_reg_t* registration, core_transaction_t* tr,
                                          core_message_t* response) {
    if (registration == nullptr || tr == nullptr || tr->orig_request == nullptr) return CORE_BAD_PARAMETER;
    // The grant can be assigned only if the REGISTER carried exactly one Contact. A removal or a
    // request with several leaves the period alone and still returns 0.
    if (tr->orig_request->contact_list.count != 1 || response == nullptr) return 0;
    for (core_list_node_t* node = response->contact_list.first; node != nullptr; node = node->next) {
        const auto* contact = static_cast<const core_contact_t*>(node->element);
        core_uri_param_t* line = nullptr;
        // The answer may list bindings of other devices for the same address of record. The "line"
        // parameter of the Contact URI, compared with the registration's line_id, picks out the
        // phone's own.
        if (contact->url == nullptr || core_uri_param_get_by_name(&contact->url->params, "line", &line) != 0 ||
            line->value == nullptr || core_util_strcasecmp(line->value, registration->line_id) != 0)
            continue;
        core_uri_param_t* expires = nullptr;
        if (core_uri_param_get_by_name(&contact->params, "expires", &expires) == 0 && expires->value != nullptr &&
            expires->value[0] != '\0') {
            const int granted = core_util_atoi(expires->value);
            if (granted < registration->period - 60) registration->period = granted + 60;
        }
        // The search stops at the first matching Contact, also when it has no usable expires
        // value.
        return 0;
    }
    return CORE_NOT_FOUND;
}

void ecore_reg_report_failure(core_transaction_t* tr, core_message_t* /*response*/) {
    ecore_reg_t* registration = nullptr;
    // The response is not used, so ecore_cb_kill_transaction can pass NULL when no answer came. A
    // REGISTER that belongs to no registration and is no probe is ignored.
    if (ecore_reg_find_by_transaction(&registration, tr) == 0) {
        ecore_report_event(ecore_event_init_for_reg(ECORE_REGISTRATION_FAILURE, registration, tr));
    } else if (tr != nullptr && tr->orig_request != nullptr && tr->orig_request->app_type == kRegistrationProbe) {
        report_message_event(ECORE_MESSAGE_NEW, tr);
        log_line(SLOG_LEVEL_NOTICE, "CN_REG_TEST message response receive!");
    }
}

// The first argument is the row of kFailureClasses.
void ecore_cb_rcv_3xx(int /*type*/, core_transaction_t* tr, core_message_t* response) { rcv_failure(0, tr, response); }
void ecore_cb_rcv_4xx(int /*type*/, core_transaction_t* tr, core_message_t* response) { rcv_failure(1, tr, response); }
void ecore_cb_rcv_5xx(int /*type*/, core_transaction_t* tr, core_message_t* response) { rcv_failure(2, tr, response); }
void ecore_cb_rcv_6xx(int /*type*/, core_transaction_t* tr, core_message_t* response) { rcv_failure(3, tr, response); }

void ecore_dialog_delete_early(ecore_dialog_t* dialog) {
    // A confirmed dialog outlives a failed request, so a refused re-INVITE does not cost the call
    // its dialog.
    if (dialog == nullptr || dialog->dialog == nullptr || dialog->dialog->state != DIALOG_EARLY) return;
    core_dialog_free(dialog->dialog);
    dialog->dialog = nullptr;
    ecore_update_ids();
    // State 11 is final for ecore_cb_snd_response, which calls this after setting its own state.
    // report_failure sets the class state afterwards instead.
    ecore_dialog_set_state(dialog, 11);
}

// ---- Sent responses and received requests -----------------------------------------------------

void ecore_cb_snd_response(int /*type*/, core_transaction_t* tr, core_message_t* response) {
    ecore_tr_owner_t* owner = owner_of(tr);
    // A request of no dialog that has its final answer keeps only a record for retransmissions.
    if (owner == nullptr && response != nullptr && status_of(response) >= 200) core_engine_retire_answered(tr);
    // Without an owner the function ends here, so the transaction is not touched again after it
    // was retired above.
    if (owner == nullptr || owner->dialog == nullptr || response == nullptr) return;
    const int status = status_of(response);
    if (status < 200) {
        ecore_dialog_set_state(owner->dialog, 2);
    } else if (status < 300) {
        ecore_dialog_set_state(owner->dialog, 5);
        if (cseq_is(response, "UPDATE") && owner->call != nullptr)
            ecore_report_call_event(ECORE_CALL_2XX_FOR_UPDATE_SENT, owner->call, owner->dialog, tr);
    } else {
        // A 302 gives 6, a 486 gives 8, a 503 gives 9 and a 603 gives 10. Challenges sent by this
        // side have no state of their own.
        ecore_dialog_set_state(owner->dialog, status < 400 ? 6 : status < 500 ? 8 : status < 600 ? 9 : 10);
        const bool invite = cseq_is(response, "INVITE");
        if (invite || cseq_is(response, "SUBSCRIBE")) ecore_dialog_delete_early(owner->dialog);
        // Only the refusal of the INVITE that opened the call closes it. A 488 to a later
        // re-INVITE belongs to another transaction and leaves the call open.
        if (invite && owner->call != nullptr && owner->call->incoming_invite == tr)
            ecore_report_call_event(ECORE_CALL_CLOSED, owner->call, owner->dialog, tr);
    }
}

void ecore_cb_rcv_register(int /*type*/, core_transaction_t* tr, core_message_t* /*request*/) {
    // An incoming REGISTER is reported as a message of its own, without looking at the owner.
    report_message_event(ECORE_MESSAGE_NEW, tr);
}

void ecore_cb_rcv_request(int /*type*/, core_transaction_t* tr, core_message_t* request) {
    ecore_tr_owner_t* owner = owner_of(tr);
    if (owner != nullptr && owner->call != nullptr) {
        // The incoming handling has raised the events of a BYE already.
        if (!cseq_is(request, "BYE"))
            ecore_report_call_event(ECORE_CALL_MESSAGE_NEW, owner->call, owner->dialog, tr);
    } else if (owner != nullptr && owner->notification != nullptr) {
        if (cseq_is(request, "SUBSCRIBE"))
            ecore_report_event(
                ecore_event_init_for_notify(ECORE_IN_SUBSCRIPTION_NEW, owner->notification, owner->dialog, tr));
    } else if (owner != nullptr && owner->subscription != nullptr) {
        if (cseq_is(request, "NOTIFY"))
            ecore_report_event(
                ecore_event_init_for_subscribe(ECORE_SUBSCRIPTION_NOTIFY, owner->subscription, owner->dialog, tr));
    } else if (request == nullptr || request->app_type != ECORE_APP_TYPE_REFUSED) {
        // A request marked as refused has been dealt with already and raises no event.
        report_message_event(ECORE_MESSAGE_NEW, tr);
    }
}

// ---- End of a transaction and transport errors ----------------------------------------------

void ecore_cb_kill_transaction(int kind, core_transaction_t* tr) {
    if (tr == nullptr) return;
    // The transaction leaves the engine before anything else, whichever branch follows. A failure
    // here is only logged, and the reports are still made.
    if (core_remove_transaction(tr->engine, tr) != 0)
        log_line(SLOG_LEVEL_CRIT, "Could not remove transaction  (id=%i)", id_of(tr));
    const core_message_t* last = tr->last_response;
    // A REGISTER that got no answer, or just a 100, is reported as failed. With any other answer
    // the response callbacks have made the report.
    if (kind == NICT && cseq_is(tr->orig_request, "REGISTER") && (last == nullptr || status_of(last) == 100)) {
        ecore_reg_report_failure(tr, nullptr);
        return;
    }
    ecore_tr_owner_t* owner = owner_of(tr);
    if (kind == ICT) {
        if (invite_timed_out(tr) && owner != nullptr)
            ecore_report_call_event(ECORE_CALL_TIMEOUT, owner->call, owner->dialog, tr);
        return;
    }
    if (kind != NICT || (cseq_is(tr->orig_request, "MESSAGE") && last != nullptr)) return;
    if (owner == nullptr || (owner->subscription == nullptr && owner->notification == nullptr)) {
        // An answered request was reported when its response came, so only silence becomes a
        // failure event here.
        if (last != nullptr) return;
        if (owner != nullptr && owner->call != nullptr)
            ecore_report_call_event(ECORE_CALL_MESSAGE_REQUESTFAILURE, owner->call, owner->dialog, tr);
        else
            report_message_event(ECORE_MESSAGE_REQUESTFAILURE, tr);
        return;
    }
    end_of_subscription_request(tr, owner);
}

void ecore_cb_transport_error(int kind, core_transaction_t* tr, int error) {
    log_line(SLOG_LEVEL_NOTICE, "transport error (id=%i)", id_of(tr));
    // The failover count: how many further destinations the transaction has moved to.
    if (kind != ICT || tr == nullptr || tr->stack.candidate_index != 0 || error == kMovedToAnotherServer) return;
    ecore_tr_owner_t* owner = owner_of(tr);
    // Only an INVITE that is still at its first destination gets here. After a move to another
    // server the error is not yet the end of the call attempt.
    if (owner != nullptr) ecore_report_call_event(ECORE_CALL_REQUESTFAILURE, owner->call, owner->dialog, tr);
}
