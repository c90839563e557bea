// Placeholders of the call and subscription layer, behind a table the tests can replace.
#include "ua/sipua_stubs.h"

#include "msg/records.h"
#include "stack/ecore_ua_services.h"

namespace {

void no_call_state(uint32_t, intptr_t) {}

constexpr sipua_stub_hooks_t kPlaceholders = {no_call_state};
sipua_stub_hooks_t g_hooks = kPlaceholders;

void nothing() {}

constexpr sipua_reg_stub_hooks_t kRegPlaceholders = {nothing};
sipua_reg_stub_hooks_t g_reg_hooks = kRegPlaceholders;

void no_call_work(int) {}
void no_event_work(const ecore_event_t*) {}
void no_request_work(ecore_event_t*) {}
void no_contacts(int, const core_message_t*) {}

constexpr sipua_call_stub_hooks_t kCallPlaceholders = {
    no_event_work, no_call_work, no_contacts, no_request_work,
};
sipua_call_stub_hooks_t g_call_hooks = kCallPlaceholders;

}  // namespace

sipua_stub_hooks_t* sipua_stub_hooks() { return &g_hooks; }
void sipua_stub_reset_hooks() { g_hooks = kPlaceholders; }

void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id) { g_hooks.blf_in_on_call_state(id, call_id); }

sipua_reg_stub_hooks_t* sipua_reg_stub_hooks() { return &g_reg_hooks; }
void sipua_reg_stub_reset_hooks() { g_reg_hooks = kRegPlaceholders; }

void sipua_blf_in_terminate_all() { g_reg_hooks.blf_in_terminate_all(); }

sipua_call_stub_hooks_t* sipua_call_stub_hooks() { return &g_call_hooks; }
void sipua_call_stub_reset_hooks() { g_call_hooks = kCallPlaceholders; }

void sipua_conf_on_answered(const ecore_event_t* event) { g_call_hooks.conf_on_answered(event); }
void sipua_conf_end_related(int call_id) { g_call_hooks.conf_end_related(call_id); }
void sipua_conf_take_contacts(int call_id, const core_message_t* response) {
    g_call_hooks.conf_take_contacts(call_id, response);
}
void sipua_conf_send_next_refer(ecore_event_t* event) { g_call_hooks.conf_send_next_refer(event); }

int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& /*msg*/) { return 0; }
int sipua_stub_event_handler(ecore_event_t* /*event*/) { return 0; }
