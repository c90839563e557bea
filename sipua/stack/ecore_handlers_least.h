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

// Answers the request of the event on the transaction: owner cleared, nothing for a 101..298 to
// an INVITE, Content-Length "0", "Retry-After: 10" for a 500, the reason replaced when given.
void ecore_send_default_answer(ecore_dialog_t* dialog, core_transaction_t* transaction, core_event_t* event,
                               int status, const char* reason);
// 0 when the transaction's Call-ID equals the message's, else -1.
int ecore_match_call_id(const core_transaction_t* transaction, const core_message_t* message);

// A call leg that ecore_call_terminate was asked to end; cancel tells CANCEL from BYE.
struct ecore_terminated_leg_t {
    int call_id;
    int dialog_id;
    bool cancel;
};
// The legs asked for since the last clear; tests only.
const std::vector<ecore_terminated_leg_t>& ecore_call_terminate_requests();
void ecore_call_terminate_clear();
