// Stand-ins of the incoming request handlers until they exist: each parks the server
// transaction in the context's transactions list (the ACK handler frees its event) and no
// NOTIFY matches a subscription. The request handlers replace this file.
#include "stack/core_event.h"
#include "stack/ecore_incoming.h"

void ecore_process_new_invite(core_transaction_t* tr, core_event_t* /*event*/) { ecore_park_transaction(tr); }

void ecore_process_reinvite(ecore_call_t* /*call*/, ecore_dialog_t* /*dialog*/, core_transaction_t* tr,
                            core_event_t* /*event*/) {
    ecore_park_transaction(tr);
}

void ecore_process_bye(ecore_call_t* /*call*/, ecore_dialog_t* /*dialog*/, core_transaction_t* tr,
                       core_event_t* /*event*/) {
    ecore_park_transaction(tr);
}

void ecore_process_ack(ecore_call_t* /*call*/, ecore_dialog_t* /*dialog*/, core_event_t* event) {
    core_event_free(event);
}

void ecore_process_message_within_dialog(ecore_call_t* /*call*/, ecore_dialog_t* /*dialog*/, core_transaction_t* tr,
                                         core_event_t* /*event*/) {
    ecore_park_transaction(tr);
}

void ecore_process_cancel(core_transaction_t* tr, core_event_t* /*event*/) { ecore_park_transaction(tr); }

void ecore_process_new_subscribe(core_transaction_t* tr, core_event_t* /*event*/) { ecore_park_transaction(tr); }

void ecore_process_subscribe_within_dialog(ecore_notify_t* /*notification*/, ecore_dialog_t* /*dialog*/,
                                           core_transaction_t* tr, core_event_t* /*event*/) {
    ecore_park_transaction(tr);
}

void ecore_process_notify_within_dialog(ecore_subscribe_t* /*subscription*/, ecore_dialog_t* /*dialog*/,
                                        core_transaction_t* tr, core_event_t* /*event*/) {
    ecore_park_transaction(tr);
}

int ecore_match_notify_for_subscribe(ecore_subscribe_t* /*subscription*/, const core_message_t* /*notify*/) {
    return -1;
}
