// Do-nothing placeholders of the worker-thread manager's transfer-library calls.
#include "TaskActionStubs.h"

namespace {

void no_init_download_lib(const char*, const char*) {}
void no_reload_distinct_ring() {}

constexpr TaskAction_stub_hooks_t kNoHooks = {no_init_download_lib, no_reload_distinct_ring};
TaskAction_stub_hooks_t g_hooks = kNoHooks;

}  // namespace

TaskAction_stub_hooks_t* TaskAction_stub_hooks() { return &g_hooks; }
void TaskAction_stub_reset_hooks() { g_hooks = kNoHooks; }
