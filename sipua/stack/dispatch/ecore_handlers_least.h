#pragma once
// The call legs that ecore_call_terminate was asked to end (ecore_handlers_least.cpp), for the
// tests.
#include <vector>

// A call leg that ecore_call_terminate was asked to end; cancel tells CANCEL from BYE.
struct ecore_terminated_leg_t {
    int call_id;
    int dialog_id;
    bool cancel;
};
// The legs asked for since the last clear.
const std::vector<ecore_terminated_leg_t>& ecore_call_terminate_requests();
void ecore_call_terminate_clear();
