// Subscriptions made to this side: transaction lookup and the answers to their SUBSCRIBE.
#include "stack/api/ecore_insubscription.h"

#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/context/ecore_context.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"

namespace {

constexpr int kLevelError = 3;
constexpr int kLowestStatus = 101;
constexpr int kHighestStatus = 699;
constexpr const char* kDefaultExpires = "600";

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
    SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "No incoming subscription here?\n");
    return CORE_NOT_FOUND;
}

bool valid_status(int status) {
    if (status >= kLowestStatus && status <= kHighestStatus) return true;
    SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "wrong status code (101<status<699)\n");
    return false;
}

bool is_subscribe(const core_message_t* request) {
    return request != nullptr && request->method != nullptr && core_util_strcasecmp(request->method, "SUBSCRIBE") == 0;
}

int refuse(core_message_t* answer, int code) {
    core_message_free(answer);
    return code;
}

}  // namespace

int ecore_insubscription_transaction_find(int transaction_id, ecore_notify_t** notification, ecore_dialog_t** dialog,
                                          core_transaction_t** transaction) {
    *notification = nullptr;
    *dialog = nullptr;
    *transaction = nullptr;
    for (ecore_notify_t* n = ecore_context_get()->notifications; n != nullptr; n = n->next) {
        if (has_id(n->incoming_subscribe, transaction_id) || has_id(n->outgoing_notify, transaction_id)) {
            *notification = n;
            *dialog = n->dialogs;
            *transaction = has_id(n->incoming_subscribe, transaction_id) ? n->incoming_subscribe : n->outgoing_notify;
            return 0;
        }
        for (ecore_dialog_t* d = n->dialogs; d != nullptr; d = d->next) {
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

int ecore_insubscription_build_answer(int transaction_id, int status, core_message_t** answer) {
    *answer = nullptr;
    if (transaction_id <= 0) return CORE_BAD_PARAMETER;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* transaction = nullptr;
    if (ecore_insubscription_transaction_find(transaction_id, &notification, &dialog, &transaction) != 0 ||
        dialog == nullptr)
        return not_here();
    if (!valid_status(status)) return CORE_BAD_PARAMETER;
    const core_message_t* request = transaction->orig_request;
    core_message_t* made = nullptr;
    int rc = ecore_build_response_default(&made, dialog->dialog, status, request);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "ERROR: Could not create response for %s\n",
                  request != nullptr && request->method != nullptr ? request->method : "");
        return rc;
    }
    if (status >= 200 && status < 300) {
        core_header_t* expires = nullptr;
        const bool given = core_message_get_header_by_name(request, "expires", 0, &expires) >= 0 &&
                           expires->value != nullptr;
        rc = core_message_set_header(made, "Expires", given ? expires->value : kDefaultExpires);
        if (rc != 0) return refuse(made, rc);
    }
    if (status < 300 && (rc = ecore_complete_answer_establishing_dialog(made, request)) != 0) return refuse(made, rc);
    *answer = made;
    return 0;
}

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
    const core_message_t* request = transaction->orig_request;
    if (answer == nullptr && is_subscribe(request) && status >= 200 && status < 300) {
        SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "Wrong parameter?\n");
        return CORE_BAD_PARAMETER;
    }
    if (transaction->state == NIST_COMPLETED || transaction->state == NIST_TERMINATED) {
        SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "transaction already answered\n");
        return refuse(answer, CORE_WRONG_STATE);
    }
    if (answer == nullptr) {
        if (!is_subscribe(request)) {
            SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "a response must be given!\n");
            return CORE_BAD_PARAMETER;
        }
        if (!valid_status(status)) return CORE_BAD_PARAMETER;
        const int rc = ecore_build_response_default(&answer, dialog->dialog, status, request);
        if (rc != 0) {
            SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "cannot send response!\n");
            return rc;
        }
    }
    if (is_subscribe(request)) {
        const int code = answer->status_code;
        if (!valid_status(code)) return refuse(answer, CORE_BAD_PARAMETER);
        if (code >= 200 && code < 300) {
            ecore_dialog_set_200ok(dialog, answer);
            if (dialog->dialog != nullptr) dialog->dialog->state = DIALOG_CONFIRMED;
        }
    }
    ecore_queue_answer(transaction, answer);
    ecore_update_ids();
    ecore_wakeup();
    return 0;
}
