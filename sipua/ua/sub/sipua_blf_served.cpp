// The served busy-lamp field: answers to the watchers' SUBSCRIBE and their dialog-info NOTIFY.
#include "ua/sub/sipua_blf_served.h"

#include <string>

#include "msg/message_copy.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_dialog_info.h"
#include "stack/api/ecore_insubscription.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_notify_api.h"

namespace {

constexpr int kActive = 2;
constexpr int kTerminated = 3;
constexpr int kDialogClosed = 11;  // state word of a dialog whose BYE was answered

struct call_message_row_t {
    MSGID id;
    int state;
};
// Call messages that lead to a NOTIFY, with the state to report. An id without a row leaves the
// watchers undisturbed.
constexpr call_message_row_t kCallMessages[] = {
    {PHONE_MSG_CALL_RINGBACK, SIPUA_BLF_IN_EARLY},       {PHONE_MSG_CALL_INCOME, SIPUA_BLF_IN_EARLY},
    {PHONE_MSG_CALL_ESTABLISHED, SIPUA_BLF_IN_CONFIRMED}, {PHONE_MSG_CALL_FAIL, SIPUA_BLF_IN_TERMINATED},
    {PHONE_MSG_CALL_FINISHED, SIPUA_BLF_IN_TERMINATED},
};

const char* state_text(int state) {
    switch (state) {
        case SIPUA_BLF_IN_TERMINATED: return "terminated";
        case SIPUA_BLF_IN_EARLY: return "early";
        case SIPUA_BLF_IN_CONFIRMED: return "confirmed";
        default: return "unavailable";
    }
}

// The state text of a dialog of a call other than the one that changed, from its call state.
const char* call_state_text(int call_id) {
    // Depends on the order of the call status values: apart from the new and finished calls
    // handled first, everything above SIPUA_CALL_ALERTED is reported as confirmed.
    const int status = sipua_call_get_status(call_id);
    if (status == SIPUA_CALL_NEW || status == SIPUA_CALL_FINISHED) return "terminated";
    return status > SIPUA_CALL_ALERTED ? "confirmed" : "early";
}

// Answers -1 both for an unknown call and for a call without dialogs. add_call_dialogs takes that
// value as a request for the dialogs of all calls.
int first_dialog_id(int call_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || call->dialogs == nullptr) return -1;
    return call->dialogs->id;
}

// "partial" once two calls have a first dialog that is not closed.
const char* document_state() {
    int open = 0;
    for (const ecore_call_t* call = ecore_context_get()->calls; call != nullptr; call = call->next)
        if (call->dialogs != nullptr && call->dialogs->state != kDialogClosed) ++open;
    return open < 2 ? "full" : "partial";
}

// Without a line context the multi-dialog form is used.
bool multi_dialog() {
    const LineContext* line = sipua_reg_line_context_get();
    return line == nullptr || line->multi_dialog_blf != 0;
}

bool watches_dialogs(const ecore_notify_t* notification) {
    if (notification->state == kTerminated || notification->incoming_subscribe == nullptr) return false;
    const char* event = sipua_notify_get_event(notification->incoming_subscribe->orig_request);
    return event != nullptr && core_util_strcasecmp(event, "dialog") == 0;
}

// Looks at the transaction of the watcher's SUBSCRIBE; until that is completed or terminated,
// sipua_blf_in_terminate_all passes the subscription over.
bool answered(const core_transaction_t* subscribe) {
    return subscribe != nullptr && (subscribe->state == NIST_COMPLETED || subscribe->state == NIST_TERMINATED);
}

void add_call_dialogs(ecore_dialog_info_t* document, int call_dialog_id, int state, const std::string& entity) {
    // With multi-dialog off only the changed dialog is listed, and none if it can no longer be
    // found. An id of -1 takes the full listing below even then.
    if (call_dialog_id != -1 && !multi_dialog()) {
        ecore_call_t* call = nullptr;
        ecore_dialog_t* dialog = nullptr;
        if (ecore_call_dialog_find(call_dialog_id, &call, &dialog) == 0)
            ecore_dialog_info_add(document, call, dialog, state_text(state), entity);
        return;
    }
    for (ecore_call_t* call = ecore_context_get()->calls; call != nullptr; call = call->next)
        for (ecore_dialog_t* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
            // The changed dialog gets the state handed in, the others a text from their own call's
            // status. If dialog 7 is established while another call still rings, 7 reads
            // "confirmed" and the other "early".
            const char* text = dialog->id == call_dialog_id ? state_text(state) : call_state_text(call->id);
            ecore_dialog_info_add(document, call, dialog, text, entity);
        }
}

}  // namespace

int sipua_blf_in_on_new(ecore_event_t* event) { return ecore_insubscription_answer_new(event); }

void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id) {
    for (const call_message_row_t& row : kCallMessages)
        if (row.id == id) {
            // Tested first because sipua_blf_in_notify walks the lists of the context without
            // checking it.
            if (ecore_context_bound() == nullptr) return;
            sipua_blf_in_notify(-1, static_cast<int>(call_id), row.state, kActive, 1);
            return;
        }
}

// A positive id addresses one subscription dialog and -1 all watchers; 0 and other negative ids
// send nothing. The result is 0 in each case, so a failed send shows only in
// sipua_blf_in_send_notify, and the loop goes on to the next watcher.
int sipua_blf_in_notify(int notify_dialog_id, int call_id, int state, int subscription_state, int reason) {
    const int call_dialog_id = first_dialog_id(call_id);
    if (notify_dialog_id > 0) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "INBLF send notify, call_did=%d notify_did=%d\n", call_dialog_id,
                  notify_dialog_id);
        sipua_blf_in_send_notify(notify_dialog_id, call_dialog_id, state, subscription_state, reason);
        return 0;
    }
    if (notify_dialog_id != -1) return 0;
    for (const ecore_notify_t* n = ecore_context_get()->notifications; n != nullptr; n = n->next) {
        if (!watches_dialogs(n)) continue;
        for (const ecore_dialog_t* dialog = n->dialogs; dialog != nullptr; dialog = dialog->next) {
            SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "INBLF send notify, call_did=%d notify_did=%d\n",
                      call_dialog_id, dialog->id);
            sipua_blf_in_send_notify(dialog->id, call_dialog_id, state, subscription_state, reason);
        }
    }
    return 0;
}

int sipua_blf_in_send_notify(int notify_dialog_id, int call_dialog_id, int state, int subscription_state,
                             int reason) {
    if (notify_dialog_id <= 0) return CORE_BAD_PARAMETER;
    core_message_t* notify = nullptr;
    // Built first, because the entity is taken from this message. Until it is handed to the send
    // call at the end, each error path has to free it.
    int rc = ecore_insubscription_build_notify(notify_dialog_id, subscription_state, reason, &notify);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "INSUB build notify:%d\n", rc);
        return rc;
    }
    std::string entity;
    rc = ecore_dialog_info_entity(notify, &entity);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "INSUB uri to str:%d\n", rc);
        core_message_free(notify);
        return rc;
    }
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* subscription = nullptr;
    ecore_notify_dialog_find(notify_dialog_id, &notification, &subscription);
    // The document version follows the subscription dialog's own sequence number: a local_cseq of
    // 5 gives version 4. It is 0 when no stack dialog is found.
    const int version = subscription != nullptr && subscription->dialog != nullptr
                            ? static_cast<int>(subscription->dialog->local_cseq) - 1
                            : 0;
    ecore_dialog_info_t document;
    ecore_dialog_info_open(&document, version, document_state(), entity);
    add_call_dialogs(&document, call_dialog_id, state, entity);
    rc = ecore_dialog_info_attach(&document, reason != 0, notify);
    if (rc != 0) {
        core_message_free(notify);
        return rc;
    }
    // From here the message is left to the stack; it is not freed again, whatever the result.
    return ecore_insubscription_send_request(notify_dialog_id, notify);
}

void sipua_blf_in_terminate_all() {
    ecore_notify_t* next = nullptr;
    for (ecore_notify_t* n = ecore_context_get()->notifications; n != nullptr; n = next) {
        // Fetched before the body runs, because the removal below takes the current entry out of
        // the list being walked.
        next = n->next;
        if (n->dialogs == nullptr || n->dialogs->id <= 0 || !answered(n->incoming_subscribe)) continue;
        const int dialog_id = n->dialogs->id;
        // The closing NOTIFY goes out before the removal, since it is built from the subscription
        // dialog that the removal takes away.
        sipua_blf_in_notify(dialog_id, 0, SIPUA_BLF_IN_UNAVAILABLE, kTerminated, 0);
        ecore_insubscription_remove(dialog_id);
    }
}
