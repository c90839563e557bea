// Least forms of the stack programming interface's operations that the request handlers, the
// dispatch and the release passes use: the default response builder, completing a dialog-forming
// answer, building and sending a call's answer, ending a call leg (recorded only) and the last
// outgoing SUBSCRIBE of a subscription. The stack programming interface replaces them in place,
// with the same names and signatures.
#include "stack/ecore_handlers_least.h"

#include <cstdio>
#include <cstring>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/core_dialog.h"
#include "stack/core_transaction.h"
#include "stack/eCore.h"
#include "stack/ecore_api.h"
#include "stack/ecore_handlers.h"
#include "stack/ecore_objects.h"
#include "ua/sipua_log.h"
#include "ua/sipua_util.h"

namespace {

// Holds the requests in the order of the calls. Nothing is merged, so asking twice for the same
// leg leaves two records until the next clear.
std::vector<ecore_terminated_leg_t> g_terminate_requests;

// The method matters for two codes: 481 gets the subscription text only as an answer to NOTIFY,
// and 202 gets its own text only for SUBSCRIBE. Other pairs use the general phrase of the status.
// The returned text is not owned by the caller, who copies it.
const char* reason_of(int status, const core_message_t* request) {
    const char* method = request->method != nullptr ? request->method : "";
    if (status == 101) return "Dialog Establishement";
    if (status == 481 && core_util_strcasecmp(method, "NOTIFY") == 0) return "Subscription Does Not Exist";
    if (status == 202 && core_util_strcasecmp(method, "SUBSCRIBE") == 0) return "Accepted subscription";
    const char* phrase = core_message_default_reason(status);
    return phrase != nullptr ? phrase : "Unknown code";
}

bool has_tag(const core_to_t* to) {
    core_uri_param_t* tag = nullptr;
    return core_uri_param_get_by_name(&to->params, "tag", &tag) == 0;
}

// An answer inside a dialog has to repeat the dialog's local tag, or the peer could not match it
// to the dialog. Without a dialog a random decimal number is used; a 32-bit value has at most 10
// digits, so it fits the 16 bytes.
int add_to_tag(core_to_t* to, const core_dialog_t* dialog) {
    char random[16];
    const char* value = dialog != nullptr ? dialog->local_tag : nullptr;
    if (value == nullptr) {
        std::snprintf(random, sizeof random, "%u", static_cast<unsigned>(core_util_random_number()));
        value = random;
    }
    char* name = core_util_strdup("tag");
    char* copy = core_util_strdup(value);
    if (name == nullptr || copy == nullptr) {
        core_util_free(name);
        core_util_free(copy);
        return -4;
    }
    return core_uri_param_add(&to->params, name, copy);
}

// Stops at the first failure and leaves the answer partly filled; the caller then frees it whole.
int copy_headers(core_message_t* answer, int status, const core_dialog_t* dialog, const core_message_t* request) {
    int rc = 0;
    if (request->to != nullptr && (rc = core_to_clone(request->to, &answer->to)) != 0) return rc;
    // A 100 answer gets no tag since it creates no dialog, and a To that already has a tag keeps
    // it. So a first INVITE answered with 180 gains a tag, while a request within a dialog is
    // echoed unchanged.
    if (answer->to != nullptr && status != 100 && !has_tag(answer->to) && (rc = add_to_tag(answer->to, dialog)) != 0)
        return rc;
    if (request->from != nullptr && (rc = core_from_clone(request->from, &answer->from)) != 0) return rc;
    if ((rc = core_list_clone_as(&request->via_list, &answer->via_list, core_via_clone, core_via_free)) != 0) return rc;
    if (request->call_id != nullptr && (rc = core_call_id_clone(request->call_id, &answer->call_id)) != 0) return rc;
    if (request->cseq != nullptr && (rc = core_cseq_clone(request->cseq, &answer->cseq)) != 0) return rc;
    if (request->method != nullptr && core_util_strcasecmp(request->method, "SUBSCRIBE") == 0) {
        core_header_t* event = nullptr;
        // The lookup gives a negative result when the header is absent. A SUBSCRIBE without an
        // Event value is answered with "presence".
        const bool given = core_message_get_header_by_name(request, "Event", 0, &event) >= 0 && event->value != nullptr;
        if ((rc = core_message_set_header(answer, "Event", given ? event->value : "presence")) != 0) return rc;
    }
    const char* user_agent = ecore_context_get()->user_agent;
    if (user_agent != nullptr && (rc = core_message_set_header(answer, "User-Agent", user_agent)) != 0) return rc;
    return 0;
}

// The call and dialog that hold the transaction of that id as their INVITE or in a list.
core_transaction_t* call_transaction(int transaction_id, ecore_call_t** call, ecore_dialog_t** dialog) {
    // Looks through one transaction list; null when the id is not in it.
    auto in_list = [transaction_id](core_list_t* list) -> core_transaction_t* {
        for (core_list_node_t* node = list->first; node != nullptr; node = node->next) {
            auto* tr = static_cast<core_transaction_t*>(node->element);
            if (tr->transactionid == transaction_id) return tr;
        }
        return nullptr;
    };
    for (*call = ecore_context_get()->calls; *call != nullptr; *call = (*call)->next) {
        for (*dialog = (*call)->dialogs; *dialog != nullptr; *dialog = (*dialog)->next)
            if (core_transaction_t* tr = in_list((*dialog)->incoming)) return tr;
        *dialog = (*call)->dialogs;
        // The dialogs' lists are searched first, so a transaction found there comes with its own
        // dialog. A match on the call's first INVITE comes with the first dialog of the call,
        // which is null when none exists yet.
        if ((*call)->incoming_invite != nullptr && (*call)->incoming_invite->transactionid == transaction_id)
            return (*call)->incoming_invite;
    }
    *dialog = nullptr;
    return nullptr;
}

// SIP methods are case-sensitive, hence the exact comparison.
bool is_invite(const core_message_t* request) {
    return request != nullptr && request->method != nullptr && std::strcmp(request->method, "INVITE") == 0;
}

void queue_on(core_transaction_t* transaction, core_message_t* answer) {
    ecore_queue_answer(transaction, answer);
    ecore_wakeup();
}

}  // namespace

// On failure *response stays null and nothing is left to free: -2 without a request, -4 when
// memory is short, else the code of the header copy that failed.
int ecore_build_response_default(core_message_t** response, core_dialog_t* dialog, int status,
                                 const core_message_t* request) {
    *response = nullptr;
    if (request == nullptr) return -2;
    core_message_t* answer = nullptr;
    if (core_message_init(&answer) != 0) return -4;
    char* version = core_util_strdup("SIP/2.0");
    char* reason = core_util_strdup(reason_of(status, request));
    core_message_set_version(answer, version);
    core_message_set_status_code(answer, status);
    core_message_set_reason_phrase(answer, reason);
    // Both texts are handed to the answer before this test, so a single core_message_free covers
    // the case where only one of them could be allocated.
    int rc = version == nullptr || reason == nullptr ? -4 : copy_headers(answer, status, dialog, request);
    if (rc != 0) {
        core_message_free(answer);
        return rc;
    }
    *response = answer;
    return 0;
}

int ecore_complete_answer_establishing_dialog(core_message_t* answer, const core_message_t* request) {
    auto* via = core_list_get_as<core_via_t>(&answer->via_list, 0);
    if (via == nullptr || via->protocol == nullptr) return -5;
    // The proxies that asked to stay on the path must be echoed to the caller, who builds the
    // route of later requests from them.
    int rc = core_list_clone_as(&request->record_route_list, &answer->record_route_list, core_from_clone,
                                core_from_free);
    if (rc != 0) return rc;
    char address[128] = "";
    char port[16] = "";
    ecore_transport_t* transport = ecore_context_get()->current_transport;
    if (transport == nullptr || transport->get_masquerade_contact == nullptr ||
        transport->get_masquerade_contact(address, sizeof address, port, sizeof port) != 0 || address[0] == '\0') {
        // The transport may have written a port before it failed, and that port would not belong
        // to the local address used now.
        port[0] = '\0';
        if (sipua_util_get_local_ip_by_family(2, address, sizeof address) != 0 || address[0] == '\0') {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] no default interface defined\n",
                       ecore_context_line_index());
            return -10;
        }
    }
    const core_uri_t* target = request->req_uri;
    const char* user = target != nullptr && target->username != nullptr ? target->username : "";
    char contact[320];
    // User 100 with HOST and port 5060 gives sip:100@HOST:5060 in angle brackets. Without a user
    // the @ is left out, without a port the colon.
    std::snprintf(contact, sizeof contact, "<sip:%s%s%s%s%s>", user, user[0] != '\0' ? "@" : "", address,
                  port[0] != '\0' ? ":" : "", port);
    return core_message_set_contact(answer, contact);
}

int ecore_call_build_answer(int transaction_id, int status, core_message_t** answer) {
    *answer = nullptr;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = call_transaction(transaction_id, &call, &dialog);
    if (tr == nullptr) return -6;
    // 100 is refused here as well, so the lowest status this function builds is 101.
    if (status < 101 || status > 699) return -2;
    int rc = ecore_build_response_default(answer, dialog != nullptr ? dialog->dialog : nullptr, status,
                                          tr->orig_request);
    // Answers from 101 to 299 to an INVITE can form a dialog, so they also need the Record-Route
    // copy and a Contact; a 486 does without them.
    if (rc == 0 && status < 300 && is_invite(tr->orig_request))
        rc = ecore_complete_answer_establishing_dialog(*answer, tr->orig_request);
    if (rc != 0) {
        core_message_free(*answer);
        *answer = nullptr;
    }
    return rc;
}

// Takes over the answer on each path: it is queued on success and freed on an error. A null answer
// asks for the default one of that status.
int ecore_call_send_answer(int transaction_id, int status, core_message_t* answer) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = call_transaction(transaction_id, &call, &dialog);
    if (tr == nullptr) {
        core_message_free(answer);
        return -6;
    }
    // A transaction takes one final answer. After a 180 another answer may follow, after a 200 or
    // 486 the result is -3.
    if (tr->last_response != nullptr && tr->last_response->status_code >= 200) {
        core_message_free(answer);
        return -3;
    }
    if (answer == nullptr) {
        const int rc = ecore_call_build_answer(transaction_id, status, &answer);
        if (rc != 0) return rc;
    }
    if (core_message_get_content_length(answer) == nullptr) core_message_set_content_length(answer, "0");
    // The dialog gets the 200 before it is queued, while the answer still belongs to this
    // function. The dialog counts as confirmed from here on, without waiting for the ACK.
    if (status >= 200 && status <= 299 && is_invite(tr->orig_request) && dialog != nullptr) {
        ecore_dialog_set_200ok(dialog, answer);
        core_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
    }
    queue_on(tr, answer);
    return 0;
}

// An unknown call gives -6, but an unknown dialog id is still recorded, as an unconfirmed leg.
int ecore_call_terminate(int call_id, int dialog_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) return -6;
    ecore_dialog_t* dialog = call->dialogs;
    while (dialog != nullptr && dialog->id != dialog_id) dialog = dialog->next;
    const core_transaction_t* invite = ecore_find_last_invite(call, dialog);
    const int status = invite != nullptr && invite->last_response != nullptr ? invite->last_response->status_code : 0;
    const bool unconfirmed = dialog == nullptr || dialog->dialog == nullptr || dialog->dialog->state != DIALOG_CONFIRMED;
    // A leg whose last INVITE got 180 and that is not confirmed is marked for CANCEL. A confirmed
    // leg is not, and neither is one without any response, whose status counts as 0.
    const bool cancel = unconfirmed && ((status >= 100 && status <= 199) || (status >= 400 && status <= 499));
    g_terminate_requests.push_back({call_id, dialog_id, cancel});
    return 0;
}

// A SUBSCRIBE sent within the dialog is newer than the one that created the subscription, so the
// latter is used only when the dialog has none.
core_transaction_t* ecore_find_last_out_subscribe(ecore_subscribe_t* subscription, ecore_dialog_t* dialog) {
    core_transaction_t* last = ecore_find_last_out_transaction(nullptr, dialog, "SUBSCRIBE");
    if (last != nullptr) return last;
    return subscription != nullptr ? subscription->outgoing_subscribe : nullptr;
}

const std::vector<ecore_terminated_leg_t>& ecore_call_terminate_requests() { return g_terminate_requests; }

void ecore_call_terminate_clear() { g_terminate_requests.clear(); }
