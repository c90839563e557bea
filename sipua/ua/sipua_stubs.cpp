// Placeholders of the call and subscription layer, behind a table the tests can replace.
#include "ua/sipua_stubs.h"

#include <cstring>

#include "msg/records.h"
#include "stack/ecore_ua_services.h"
#include "ua/sipua_records.h"

namespace {

int none() { return 0; }
void no_call_state(uint32_t, intptr_t) {}
void no_seize_state(int) {}
int no_bla_notify(int, int, int, int) { return 0; }
int no_subscribe(const char*, int) { return CORE_UNDEFINED_ERROR; }
int blf_period_default() { return 1800; }

constexpr sipua_stub_hooks_t kPlaceholders = {
    no_call_state, none, no_seize_state, no_bla_notify, none, no_subscribe, blf_period_default,
};
sipua_stub_hooks_t g_hooks = kPlaceholders;

void nothing() {}
void no_session_timer(core_message_t*, int) {}
int no_party(const char*, sipua_user_info_t* party) {
    if (party != nullptr) std::memset(party, 0, sizeof *party);
    return CORE_UNDEFINED_ERROR;
}

constexpr sipua_reg_stub_hooks_t kRegPlaceholders = {
    nothing, nothing, no_session_timer, no_party,
};
sipua_reg_stub_hooks_t g_reg_hooks = kRegPlaceholders;

int no_call_info(ecore_call_t*, ecore_dialog_t*, core_message_t*) { return -1; }
void no_session_timer_on_422(const core_message_t*, core_message_t*, int) {}
void no_answer(int, const char*) {}

constexpr sipua_call_stub_hooks_t kCallPlaceholders = {no_call_info, no_session_timer_on_422, no_answer};
sipua_call_stub_hooks_t g_call_hooks = kCallPlaceholders;

}  // namespace

sipua_stub_hooks_t* sipua_stub_hooks() { return &g_hooks; }
void sipua_stub_reset_hooks() { g_hooks = kPlaceholders; }

void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id) { g_hooks.blf_in_on_call_state(id, call_id); }
int sipua_bla_account_enabled() { return g_hooks.bla_account_enabled(); }
void sipua_bla_set_seize_state(int state) { g_hooks.bla_set_seize_state(state); }
int sipua_bla_notify_all(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason) {
    return g_hooks.bla_notify_all(notify_dialog_id, call_dialog_id, subscription_state, reason);
}
int sipua_blf_key_sub_enabled() { return g_hooks.blf_key_sub_enabled(); }
int sipua_blf_subscribe(const char* uri, int expires) { return g_hooks.blf_subscribe(uri, expires); }

int sipua_line_blf_subscribe_period() { return g_hooks.line_blf_subscribe_period(); }

sipua_reg_stub_hooks_t* sipua_reg_stub_hooks() { return &g_reg_hooks; }
void sipua_reg_stub_reset_hooks() { g_reg_hooks = kRegPlaceholders; }

void sipua_blf_in_terminate_all() { g_reg_hooks.blf_in_terminate_all(); }
void sipua_call_terminate_all() { g_reg_hooks.call_terminate_all(); }
void sipua_call_add_session_timer(core_message_t* request, int call_id) {
    g_reg_hooks.call_add_session_timer(request, call_id);
}
int sipua_callinfo_get_party(const char* name_addr, sipua_user_info_t* party) {
    return g_reg_hooks.callinfo_get_party(name_addr, party);
}

sipua_call_stub_hooks_t* sipua_call_stub_hooks() { return &g_call_hooks; }
void sipua_call_stub_reset_hooks() { g_call_hooks = kCallPlaceholders; }

int sipua_sca_copy_call_info(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* message) {
    return g_call_hooks.sca_copy_call_info(call, dialog, message);
}
void sipua_call_session_timer_on_422(const core_message_t* answer, core_message_t* request, int call_id) {
    g_call_hooks.call_session_timer_on_422(answer, request, call_id);
}
void sipua_call_on_request_answered(int call_id, const char* method) {
    g_call_hooks.call_on_request_answered(call_id, method);
}

int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& /*msg*/) { return 0; }
int sipua_stub_event_handler(ecore_event_t* /*event*/) { return 0; }
