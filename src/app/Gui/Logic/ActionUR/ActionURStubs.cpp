// Placeholders of the action-URL flat functions (see ActionURStubs.h).
#include "ActionURStubs.h"

namespace {

// Forwards the public action-URL functions through the table g_hooks, which starts as a copy of
// kPlaceholders; tests may overwrite single entries, and the reset copies the constant table back.
bool not_running(int, const ActionUrlData&) { return false; }
bool not_created() { return false; }
void nothing_to_release() {}
int no_object(int) { return 0; }

// Positional: the order must match the fields of actionur_stub_hooks_t.
constexpr actionur_stub_hooks_t kPlaceholders = {not_running, not_created, nothing_to_release, no_object};
actionur_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

actionur_stub_hooks_t* actionur_stub_hooks() { return &g_hooks; }
void actionur_stub_reset_hooks() { g_hooks = kPlaceholders; }

bool ActionUR_SendUrlAndData(int event, const ActionUrlData& data) { return g_hooks.send_url_and_data(event, data); }
bool ActionUr_Init() { return g_hooks.init(); }
void ActionUr_Final() { g_hooks.final(); }
int ActionUR_SendUrl(int event) { return g_hooks.send_url(event); }
