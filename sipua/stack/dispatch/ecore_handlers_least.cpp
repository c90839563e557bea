// Placeholder of the outgoing-subscription API that the dispatch and the release passes use:
// the last outgoing SUBSCRIBE of a subscription.
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_objects.h"

core_transaction_t* ecore_find_last_out_subscribe(ecore_subscribe_t* subscription, ecore_dialog_t* dialog) {
    core_transaction_t* last = ecore_find_last_out_transaction(nullptr, dialog, "SUBSCRIBE");
    if (last != nullptr) return last;
    return subscription != nullptr ? subscription->outgoing_subscribe : nullptr;
}
