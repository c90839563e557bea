// Placeholders of the feature modules behind the subscription list and the NOTIFY dispatch.
#include "ua/sipua_sub_stubs.h"

namespace {

int no_handler(ecore_event_t*) { return 0; }
int no_start() { return 0; }
void no_state(int) {}

sipua_sub_stub_hooks_t placeholders() {
    sipua_sub_stub_hooks_t hooks{};
    for (auto& handler : hooks.handlers) handler = no_handler;
    for (auto& starter : hooks.starters) starter = no_start;
    hooks.sca_set_all_states = no_state;
    return hooks;
}

sipua_sub_stub_hooks_t g_hooks = placeholders();

}  // namespace

sipua_sub_stub_hooks_t* sipua_sub_stub_hooks() { return &g_hooks; }
void sipua_sub_stub_reset_hooks() { g_hooks = placeholders(); }

int sipua_sub_feature(sipua_sub_handler_t handler, ecore_event_t* event) { return g_hooks.handlers[handler](event); }
int sipua_sub_start(sipua_sub_starter_t starter) { return g_hooks.starters[starter](); }
void sipua_sca_set_all_states(int state) { g_hooks.sca_set_all_states(state); }

