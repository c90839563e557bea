// Placeholders of the functions of hot desking (see hotDeskingStubs.h).
#include "hotDeskingStubs.h"

namespace {

void placeholder_init() {}

constexpr hotdesking_stub_hooks_t kPlaceholders = {placeholder_init};
hotdesking_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

hotdesking_stub_hooks_t* hotdesking_stub_hooks() { return &g_hooks; }
void hotdesking_stub_reset_hooks() { g_hooks = kPlaceholders; }

void hotDesking_Init() { g_hooks.init(); }
