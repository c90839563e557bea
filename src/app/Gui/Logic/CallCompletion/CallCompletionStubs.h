#pragma once
// Placeholders of the functions of call completion until the library is built: the call-completion
// object is not built, so the answer is 0, no call is offered to it and none is dropped. Tests route them to recording doubles through
// callcompletion_stub_hooks().
#include "CallCompletionInterface.h"

struct callcompletion_stub_hooks_t {
    int (*init)();
    void (*subscribe)(int accountId, int callId, const char* name, const char* number, const char* server);
    void (*unsubscribe_by_call_id)(int callId);
};

// The placeholders' table; callcompletion_stub_reset_hooks puts the placeholder forms back.
callcompletion_stub_hooks_t* callcompletion_stub_hooks();
void callcompletion_stub_reset_hooks();
