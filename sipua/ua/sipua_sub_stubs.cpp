// Placeholders of the feature modules behind the subscription list and the NOTIFY dispatch.
#include "ua/sipua_sub_stubs.h"

namespace {

int no_handler(ecore_event_t*) { return 0; }

sipua_sub_stub_hooks_t placeholders() {
    sipua_sub_stub_hooks_t hooks{};
    for (auto& handler : hooks.handlers) handler = no_handler;
    return hooks;
}

sipua_sub_stub_hooks_t g_hooks = placeholders();

}  // namespace

sipua_sub_stub_hooks_t* sipua_sub_stub_hooks() { return &g_hooks; }
void sipua_sub_stub_reset_hooks() { g_hooks = placeholders(); }

int sipua_sub_feature(sipua_sub_handler_t handler, ecore_event_t* event) { return g_hooks.handlers[handler](event); }

