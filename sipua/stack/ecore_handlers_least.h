#pragma once
// Least forms used by the request handlers until their own modules exist: the default answer
// and the Call-ID match of the incoming dispatch (replaced by the incoming-dispatch module, issue
// 21), and a record of the call legs that the stack asked to end (ecore_call_terminate, replaced
// with the stack programming interface).
#include <vector>

#include "msg/records.h"
#include "stack/core_event.h"

struct core_transaction_t;
struct ecore_dialog_t;

// A call leg that ecore_call_terminate was asked to end; cancel tells CANCEL from BYE.
struct ecore_terminated_leg_t {
    int call_id;
    int dialog_id;
    bool cancel;
};
// The legs asked for since the last clear; tests only.
const std::vector<ecore_terminated_leg_t>& ecore_call_terminate_requests();
void ecore_call_terminate_clear();
