// Placeholders of the functions of the shared call appearance (see BroadSoftSCAStubs.h).
#include "BroadSoftSCAStubs.h"

namespace {

void placeholder_init() {}

constexpr sca_stub_hooks_t kPlaceholders = {placeholder_init};
sca_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

sca_stub_hooks_t* sca_stub_hooks() { return &g_hooks; }
void sca_stub_reset_hooks() { g_hooks = kPlaceholders; }

void bsSCA_Init() { g_hooks.init(); }
