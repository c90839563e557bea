// Subscriptions made to this side: transaction lookup, answers to their SUBSCRIBE, NOTIFY in
// their dialog and its resend with credentials, the served dialog package, removal.
#include "stack/api/ecore_insubscription.h"

#include <cstring>
#include <string>

#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_dialog_info.h"
#include "stack/api/ecore_retry.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_transport.h"

namespace {

// Lowest status that ecore_insubscription_build_answer accepts. ecore_insubscription_send_answer
// passes 100 to in_range instead, so a plain 100 can be sent but not built there.
constexpr int kLowestStatus = 101;
constexpr int kHighestStatus = 699;
// Expires value of a 2xx answer when the SUBSCRIBE names none.
constexpr const char* kDefaultExpires = "600";
constexpr int kStateActive = 2;
constexpr int kStateTerminated = 3;
constexpr int kReasonTimeout = 3;
// The document of this side's dialogs always says version 2 and state "full".
constexpr int kDialogInfoVersion = 2;

void log_error(const char* text) { ecore_build_log_error(text); }

// Null is accepted because a notification may lack its SUBSCRIBE or NOTIFY transaction, and
// callers pass those fields unchecked.
bool has_id(const core_transaction_t* transaction, int id) {
    return transaction != nullptr && transaction->transactionid == id;
}

core_transaction_t* listed(core_list_t* list, int id) {
    if (list == nullptr) return nullptr;
    for (core_list_node_t* node = list->first; node != nullptr; node = node->next) {
        auto* candidate = static_cast<core_transaction_t*>(node->element);
        if (has_id(candidate, id)) return candidate;
    }
    return nullptr;
}

int not_here() {
    log_error("No incoming subscription here?\n");
    return CORE_NOT_FOUND;
}

// The lower bound is the caller's and both ends are inclusive: with lowest 101, the values 101 and
// 699 pass while 100 and 700 are logged and refused.
bool in_range(int status, int lowest) {
    if (status >= lowest && status <= kHighestStatus) return true;
    log_error("wrong status code (101<status<699)\n");
    return false;
}

bool is_2xx(int status) { return status >= 200 && status < 300; }

bool is_subscribe(const core_message_t* request) {
    return request != nullptr && request->method != nullptr && core_util_strcasecmp(request->method, "SUBSCRIBE") == 0;
}

// Frees the message and passes the code through, so that an error path can give up ownership and
// return in one statement.
int refuse(core_message_t* message, int code) {
    core_message_free(message);
    return code;
}

// The notification and dialog of a dialog id; false (logged) when it names none.
bool find_dialog(int dialog_id, ecore_notify_t** notification, ecore_dialog_t** dialog) {
    // A hit without a dialog counts as a failure too, so callers may use the dialog pointer
    // unchecked after true.
    if (ecore_notify_dialog_find(dialog_id, notification, dialog) == 0 && *dialog != nullptr) return true;
    not_here();
    return false;
}

// Null tells the caller to try its next source for the transport; see
// insubscription_build_request.
const char* top_via_transport(const core_transaction_t* tr) {
    return tr != nullptr && tr->orig_request != nullptr ? ecore_transport_protocol(tr->orig_request) : nullptr;
}

// Builds the default answer of that status to the last SUBSCRIBE; for a provisional answer
// (complete is set) adds the dialog's Contact and Record-Routes and makes the dialog when there
// is none. The answer is queued on the SUBSCRIBE's transaction even when the dialog cannot be
// made.
int answer_last_subscribe(ecore_notify_t* notification, ecore_dialog_t* dialog, int status, bool provisional) {
    core_transaction_t* tr = ecore_find_last_inc_subscribe(notification, dialog);
    if (tr == nullptr || tr->orig_request == nullptr) {
        log_error("cannot find transaction to answer");
        return CORE_NOT_FOUND;
    }
    core_message_t* request = tr->orig_request;
    core_message_t* answer = nullptr;
    // The dialog may still be null here, when the SUBSCRIBE has not led to one yet; the response
    // is then built from the request alone.
    int rc = ecore_build_response_default(&answer, dialog != nullptr ? dialog->dialog : nullptr, status, request);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, provisional ? SLOG_LEVEL_ERROR : SLOG_LEVEL_NOTICE,
                  "ERROR: Could not create response for subscribe\n");
        return rc;
    }
    // A 100 is sent bare, since in SIP it sets up no dialog. A 180 without a dialog, for example,
    // gets Contact and Record-Routes, and a dialog is then made from request and answer. The
    // completion has to come first because the dialog is initialised from the finished answer.
    if (provisional && status > 100) {
        rc = ecore_complete_answer_establishing_dialog(answer, request);
        if (rc == 0 && dialog == nullptr) {
            ecore_dialog_t* made = nullptr;
            rc = ecore_dialog_init_as_uas(&made, request, answer);
            if (rc == 0) {
                // The new dialog is linked into the notification before the ids are updated, so
                // that the update can reach it through the context's lists.
                ecore_list_link_first(notification->dialogs, made);
                ecore_update_ids();
            } else {
                log_error("cannot create dialog!\n");
            }
        }
    }
    // The code of a failed completion or dialog setup is kept and returned although the answer
    // goes out, so a nonzero result from here does not mean that the peer got no answer.
    ecore_queue_answer(tr, answer);
    ecore_wakeup();
    return rc;
}

}  // namespace

// ---- Finding and answering -------------------------------------------------------------------------

int ecore_insubscription_transaction_find(int transaction_id, ecore_notify_t** notification, ecore_dialog_t** dialog,
                                          core_transaction_t** transaction) {
    *notification = nullptr;
    *dialog = nullptr;
    *transaction = nullptr;
    // Searches the notifications in list order and, within one, its own two transactions before
    // the lists of its dialogs. The first match wins. Without a match all three outputs stay null.
    for (ecore_notify_t* n = ecore_context_get()->notifications; n != nullptr; n = n->next) {
        // A match at this level belongs to no particular dialog, so the first one in the list is
        // reported. It can be null, which is why the callers test the dialog even after a result
        // of 0.
        if (has_id(n->incoming_subscribe, transaction_id) || has_id(n->outgoing_notify, transaction_id)) {
            *notification = n;
            *dialog = n->dialogs;
            *transaction = has_id(n->incoming_subscribe, transaction_id) ? n->incoming_subscribe : n->outgoing_notify;
            return 0;
        }
        for (ecore_dialog_t* d = n->dialogs; d != nullptr; d = d->next) {
            // Incoming transactions are searched before outgoing ones; either list may be missing,
            // which listed treats as empty.
            core_transaction_t* found = listed(d->incoming, transaction_id);
            if (found == nullptr) found = listed(d->outgoing, transaction_id);
            if (found == nullptr) continue;
            *notification = n;
            *dialog = d;
            *transaction = found;
            return 0;
        }
    }
    return CORE_NOT_FOUND;
}

// Builds the answer without sending it or changing the subscription. The caller owns the result
// and passes it to ecore_insubscription_send_answer. On failure the output stays null and a
// half-built answer is freed.
int ecore_insubscription_build_answer(int transaction_id, int status, core_message_t** answer) {
    *answer = nullptr;
    if (transaction_id <= 0) return CORE_BAD_PARAMETER;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* transaction = nullptr;
    if (ecore_insubscription_transaction_find(transaction_id, &notification, &dialog, &transaction) != 0 ||
        dialog == nullptr)
        return not_here();
    if (!in_range(status, kLowestStatus)) return CORE_BAD_PARAMETER;
    const core_message_t* request = transaction->orig_request;
    core_message_t* made = nullptr;
    int rc = ecore_build_response_default(&made, dialog->dialog, status, request);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "ERROR: Could not create response for %s\n",
                  request != nullptr && request->method != nullptr ? request->method : "");
        return rc;
    }
    if (is_2xx(status)) {
        core_header_t* expires = nullptr;
        // The lookup returns a negative value when the header is absent, and a header can exist
        // without a value; both cases use the default. A SUBSCRIBE with "Expires: 3600" is
        // answered with 3600, one without the header with 600.
        const bool given = core_message_get_header_by_name(request, "expires", 0, &expires) >= 0 &&
                           expires->value != nullptr;
        rc = core_message_set_header(made, "Expires", given ? expires->value : kDefaultExpires);
        if (rc != 0) return refuse(made, rc);
    }
    // Covers 1xx as well as 2xx, since both can establish the dialog and then need its Contact and
    // Record-Routes. From 300 on the default response is left as it is.
    if (status < 300 && (rc = ecore_complete_answer_establishing_dialog(made, request)) != 0) return refuse(made, rc);
    *answer = made;
    return 0;
}

// Takes over the answer: it is freed on refusal and queued otherwise, so the caller must not touch
// it afterwards. When an answer is given, its own status code counts and the status argument is
// not used. Without one, the status selects a default answer to a SUBSCRIBE.
int ecore_insubscription_send_answer(int transaction_id, int status, core_message_t* answer) {
    if (transaction_id <= 0) return refuse(answer, CORE_BAD_PARAMETER);
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* transaction = nullptr;
    if (ecore_insubscription_transaction_find(transaction_id, &notification, &dialog, &transaction) != 0 ||
        dialog == nullptr || transaction->orig_request == nullptr || transaction->orig_request->method == nullptr) {
        core_message_free(answer);
        return not_here();
    }
    const bool subscribe = is_subscribe(transaction->orig_request);
    // A 2xx to a SUBSCRIBE must be passed in ready made, because the default path adds neither
    // Expires nor Contact to a final answer. A call with 200 and no answer is refused, while 489
    // and no answer goes through.
    if (answer == nullptr && subscribe && is_2xx(status)) {
        log_error("Wrong parameter?\n");
        return CORE_BAD_PARAMETER;
    }
    // A transaction takes a single final answer. Once it is completed or terminated, a further
    // answer is freed and the call fails.
    if (transaction->state == NIST_COMPLETED || transaction->state == NIST_TERMINATED) {
        log_error("transaction already answered\n");
        return refuse(answer, CORE_WRONG_STATE);
    }
    if (answer == nullptr) {
        if (!subscribe) {
            log_error("a response must be given!\n");
            return CORE_BAD_PARAMETER;
        }
        if (!in_range(status, 100)) return CORE_BAD_PARAMETER;
        // With 100 to 199 the answer may create the dialog on its way out; from 200 on it is a
        // plain default response. The 2xx range has been turned away above, so 300 to 699 remain
        // for the final case.
        const int rc = status >= 200 ? ecore_insubscription_answer_final(notification, dialog, status)
                                     : ecore_insubscription_answer_1xx(notification, dialog, status);
        if (rc != 0) log_error("cannot send response!\n");
        return rc;
    }
    if (subscribe) {
        const int code = answer->status_code;
        if (!in_range(code, 100)) return refuse(answer, CORE_BAD_PARAMETER);
        // The dialog is brought up to date while this function still holds the answer, because
        // queueing hands it over. A 2xx confirms the dialog, provided a core dialog exists.
        if (is_2xx(code)) {
            ecore_dialog_set_200ok(dialog, answer);
            if (dialog->dialog != nullptr) dialog->dialog->state = DIALOG_CONFIRMED;
        }
    }
    ecore_queue_answer(transaction, answer);
    ecore_update_ids();
    ecore_wakeup();
    return 0;
}

// Does no range check of its own; ecore_insubscription_send_answer has already limited the status
// to 100 to 199.
int ecore_insubscription_answer_1xx(ecore_notify_t* notification, ecore_dialog_t* dialog, int status) {
    return answer_last_subscribe(notification, dialog, status, true);
}

// Differs from the provisional variant in that it adds no Contact or Record-Routes and makes no
// dialog.
int ecore_insubscription_answer_final(ecore_notify_t* notification, ecore_dialog_t* dialog, int status) {
    return answer_last_subscribe(notification, dialog, status, false);
}

// ---- Requests inside the dialog -------------------------------------------------------------------

int ecore_insubscription_build_notify(int dialog_id, int state, int reason, core_message_t** request) {
    *request = nullptr;
    if (dialog_id <= 0) return CORE_BAD_PARAMETER;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_dialog(dialog_id, &notification, &dialog)) return CORE_NOT_FOUND;
    core_message_t* made = nullptr;
    // The shared builder supplies the request within the dialog; what makes it a NOTIFY of this
    // subscription is the Subscription-State added below.
    int rc = insubscription_build_request(dialog_id, "NOTIFY", &made);
    if (rc != 0) {
        log_error("insubscription_build_request error \n");
        return rc;
    }
    char text[64];
    // The remaining lifetime is worked out at the moment of building: with expiry_time 1000 and a
    // clock of 940 the text is made for 60 seconds. A NOTIFY should therefore be built shortly
    // before it is sent.
    ecore_subscription_state_text(state, reason, notification->expiry_time - ecore_now_seconds(), text, sizeof text);
    rc = core_message_set_header(made, "Subscription-State", text);
    if (rc != 0) return refuse(made, rc);
    *request = made;
    return 0;
}

int insubscription_build_request(int dialog_id, const char* method, core_message_t** request) {
    *request = nullptr;
    if (method == nullptr || method[0] == '\0' || dialog_id <= 0) return CORE_BAD_PARAMETER;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_dialog(dialog_id, &notification, &dialog)) return CORE_NOT_FOUND;
    // The request keeps the transport already in use with the peer: that of the last NOTIFY sent,
    // else that of the SUBSCRIBE, else UDP. A subscription that arrived over TCP thus gets its
    // first NOTIFY built for TCP.
    const char* transport = top_via_transport(ecore_find_last_out_notify(notification, dialog));
    if (transport == nullptr) transport = top_via_transport(notification->incoming_subscribe);
    return ecore_generate_request_within_dialog(request, method, dialog->dialog,
                                                transport != nullptr ? transport : "UDP");
}

// Takes over the request and frees it when the id is invalid or unknown.
int ecore_insubscription_send_request(int dialog_id, core_message_t* request) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    if (dialog_id <= 0) return refuse(request, CORE_BAD_PARAMETER);
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_dialog(dialog_id, &notification, &dialog)) return refuse(request, CORE_NOT_FOUND);
    core_transaction_t* created = nullptr;
    // From here on the request is left to the transaction start, so it is not freed again on
    // failure.
    const int rc = ecore_start_owned_nict(request, nullptr, notification, dialog, dialog->outgoing, &created);
    if (rc != 0) return rc;
    ecore_wakeup();
    return 0;
}

// Resends a NOTIFY after its last response as a new transaction of the same dialog. All changes
// are made to a clone, because the original request still belongs to the old transaction. Passing
// no transaction selects the last NOTIFY sent in the dialog.
int ecore_notify_send_request_with_credential(ecore_notify_t* notification, ecore_dialog_t* dialog,
                                              core_transaction_t* tr) {
    if (notification == nullptr || dialog == nullptr || dialog->outgoing == nullptr) return CORE_BAD_PARAMETER;
    if (tr == nullptr) tr = ecore_find_last_out_notify(notification, dialog);
    if (tr == nullptr || tr->orig_request == nullptr || tr->last_response == nullptr) return CORE_NOT_FOUND;
    core_message_t* copy = nullptr;
    int rc = core_message_clone(tr->orig_request, &copy);
    if (rc != 0) {
        log_error("could not clone msg for authentication\n");
        return rc;
    }
    core_via_t* via = nullptr;
    // Both headers are checked before anything is changed, since the steps below rewrite the CSeq
    // number and the top Via.
    if (core_message_get_via(copy, 0, &via) != 0 || copy->cseq == nullptr || copy->cseq->number == nullptr) {
        log_error("missing via or cseq header\n");
        return refuse(copy, CORE_SYNTAX_ERROR);
    }
    // The resend is a new request to the peer and needs a higher CSeq, for example 6 after 5. The
    // dialog's own counter is raised along with it, so that the two stay in step for later
    // requests.
    rc = ecore_increment_cseq(copy);
    if (rc != 0) return refuse(copy, rc);
    if (dialog->dialog != nullptr) ++dialog->dialog->local_cseq;
    // The new transaction needs its own Via branch; with the old one, the peer would take the
    // resend for a retransmission of the request it has already answered.
    rc = ecore_update_top_via(copy);
    if (rc != 0) {
        log_error("unsupported protocol\n");
        return refuse(copy, rc);
    }
    // The credentials of an earlier resend give way to those for this challenge.
    ecore_remove_authorization_headers(copy);
    const int status = tr->last_response->status_code;
    // The response is passed on as a challenge when its status is 401 or 407; with another status
    // the call gets null. A negative result alone counts as failure.
    rc = ecore_add_authentication_information(copy, status == 401 || status == 407 ? tr->last_response : nullptr);
    if (rc < 0) return refuse(copy, rc);
    // A message can keep its earlier text form, so it is marked as changed; otherwise the old
    // CSeq, Via and credentials could be sent.
    core_message_force_update(copy);
    core_transaction_t* created = nullptr;
    rc = ecore_start_owned_nict(copy, nullptr, notification, dialog, dialog->outgoing, &created);
    if (rc != 0) return rc;
    ecore_update_ids();
    ecore_wakeup();
    return 0;
}

// ---- The dialog package ----------------------------------------------------------------------------

int ecore_insubscription_send_dialog_info(int dialog_id, int state, int reason) {
    if (dialog_id <= 0) return CORE_BAD_PARAMETER;
    core_message_t* notify = nullptr;
    // The NOTIFY is built before the document because its From URI serves as the document's entity
    // and as the local identity of the dialog elements.
    int rc = ecore_insubscription_build_notify(dialog_id, state, reason, &notify);
    if (rc != 0) return rc;
    std::string entity;
    rc = ecore_dialog_info_entity(notify, &entity);
    if (rc != 0) return refuse(notify, rc);
    ecore_dialog_info_t document;
    ecore_dialog_info_open(&document, kDialogInfoVersion, "full", entity);
    // Goes through the calls of the whole context, not just those related to the subscription.
    // Dialogs without a core dialog are skipped, as they have no state or tags to report.
    for (ecore_call_t* call = ecore_context_get()->calls; call != nullptr; call = call->next)
        for (ecore_dialog_t* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
            if (dialog->dialog == nullptr) continue;
            // The order of the tests matters: a finished call is reported as terminated even while
            // its core dialog is still marked confirmed. What is neither finished nor confirmed
            // counts as early.
            const char* text = sipua_util_call_is_finished(call->id) == 1     ? "terminated"
                               : dialog->dialog->state == DIALOG_CONFIRMED ? "confirmed"
                                                                           : "early";
            // The result is ignored on purpose of the size rule: a dialog that does not fit is
            // missing from the document, but the NOTIFY still goes out with the others.
            ecore_dialog_info_add(&document, call, dialog, text, entity);
        }
    // With true, a context without reportable dialogs yields one terminated dialog element instead
    // of an empty list.
    rc = ecore_dialog_info_attach(&document, true, notify);
    if (rc != 0) return refuse(notify, rc);
    return ecore_insubscription_send_request(dialog_id, notify);
}

// Handles a new SUBSCRIBE from answer to first NOTIFY. A negative code means that the event was
// unusable or its dialog unknown and nothing was sent; once an answer has been attempted the
// result is 0, whatever came of it.
int ecore_insubscription_answer_new(const ecore_event_t* event) {
    if (event == nullptr || event->dialog_id <= 0 || event->notification_id <= 0 || event->request == nullptr)
        return CORE_BAD_PARAMETER;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_dialog(event->dialog_id, &notification, &dialog)) return CORE_NOT_FOUND;
    const int transaction = event->transaction_id;
    const char* package = sipua_notify_get_event(event->request);
    if (package == nullptr || package[0] == '\0') {
        ecore_insubscription_send_answer(transaction, 400, nullptr);
        return 0;
    }
    // Only the dialog package is served, compared without regard to case; another package is
    // refused with 489, the SIP status for an event that is not supported.
    if (core_util_strcasecmp(package, "dialog") != 0) {
        ecore_insubscription_send_answer(transaction, 489, nullptr);
        return 0;
    }
    if (sipua_cfg_unreg_send_notify_deactive() == 1) {
        ecore_insubscription_send_answer(transaction, 404, nullptr);
        return 0;
    }
    core_message_t* answer = nullptr;
    // The answer has to be sent before the NOTIFY, since sending the 200 is what confirms the
    // dialog. If building or sending it fails, a 400 is tried in its place and no NOTIFY follows.
    if (ecore_insubscription_build_answer(transaction, 200, &answer) != 0 ||
        ecore_insubscription_send_answer(transaction, 200, answer) != 0) {
        ecore_insubscription_send_answer(transaction, 400, nullptr);
        return 0;
    }
    const char* expires = sipua_util_get_header_value(event->request, "Expires");
    // "Expires: 0" asks for a single report or ends the subscription, so the NOTIFY says
    // terminated. The comparison is on the exact text; a missing header or another value leads to
    // an active state.
    if (expires != nullptr && std::strcmp(expires, "0") == 0)
        ecore_insubscription_send_dialog_info(event->dialog_id, kStateTerminated, kReasonTimeout);
    else
        ecore_insubscription_send_dialog_info(event->dialog_id, kStateActive, 0);
    return 0;
}

// The id names a dialog, but the whole notification it belongs to is removed. It is unlinked
// before it is freed, so that the context's list does not keep a pointer to released memory.
// Pointers obtained from earlier lookups are invalid afterwards.
int ecore_insubscription_remove(int dialog_id) {
    if (dialog_id <= 0) return CORE_BAD_PARAMETER;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_notify_dialog_find(dialog_id, &notification, &dialog) != 0) return not_here();
    ecore_list_unlink(ecore_context_get()->notifications, notification);
    ecore_notify_free(notification);
    return 0;
}
