#include "call_driver.h"

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/util.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_register.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"

namespace uac_sipp {

namespace {

constexpr const char* kPhone = "<sip:phone@127.0.0.1>";

// Hands the request to a new client transaction of the kind, owned as given; the transaction, or
// NULL (the request freed) when it cannot be made.
core_transaction_t* send_on_transaction(core_message_t* request, int kind, ecore_call_t* call,
                                        ecore_dialog_t* dialog) {
    core_transaction_t* transaction = nullptr;
    if (ecore_transaction_init(&transaction, kind, ecore_context_get()->engine, request) != 0) {
        core_message_free(request);
        return nullptr;
    }
    if (call != nullptr) core_transaction_set_owner(transaction, ecore_tr_owner_new(call, dialog, nullptr, nullptr));
    if (dialog != nullptr) core_list_add(dialog->outgoing, transaction, 0);
    core_event_t* event = core_new_outgoing_sipmessage(request);
    event->transactionid = transaction->transactionid;
    core_transaction_add_event(transaction, event);
    ecore_wakeup();
    return transaction;
}

}  // namespace

int send_invite(const std::string& target) {
    core_message_t* invite = nullptr;
    int rc = ecore_generate_request_out_of_dialog(&invite, "INVITE", target.c_str(), "UDP", kPhone, nullptr);
    if (rc == 0 && (rc = ecore_dialog_add_contact(invite, nullptr)) != 0) core_message_free(invite);
    if (rc != 0) return rc;
    ecore_call_t* call = nullptr;
    if ((rc = ecore_call_init(&call)) != 0) {
        core_message_free(invite);
        return rc;
    }
    ecore_context_t* context = ecore_context_get();
    call->next = context->calls;
    if (context->calls != nullptr) context->calls->previous = call;
    context->calls = call;
    ecore_update_ids();
    call->outgoing_invite = send_on_transaction(invite, ICT, call, nullptr);
    return call->outgoing_invite != nullptr ? call->id : -4;
}

int send_ack(int dialog_id) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    int rc = ecore_call_dialog_find(dialog_id, &call, &dialog);
    core_message_t* ack = nullptr;
    if (rc != 0 || (rc = ecore_generate_request_within_dialog(&ack, "ACK", dialog->dialog, "UDP")) != 0) return rc;
    // The ACK repeats its INVITE's number, which a fork's dialog may have left behind.
    const core_transaction_t* invite = ecore_find_last_invite(call, dialog);
    if (invite != nullptr && invite->orig_request != nullptr && invite->orig_request->cseq != nullptr) {
        core_util_free(ack->cseq->number);
        ack->cseq->number = core_util_strdup(invite->orig_request->cseq->number);
        core_message_mark_changed(ack);
    }
    rc = ecore_cb_send_message(nullptr, ack, nullptr, 0, -1);
    core_message_free(dialog->kept_ack);
    dialog->kept_ack = ack;
    return rc < 0 ? rc : 0;
}

int send_in_dialog(int dialog_id, const char* method) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    int rc = ecore_call_dialog_find(dialog_id, &call, &dialog);
    core_message_t* request = nullptr;
    if (rc != 0 || (rc = ecore_generate_request_within_dialog(&request, method, dialog->dialog, "UDP")) != 0)
        return rc;
    return send_on_transaction(request, NICT, call, dialog) != nullptr ? 0 : -4;
}

DialogView view_dialog(int dialog_id) {
    DialogView view;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_call_dialog_find(dialog_id, &call, &dialog) != 0 || dialog->dialog == nullptr) return view;
    view.found = true;
    view.state = dialog->state;
    view.local_cseq = dialog->dialog->local_cseq;
    view.remote_tag = dialog->dialog->remote_tag != nullptr ? dialog->dialog->remote_tag : "";
    return view;
}

int send_register(const std::string& registrar, int expires) {
    core_message_t* request = nullptr;
    const int id = ecore_register_build_initial_register(kPhone, registrar.c_str(), nullptr, expires, 0, &request);
    if (id <= 0) return id;
    const int rc = ecore_register_send_register(id, request);
    return rc == 0 ? id : rc;
}

int registration_period(int registration_id) {
    const ecore_reg_t* registration = ecore_reg_lookup(registration_id);
    return registration != nullptr ? registration->period : -1;
}

}  // namespace uac_sipp
