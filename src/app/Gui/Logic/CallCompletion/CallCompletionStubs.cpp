// Placeholders of the functions of call completion (see CallCompletionStubs.h).
#include "CallCompletionStubs.h"

namespace {

int placeholder_init() { return 0; }

constexpr callcompletion_stub_hooks_t kPlaceholders = {placeholder_init};
callcompletion_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

callcompletion_stub_hooks_t* callcompletion_stub_hooks() { return &g_hooks; }
void callcompletion_stub_reset_hooks() { g_hooks = kPlaceholders; }

int CallCompletion_Init() { return g_hooks.init(); }
