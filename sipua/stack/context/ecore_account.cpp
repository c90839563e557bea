// The account's own identity as the stack knows it.
#include "stack/context/ecore_account.h"

#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"

// Follows the context's first registration through its last transaction and original request to
// the From URL, checking each pointer on the way; the result points into that request and is not a
// copy.
const char* ecore_account_user_name() {
    const ecore_reg_t* registration = ecore_context_get()->registrations;
    if (registration == nullptr || registration->last_transaction == nullptr) return nullptr;
    const core_message_t* request = registration->last_transaction->orig_request;
    if (request == nullptr || request->from == nullptr || request->from->url == nullptr) return nullptr;
    return request->from->url->username;
}
