/*
 * Looks up and removes registrations in the stack's context, while both builders of REGISTER
 * requests answer -1 and hand out a null request, so a caller gets nothing to send.
 */
#include "ua/sipua_register_stack_least.h"

#include "stack/eCore.h"
#include "stack/ecore_objects.h"

ecore_reg_t* ecore_reg_lookup(int id) {
    ecore_reg_t* found = nullptr;
    return ecore_reg_find_id(&found, id) == 0 ? found : nullptr;
}

int ecore_register_build_initial_register(const char* /*from*/, const char* /*registrar*/, const char* /*contact*/,
                                          int /*expires*/, int /*server_index*/, core_message_t** request) {
    // Cleared so that a caller which tests only the pointer finds no request either.
    if (request != nullptr) *request = nullptr;
    return -1;
}

int ecore_register_build_register(int /*id*/, int /*expires*/, core_message_t** request) {
    if (request != nullptr) *request = nullptr;
    return -1;
}

int ecore_register_remove(int id) {
    ecore_reg_t* found = ecore_reg_lookup(id);
    if (found == nullptr) return -6;
    ecore_context_t* context = ecore_context_get();
    // The first object has no predecessor, so the list head in the context moves on instead; all
    // links are mended before the object is freed.
    if (found->previous != nullptr) found->previous->next = found->next;
    else context->registrations = found->next;
    if (found->next != nullptr) found->next->previous = found->previous;
    ecore_reg_free(found);
    return 0;
}
