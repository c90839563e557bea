#pragma once
// User-agent services that the stack's send path, automatic actions and incoming dispatch call.
// The acceptance rules read the account; the session-timer work records that it was asked for
// (sipua_stack_services_record).
#include "stack/ecore_ua_services.h"

struct core_event_t;

// ---- What was asked for, for the tests --------------------------------------------------------

struct sipua_stack_services_record_t {
    int session_timer_checks;
    int last_session_timer_call_id;
};

// Answers of the switches (defaults: trusted 0, accept 1, out-dialog BLF 0); once set, they no
// longer follow the account rules until the reset.
void sipua_stack_services_set(int trusted, int accept, int out_dialog_blf);
// What was asked for since the last reset; the reset also restores the default answers.
sipua_stack_services_record_t sipua_stack_services_record();
void sipua_stack_services_reset();
