#pragma once
// The acceptance switches that the stack's incoming dispatch asks: the trusted source, the
// acceptance of incoming traffic and the out-of-dialog BLF rule, each following the account's
// rules unless a test set its answers.
#include "stack/ecore_ua_services.h"

// Answers of the switches (defaults: trusted 0, accept 1, out-dialog BLF 0); once set, they no
// longer follow the account rules until the reset.
void sipua_stack_services_set(int trusted, int accept, int out_dialog_blf);
// Restores the default answers: the account rules again.
void sipua_stack_services_reset();
