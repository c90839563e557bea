// Placeholders of the functions of the programmable keys (see DssKeyStubs.h).
#include "DssKeyStubs.h"

namespace {

void placeholder_init() {}

constexpr dsskey_stub_hooks_t kPlaceholders = {placeholder_init};
dsskey_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

dsskey_stub_hooks_t* dsskey_stub_hooks() { return &g_hooks; }
void dsskey_stub_reset_hooks() { g_hooks = kPlaceholders; }

void dsskey_Init() { g_hooks.init(); }
