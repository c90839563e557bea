// Placeholders of the call and subscription layer, behind a table the tests can replace.
#include "ua/sipua_stubs.h"


namespace {

void no_call_state(uint32_t, intptr_t) {}

constexpr sipua_stub_hooks_t kPlaceholders = {no_call_state};
sipua_stub_hooks_t g_hooks = kPlaceholders;

void nothing() {}

constexpr sipua_reg_stub_hooks_t kRegPlaceholders = {nothing};
sipua_reg_stub_hooks_t g_reg_hooks = kRegPlaceholders;

}  // namespace

sipua_stub_hooks_t* sipua_stub_hooks() { return &g_hooks; }
void sipua_stub_reset_hooks() { g_hooks = kPlaceholders; }

void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id) { g_hooks.blf_in_on_call_state(id, call_id); }

sipua_reg_stub_hooks_t* sipua_reg_stub_hooks() { return &g_reg_hooks; }
void sipua_reg_stub_reset_hooks() { g_reg_hooks = kRegPlaceholders; }

void sipua_blf_in_terminate_all() { g_reg_hooks.blf_in_terminate_all(); }


int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& /*msg*/) { return 0; }
int sipua_stub_event_handler(ecore_event_t* /*event*/) { return 0; }
