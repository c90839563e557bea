/*
 * Finds the user name in the From URL of the last request kept by the context's registration; a
 * missing link gives NULL, and the text returned is no copy.
 */
#include "stack/ecore_account.h"

#include "stack/core_transaction.h"
#include "stack/eCore.h"
#include "stack/ecore_objects.h"

const char* ecore_account_user_name() {
    const ecore_reg_t* registration = ecore_context_get()->registrations;
    if (registration == nullptr || registration->last_transaction == nullptr) return nullptr;
    const core_message_t* request = registration->last_transaction->orig_request;
    if (request == nullptr || request->from == nullptr || request->from->url == nullptr) return nullptr;
    return request->from->url->username;
}
