// Placeholders of the functions of zero-touch set-up (see QuickSetupStubs.h).
#include "QuickSetupStubs.h"

namespace {

void placeholder_enter(bool) {}

constexpr zero_stub_hooks_t kPlaceholders = {placeholder_enter};
zero_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

zero_stub_hooks_t* zero_stub_hooks() { return &g_hooks; }
void zero_stub_reset_hooks() { g_hooks = kPlaceholders; }

void zero_Enter(bool bLaunched) { g_hooks.enter(bLaunched); }
