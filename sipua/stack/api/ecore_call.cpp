// Call API: the first INVITE, answers by transaction id, the ACK of a 2xx and requests inside a
// call dialog with their running rule.
#include "stack/api/ecore_call.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "msg/auth.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_transport.h"

namespace {

// Seconds announced in a NOTIFY for pending and active subscriptions, as in "active;expires=180".
constexpr int kNotifyExpires = 180;

void log_error(const char* text) { SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "%s\n", text); }

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

bool in_states(int state, std::initializer_list<int> states) {
    for (int candidate : states)
        if (state == candidate) return true;
    return false;
}

// Both ends are included: 200 and 299 pass, 199 and 300 do not.
bool is_success(int status) { return status >= 200 && status <= 299; }

// The dialog of that id with its core dialog; logs "No call here?" otherwise.
bool find_call_dialog(int dialog_id, ecore_call_t** call, ecore_dialog_t** dialog) {
    // A call dialog can exist before its core dialog does. Such an entry counts as not found, so
    // callers may use (*dialog)->dialog without testing it again.
    if (ecore_call_dialog_find(dialog_id, call, dialog) == 0 && (*dialog)->dialog != nullptr) return true;
    log_error("No call here?");
    return false;
}

// The protocol of the message's top Via, "UDP" without one.
const char* via_transport(const core_message_t* message) {
    const char* protocol = ecore_transport_protocol(message);
    return !empty(protocol) ? protocol : "UDP";
}

// The running rule: the dialog's newest transaction of the method must have ended; NOTIFY and
// INFO may run side by side.
bool may_start(ecore_call_t* call, ecore_dialog_t* dialog, const char* method) {
    if (core_util_strcasecmp(method, "NOTIFY") == 0 || core_util_strcasecmp(method, "INFO") == 0) return true;
    if (core_util_strcasecmp(method, "INVITE") == 0) {
        // A null result means no INVITE has been made yet, so one may start. IST_COMPLETED is not
        // in the list: a server transaction in that state has sent a final error answer and still
        // waits for its ACK.
        const core_transaction_t* last = ecore_find_last_invite(call, dialog);
        return last == nullptr ||
               in_states(last->state, {ICT_COMPLETED, ICT_TERMINATED, IST_CONFIRMED, IST_TERMINATED});
    }
    const core_transaction_t* last = ecore_find_last_transaction(call, dialog, method);
    return last == nullptr ||
           in_states(last->state, {NICT_COMPLETED, NICT_TERMINATED, NIST_COMPLETED, NIST_TERMINATED});
}

// Where the stack cannot go on without a message, the request is freed and the code returned.
int refuse(core_message_t* message, int code) {
    core_message_free(message);
    return code;
}

// Gives up a call's earlier outgoing INVITE transaction: it goes to the context's list.
void release_outgoing_invite(ecore_call_t* call) {
    // The call's pointer is cleared and the owner record released before the context's list takes
    // the transaction, so from then on it is no longer reached through this call.
    core_transaction_t* old = call->outgoing_invite;
    if (old == nullptr) return;
    call->outgoing_invite = nullptr;
    ecore_tr_owner_free(old);
    core_list_add(&ecore_context_get()->transactions, old, 0);
}

int build_in_dialog(int dialog_id, const char* method, core_message_t** request) {
    return ecore_call_build_request(dialog_id, method, request);
}

}  // namespace

// ---- First INVITE ------------------------------------------------------------------------------

int ecore_call_build_initial_invite(core_message_t** invite, const char* to, const char* from, const char* route,
                                    const char* subject) {
    *invite = nullptr;
    // The target is parsed once as a trial and the result thrown away, so a malformed address is
    // reported before any message is built. The generator parses the same text again.
    if (empty(to)) return CORE_BAD_PARAMETER;
    core_to_t* parsed = nullptr;
    int rc = core_to_init(&parsed);
    if (rc != 0) return rc;
    rc = core_to_parse(parsed, to);
    core_to_free(parsed);
    if (rc != 0) return rc;
    core_message_t* made = nullptr;
    rc = ecore_generate_request_out_of_dialog(&made, "INVITE", to, ecore_context_get()->transport_name, from,
                                              empty(route) ? nullptr : route);
    if (rc != 0) return rc;
    ecore_dialog_add_contact(made, nullptr);  // a missing Contact does not stop the INVITE
    core_header_t* given = nullptr;
    // The message may already have a Subject, because headers embedded in the target URI were
    // moved into it. For "sip:100@host?Subject=hi" that one stays and the subject argument is
    // ignored, which avoids a second header.
    if (!empty(subject) && core_message_get_header_by_name(made, "subject", 0, &given) < 0 &&
        (rc = core_message_set_header(made, "Subject", subject)) != 0)
        return refuse(made, rc);
    *invite = made;
    return 0;
}

// Takes over the INVITE whatever the outcome, so the caller must not use or free it afterwards.
// Success returns the call id, not 0.
int ecore_call_send_initial_invite(core_message_t* invite, int call_id) {
    if (invite == nullptr) return CORE_BAD_PARAMETER;
    if (call_id <= 0) return refuse(invite, CORE_BAD_PARAMETER);
    ecore_context_t* context = ecore_context_get();
    ecore_call_t* call = nullptr;
    // The caller chooses the id. A known id reuses its call, so a repeated INVITE joins that call;
    // an unknown one gets a new call in the context's list.
    if (ecore_call_find(call_id, &call) != 0) {
        const int rc = ecore_call_init(&call);
        if (rc != 0) return refuse(invite, rc);
        ecore_list_link_first(context->calls, call);
    }
    core_transaction_t* tr = nullptr;
    const int rc = ecore_call_start_transaction(invite, ICT, true, call, nullptr, &tr);
    if (rc != 0) {
        ecore_list_unlink(context->calls, call);
        ecore_call_free(call);
        return rc;
    }
    // The earlier INVITE is given up only once the new transaction exists. Releasing comes before
    // the assignment, because release_outgoing_invite works on whatever the field holds.
    release_outgoing_invite(call);
    call->outgoing_invite = tr;
    call->id = call_id;
    // The engine is woken last, when the call already holds its transaction and its id.
    ecore_wakeup();
    return call_id;
}

// ---- Lookups and the call's reference ----------------------------------------------------------

int ecore_call_transaction_find(int transaction_id, ecore_call_t** call, ecore_dialog_t** dialog,
                                core_transaction_t** transaction) {
    // Accepts a null list, which simply holds no match, so a dialog's two lists can be searched
    // without a test beforehand.
    auto in_list = [transaction_id](const core_list_t* list) -> core_transaction_t* {
        for (const core_list_node_t* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
            if (static_cast<core_transaction_t*>(node->element)->transactionid == transaction_id)
                return static_cast<core_transaction_t*>(node->element);
        return nullptr;
    };
    for (ecore_call_t* candidate = ecore_context_get()->calls; candidate != nullptr; candidate = candidate->next) {
        // The two INVITEs held by the call itself are not in a dialog's lists, so they are checked
        // first. They are reported with the call's first dialog, which is null when none has been
        // created; callers must test it even after a return of 0.
        for (core_transaction_t* invite : {candidate->incoming_invite, candidate->outgoing_invite}) {
            if (invite != nullptr && invite->transactionid == transaction_id) {
                *call = candidate;
                *dialog = candidate->dialogs;
                *transaction = invite;
                return 0;
            }
        }
        for (ecore_dialog_t* held = candidate->dialogs; held != nullptr; held = held->next) {
            core_transaction_t* found = in_list(held->incoming);
            if (found == nullptr) found = in_list(held->outgoing);
            if (found != nullptr) {
                *call = candidate;
                *dialog = held;
                *transaction = found;
                return 0;
            }
        }
    }
    *call = nullptr;
    *dialog = nullptr;
    *transaction = nullptr;
    // After a miss all three results are null, so nothing from an earlier lookup can be mistaken
    // for a match.
    return CORE_NOT_FOUND;
}

// The id may name a dialog or a call. It is tried as a dialog id first and as a call id only when
// that fails, so an id that matches both selects the dialog's call.
int ecore_call_set_reference(int id, sipua_call_ext_t* reference) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (id <= 0 || (ecore_call_dialog_find(id, &call, &dialog) != 0 && ecore_call_find(id, &call) != 0)) {
        log_error("No call here");
        return CORE_NOT_FOUND;
    }
    // Only the pointer is stored and an earlier one is overwritten without being freed, so the
    // object's lifetime stays with the caller.
    call->application = reference;
    return 0;
}

// Unlike the setter, this takes a call id only; a dialog id is not tried.
sipua_call_ext_t* ecore_call_get_reference(int call_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) {
        log_error("No call here");
        return nullptr;
    }
    return call->application;
}

// ---- ACK of a 2xx ------------------------------------------------------------------------------

int ecore_call_build_ack(int dialog_id, core_message_t** ack) {
    *ack = nullptr;
    if (dialog_id <= 0) return CORE_BAD_PARAMETER;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_call_dialog(dialog_id, &call, &dialog)) return CORE_NOT_FOUND;
    // The ACK is modelled on the dialog's latest INVITE, whose original request supplies the
    // Contact, CSeq number and proxy credentials below.
    const core_transaction_t* last = ecore_find_last_invite(call, dialog);
    if (last == nullptr || last->orig_request == nullptr) {
        log_error("No transaction for call?");
        return CORE_NOT_FOUND;
    }
    const core_message_t* invite = last->orig_request;
    if (!ecore_message_is_method(invite, "INVITE")) {
        log_error("ACK are only sent for invite transactions");
        return CORE_BAD_PARAMETER;
    }
    core_message_t* made = nullptr;
    int rc = ecore_generate_request_within_dialog(&made, "ACK", dialog->dialog, via_transport(invite));
    if (rc != 0) return rc;
    // Replaces the Contact generated with the request, so that the ACK names the same one as the
    // INVITE. An INVITE without a Contact leaves the generated one in place.
    if ((rc = ecore_message_copy_first_contact(invite, made)) != 0) return refuse(made, rc);
    // The generator used the dialog's current counter, but an ACK must repeat its INVITE's number.
    // If the INVITE was 2 and a later UPDATE raised the counter to 3, "3 ACK" is corrected to "2
    // ACK" here. The copy is made before the old text is freed.
    if (invite->cseq != nullptr && invite->cseq->number != nullptr) {
        char* number = core_util_strdup(invite->cseq->number);
        if (number == nullptr) return refuse(made, CORE_NO_MEMORY);
        core_util_free(made->cseq->number);
        made->cseq->number = number;
    }
    ecore_copy_proxy_credentials(invite, made);
    made->app_type = invite->app_type;
    // The CSeq was edited through its fields and not through a setter, so the message has to be
    // marked as changed.
    core_message_mark_changed(made);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "send ack type = [%d]\n", made->app_type);
    *ack = made;
    return 0;
}

// Takes over the ACK; a null one is built here first. Once a message has reached the sending step
// the dialog keeps it, so the caller must not free it.
int ecore_call_send_ack(int dialog_id, core_message_t* ack) {
    if (dialog_id <= 0) return refuse(ack, CORE_BAD_PARAMETER);
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_call_dialog(dialog_id, &call, &dialog)) return refuse(ack, CORE_NOT_FOUND);
    if (ack == nullptr) {
        const int rc = ecore_call_build_ack(dialog_id, &ack);
        if (rc != 0) return rc;
    }
    char* host = nullptr;
    int port = 0;
    int rc = core_transaction_client_destination(ack, true, 0, &host, &port);
    // Sent straight to the transport with no transaction, because in SIP the ACK of a 2xx is
    // outside the INVITE's transaction.
    if (rc == 0) rc = ecore_cb_send_message(nullptr, ack, host, port, -1);
    core_util_free(host);
    // The dialog holds one ACK at a time, so the earlier one is freed before the new one takes its
    // place.
    core_message_free(dialog->kept_ack);
    dialog->kept_ack = ack;
    if (core_transaction_t* invite = ecore_find_last_out_invite(call, dialog)) invite->ack_sent = 1;
    // Positive results from the send are reported as 0; only negative codes reach the caller.
    return rc < 0 ? rc : 0;
}

// ---- Requests inside a call dialog -------------------------------------------------------------

int ecore_call_build_request(int dialog_id, const char* method, core_message_t** request) {
    *request = nullptr;
    if (dialog_id <= 0 || empty(method)) return CORE_BAD_PARAMETER;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_call_dialog(dialog_id, &call, &dialog)) return CORE_NOT_FOUND;
    // Checked here and again in ecore_call_send_request, because another transaction may start
    // between building and sending.
    if (!may_start(call, dialog, method)) return CORE_WRONG_STATE;
    core_message_t* made = nullptr;
    const int rc =
        ecore_generate_request_within_dialog(&made, method, dialog->dialog, ecore_context_get()->transport_name);
    if (rc != 0) return rc;
    ecore_add_authentication_information(made, nullptr);
    *request = made;
    return 0;
}

int ecore_call_build_refer(int dialog_id, const char* refer_to, core_message_t** request) {
    int rc = build_in_dialog(dialog_id, "REFER", request);
    // An empty target yields a REFER without the header. If setting it fails, the request is freed
    // and the pointer cleared, so an error never comes with a message.
    if (rc == 0 && !empty(refer_to) && (rc = core_message_set_header(*request, "Refer-To", refer_to)) != 0) {
        core_message_free(*request);
        *request = nullptr;
    }
    return rc;
}

int ecore_call_build_options(int dialog_id, core_message_t** request) {
    return build_in_dialog(dialog_id, "OPTIONS", request);
}

// INFO is exempt from the running rule in may_start, so it can be built while an earlier one is
// still open.
int ecore_call_build_info(int dialog_id, core_message_t** request) { return build_in_dialog(dialog_id, "INFO", request); }

// Subject to the running rule: while the dialog's last UPDATE is still open, this returns
// CORE_WRONG_STATE.
int ecore_call_build_update(int dialog_id, core_message_t** request) {
    return build_in_dialog(dialog_id, "UPDATE", request);
}

int ecore_call_build_notify(int dialog_id, int state, core_message_t** request) {
    *request = nullptr;
    char value[64];
    // The state is checked before anything is built, so an unknown one leaves the dialog's CSeq
    // counter untouched. State 1 gives "pending;expires=180"; state 3 has a reason in place of a
    // lifetime.
    switch (state) {
        case 1: std::snprintf(value, sizeof value, "pending;expires=%d", kNotifyExpires); break;
        case 2: std::snprintf(value, sizeof value, "active;expires=%d", kNotifyExpires); break;
        case 3: std::snprintf(value, sizeof value, "terminated;reason=noresource"); break;
        default: return CORE_BAD_PARAMETER;
    }
    int rc = build_in_dialog(dialog_id, "NOTIFY", request);
    if (rc == 0 && (rc = core_message_set_header(*request, "Subscription-State", value)) != 0) {
        core_message_free(*request);
        *request = nullptr;
    }
    return rc;
}

// Owns the request from the call on: refuse frees it on the early errors, and
// ecore_call_start_transaction frees it when it fails.
int ecore_call_send_request(int dialog_id, core_message_t* request) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    if (dialog_id <= 0 || empty(request->method)) return refuse(request, CORE_BAD_PARAMETER);
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_call_dialog(dialog_id, &call, &dialog)) return refuse(request, CORE_NOT_FOUND);
    if (!may_start(call, dialog, request->method)) return refuse(request, CORE_WRONG_STATE);
    // SIP gives INVITE its own client state machine, since it ends with an ACK; other methods use
    // the non-INVITE one.
    const int kind = ecore_message_is_method(request, "INVITE") ? ICT : NICT;
    core_transaction_t* tr = nullptr;
    const int rc = ecore_call_start_transaction(request, kind, true, call, dialog, &tr);
    if (rc != 0) return rc;
    // New transactions go to the front, so the list runs from newest to oldest.
    core_list_add(dialog->outgoing, tr, 0);
    ecore_wakeup();
    return 0;
}

// ---- Answers by transaction id ---------------------------------------------------------------

int ecore_call_build_answer(int transaction_id, int status, core_message_t** answer) {
    *answer = nullptr;
    // 100 is outside the accepted range, so the lowest provisional status that can be asked for is
    // 101.
    if (transaction_id < 0 || status < 101 || status > 699) return CORE_BAD_PARAMETER;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = nullptr;
    if (ecore_call_transaction_find(transaction_id, &call, &dialog, &tr) != 0 || dialog == nullptr ||
        tr->orig_request == nullptr) {
        log_error("No call here?");
        return CORE_NOT_FOUND;
    }
    const core_message_t* request = tr->orig_request;
    int rc = 0;
    // An INVITE answer goes through the call and dialog, while other requests get a plain
    // response. Only provisional and 2xx responses are then completed as dialog-establishing; a
    // 404, for example, stays as built.
    if (ecore_message_is_method(request, "INVITE")) {
        rc = ecore_answer_invite(call, dialog, status, answer, 0);
    } else {
        rc = ecore_build_response_default(answer, dialog->dialog, status, request);
        if (rc == 0 && status <= 299 && (rc = ecore_complete_answer_establishing_dialog(*answer, request)) != 0) {
            core_message_free(*answer);
            *answer = nullptr;
        }
    }
    if (rc != 0)
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "ERROR: Could not create response for %s\n",
                  request->method != nullptr ? request->method : "");
    return rc;
}

// Takes over the answer, which is freed on a refusal. A null answer is allowed for an INVITE with
// a status outside 2xx, and the response is then made from the status alone.
int ecore_call_send_answer(int transaction_id, int status, core_message_t* answer) {
    if (transaction_id < 0 || status < 101 || status > 699) return refuse(answer, CORE_BAD_PARAMETER);
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = nullptr;
    if (ecore_call_transaction_find(transaction_id, &call, &dialog, &tr) != 0 || dialog == nullptr ||
        tr->orig_request == nullptr) {
        log_error("No call here or no transaction for call");
        return refuse(answer, CORE_NOT_FOUND);
    }
    const bool invite = ecore_message_is_method(tr->orig_request, "INVITE");
    // A 2xx to an INVITE has to come with a message. It is refused before the state test and
    // before the dialog is touched.
    if (answer == nullptr && invite && is_success(status)) {
        log_error("Wrong parameter?");
        return CORE_BAD_PARAMETER;
    }
    // In these states a final answer has already gone out, and a SIP transaction takes only one.
    if (in_states(tr->state, {IST_COMPLETED, IST_CONFIRMED, IST_TERMINATED, NIST_COMPLETED, NIST_TERMINATED})) {
        log_error("transaction already answered");
        return refuse(answer, CORE_WRONG_STATE);
    }
    if (answer == nullptr) {
        if (!invite) return CORE_BAD_PARAMETER;
        core_message_t* none = nullptr;
        // Reached with an INVITE and a status such as 180 or 486. The last argument is 1 here,
        // whereas ecore_call_build_answer passes 0 to get a message back.
        return ecore_answer_invite(call, dialog, status, &none, 1);
    }
    // Both the status argument and the message's own code must be 2xx. A 200 passed with a 486
    // message is still queued but does not confirm the dialog. The dialog is updated before the
    // answer is queued.
    if (invite && is_success(status) && is_success(answer->status_code)) {
        ecore_dialog_set_200ok(dialog, answer);
        if (dialog->dialog != nullptr) core_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
    }
    ecore_queue_answer(tr, answer);
    ecore_update_ids();
    ecore_wakeup();
    return 0;
}

// ---- Shared by the call API -----------------------------------------------------------------

int ecore_update_top_via(core_message_t* message) {
    core_via_t* via = nullptr;
    if (message == nullptr || core_message_get_via(message, 0, &via) != 0 || via == nullptr) {
        log_error("missing via in SIP message");
        return CORE_SYNTAX_ERROR;
    }
    core_uri_param_t* branch = nullptr;
    if (core_uri_param_get_by_name(&via->params, "branch", &branch) != 0 || branch == nullptr) {
        log_error("missing branch parameter via in SIP message");
        return CORE_SYNTAX_ERROR;
    }
    // "z9hG4bK" is the fixed start that SIP requires of a branch. With at most ten digits behind
    // it the text takes 18 of the 40 bytes, terminator included.
    char text[40];
    std::snprintf(text, sizeof text, "z9hG4bK%u", ecore_via_branch_new_random());
    char* value = core_util_strdup(text);
    // The new value is allocated before the old one is freed, so without memory the message keeps
    // its former branch.
    if (value == nullptr) return CORE_NO_MEMORY;
    core_util_free(branch->value);
    branch->value = value;
    core_message_mark_changed(message);
    return 0;
}

int ecore_message_copy_first_contact(const core_message_t* source, core_message_t* destination) {
    if (source == nullptr || destination == nullptr) return CORE_BAD_PARAMETER;
    const auto* contact = core_list_get_as<core_contact_t>(&source->contact_list, 0);
    // Having nothing to copy is a success, and the destination keeps the Contact it had.
    if (contact == nullptr || contact->url == nullptr) return 0;
    core_contact_t* copy = nullptr;
    // Cloned before the destination is touched, so a failed clone leaves its Contact in place. The
    // first entry is then replaced, which avoids a second Contact beside it.
    const int rc = core_contact_clone(contact, &copy);
    if (rc != 0) return rc;
    if (auto* first = core_list_get_as<core_contact_t>(&destination->contact_list, 0)) {
        core_list_remove(&destination->contact_list, 0);
        core_contact_free(first);
    }
    if (core_list_add(&destination->contact_list, copy, 0) < 0) {
        core_contact_free(copy);
        return CORE_NO_MEMORY;
    }
    core_message_mark_changed(destination);
    return 0;
}

// An ACK cannot be challenged for credentials, so it has to carry those its INVITE was accepted
// with. They are appended in the INVITE's order.
void ecore_copy_proxy_credentials(const core_message_t* invite, core_message_t* ack) {
    for (const core_list_node_t* node = invite->proxy_authorization_list.first; node != nullptr; node = node->next) {
        core_authorization_t* copy = nullptr;
        if (core_authorization_clone(static_cast<const core_authorization_t*>(node->element), &copy) != 0 ||
            core_list_add(&ack->proxy_authorization_list, copy, -1) < 0) {
            // A failure is logged and ends the copying, but is not returned: the ACK keeps the
            // credentials copied so far and can still be sent.
            core_authorization_free(copy);
            log_error("Error in credential from INVITE");
            break;
        }
    }
    core_message_mark_changed(ack);
}

// Consumes the request: on success it travels in the event queued on the transaction, and on
// failure it is freed here. Callers must therefore not free it after an error. With owned false
// the transaction gets no owner record.
int ecore_call_start_transaction(core_message_t* request, int kind, bool owned, ecore_call_t* call,
                                 ecore_dialog_t* dialog, core_transaction_t** transaction) {
    *transaction = nullptr;
    core_transaction_t* created = nullptr;
    int rc = ecore_transaction_init(&created, kind, ecore_context_get()->engine, request);
    if (rc != 0) return refuse(request, rc);
    ecore_tr_owner_t* owner = owned ? ecore_tr_owner_new(call, dialog, nullptr, nullptr) : nullptr;
    core_event_t* event = core_new_outgoing_sipmessage(request);
    if (event == nullptr || (owned && owner == nullptr)) {
        // The event points to the request, which refuse frees further down. Detaching it first
        // prevents the event's release from freeing the same message.
        if (event != nullptr) event->sip = nullptr;
        core_event_free(event);
        core_util_free(owner);
        core_transaction_free(created);
        return refuse(request, CORE_NO_MEMORY);
    }
    // The owner is attached before the event is queued, so whoever handles the event already finds
    // the call and dialog.
    core_transaction_set_owner(created, owner);
    core_transaction_add_event(created, event);
    *transaction = created;
    return 0;
}
