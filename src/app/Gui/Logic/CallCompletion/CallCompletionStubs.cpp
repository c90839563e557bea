// Placeholders of the functions of call completion (see CallCompletionStubs.h).
#include "CallCompletionStubs.h"

namespace {

// Answers the call-completion functions through a table of three function pointers, so a test can
// replace an entry without its callers changing. Every call goes through g_hooks as it stands at
// that moment, without a null check, so a replaced entry must point to a function.
int placeholder_init() { return 0; }
void not_offered(int, int, const char*, const char*, const char*) {}
void not_dropped(int) {}

constexpr callcompletion_stub_hooks_t kPlaceholders = {placeholder_init, not_offered, not_dropped};
callcompletion_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

callcompletion_stub_hooks_t* callcompletion_stub_hooks() { return &g_hooks; }
// Copies the whole table, so replaced entries do not leak into the next test.
void callcompletion_stub_reset_hooks() { g_hooks = kPlaceholders; }

int CallCompletion_Init() { return g_hooks.init(); }
void CallCompletion_Subscibe(int accountId, int callId, const char* name, const char* number, const char* server) {
    g_hooks.subscribe(accountId, callId, name, number, server);
}
void CallCompletion_UnsubscribeByCallId(int callId) { g_hooks.unsubscribe_by_call_id(callId); }
