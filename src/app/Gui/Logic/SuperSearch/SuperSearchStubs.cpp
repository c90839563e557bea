// Placeholders of the functions of the combined search (see SuperSearchStubs.h).
#include "SuperSearchStubs.h"

namespace {

int placeholder_pre_init() { return 0; }

constexpr supersearch_stub_hooks_t kPlaceholders = {placeholder_pre_init};
supersearch_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

supersearch_stub_hooks_t* supersearch_stub_hooks() { return &g_hooks; }
void supersearch_stub_reset_hooks() { g_hooks = kPlaceholders; }

int SuperSearch_PreInit() { return g_hooks.pre_init(); }
