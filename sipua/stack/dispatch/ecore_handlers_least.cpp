// The stack operations that the request handlers, the dispatch and the release passes use:
// building and sending a call's answer, ending a call leg (recorded only) and the last outgoing
// SUBSCRIBE of a subscription.
#include "stack/dispatch/ecore_handlers_least.h"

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
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"

namespace {

std::vector<ecore_terminated_leg_t> g_terminate_requests;

// The call and dialog that hold the transaction of that id as their INVITE or in a list.
core_transaction_t* call_transaction(int transaction_id, ecore_call_t** call, ecore_dialog_t** dialog) {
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
        if ((*call)->incoming_invite != nullptr && (*call)->incoming_invite->transactionid == transaction_id)
            return (*call)->incoming_invite;
    }
    *dialog = nullptr;
    return nullptr;
}

bool is_invite(const core_message_t* request) {
    return request != nullptr && request->method != nullptr && std::strcmp(request->method, "INVITE") == 0;
}

void queue_on(core_transaction_t* transaction, core_message_t* answer) {
    ecore_queue_answer(transaction, answer);
    ecore_wakeup();
}

}  // namespace

int ecore_call_build_answer(int transaction_id, int status, core_message_t** answer) {
    *answer = nullptr;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = call_transaction(transaction_id, &call, &dialog);
    if (tr == nullptr) return CORE_NOT_FOUND;
    if (status < 101 || status > 699) return CORE_BAD_PARAMETER;
    int rc = ecore_build_response_default(answer, dialog != nullptr ? dialog->dialog : nullptr, status,
                                          tr->orig_request);
    if (rc == 0 && status < 300 && is_invite(tr->orig_request))
        rc = ecore_complete_answer_establishing_dialog(*answer, tr->orig_request);
    if (rc != 0) {
        core_message_free(*answer);
        *answer = nullptr;
    }
    return rc;
}

int ecore_call_send_answer(int transaction_id, int status, core_message_t* answer) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = call_transaction(transaction_id, &call, &dialog);
    if (tr == nullptr) {
        core_message_free(answer);
        return CORE_NOT_FOUND;
    }
    if (tr->last_response != nullptr && tr->last_response->status_code >= 200) {
        core_message_free(answer);
        return CORE_WRONG_STATE;
    }
    if (answer == nullptr) {
        const int rc = ecore_call_build_answer(transaction_id, status, &answer);
        if (rc != 0) return rc;
    }
    if (core_message_get_content_length(answer) == nullptr) core_message_set_content_length(answer, "0");
    if (status >= 200 && status <= 299 && is_invite(tr->orig_request) && dialog != nullptr) {
        ecore_dialog_set_200ok(dialog, answer);
        core_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
    }
    queue_on(tr, answer);
    return 0;
}

int ecore_call_terminate(int call_id, int dialog_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) return CORE_NOT_FOUND;
    ecore_dialog_t* dialog = call->dialogs;
    while (dialog != nullptr && dialog->id != dialog_id) dialog = dialog->next;
    const core_transaction_t* invite = ecore_find_last_invite(call, dialog);
    const int status = invite != nullptr && invite->last_response != nullptr ? invite->last_response->status_code : 0;
    const bool unconfirmed = dialog == nullptr || dialog->dialog == nullptr || dialog->dialog->state != DIALOG_CONFIRMED;
    const bool cancel = unconfirmed && ((status >= 100 && status <= 199) || (status >= 400 && status <= 499));
    g_terminate_requests.push_back({call_id, dialog_id, cancel});
    return 0;
}

core_transaction_t* ecore_find_last_out_subscribe(ecore_subscribe_t* subscription, ecore_dialog_t* dialog) {
    core_transaction_t* last = ecore_find_last_out_transaction(nullptr, dialog, "SUBSCRIBE");
    if (last != nullptr) return last;
    return subscription != nullptr ? subscription->outgoing_subscribe : nullptr;
}

const std::vector<ecore_terminated_leg_t>& ecore_call_terminate_requests() { return g_terminate_requests; }

void ecore_call_terminate_clear() { g_terminate_requests.clear(); }
