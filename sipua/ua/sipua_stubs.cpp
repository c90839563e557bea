// Placeholders of the call and subscription layer, behind a table the tests can replace.
#include "ua/sipua_stubs.h"

#include "msg/records.h"
#include "stack/ecore_ua_services.h"

namespace {

int none() { return 0; }
void no_seize_state(int) {}
int no_bla_notify(int, int, int, int) { return 0; }

constexpr sipua_stub_hooks_t kPlaceholders = {
    none,
    no_seize_state,
    no_bla_notify,
};
sipua_stub_hooks_t g_hooks = kPlaceholders;

int no_call_info(ecore_call_t*, ecore_dialog_t*, core_message_t*) { return -1; }
int no_replaced_call(ecore_event_t*) { return -2; }
void no_call_work(int) {}
void no_event_work(const ecore_event_t*) {}
void no_request_work(ecore_event_t*) {}
void no_contacts(int, const core_message_t*) {}
int no_retrieve(char*, int, char*, int) { return -1; }
int no_sca_call_info(core_message_t*, const char*) { return -1; }

constexpr sipua_call_stub_hooks_t kCallPlaceholders = {
    no_call_info, no_replaced_call, no_event_work,   no_event_work,   no_call_work,    no_contacts,
    no_retrieve,  no_sca_call_info, none,            no_request_work, no_request_work, no_request_work,
    no_request_work,
};
sipua_call_stub_hooks_t g_call_hooks = kCallPlaceholders;

}  // namespace

sipua_stub_hooks_t* sipua_stub_hooks() { return &g_hooks; }
void sipua_stub_reset_hooks() { g_hooks = kPlaceholders; }

int sipua_bla_account_enabled() { return g_hooks.bla_account_enabled(); }
void sipua_bla_set_seize_state(int state) { g_hooks.bla_set_seize_state(state); }
int sipua_bla_notify_all(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason) {
    return g_hooks.bla_notify_all(notify_dialog_id, call_dialog_id, subscription_state, reason);
}

sipua_call_stub_hooks_t* sipua_call_stub_hooks() { return &g_call_hooks; }
void sipua_call_stub_reset_hooks() { g_call_hooks = kCallPlaceholders; }

int sipua_sca_copy_call_info(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* message) {
    return g_call_hooks.sca_copy_call_info(call, dialog, message);
}
int sipua_transfer_on_invite_replaces(ecore_event_t* event) { return g_call_hooks.transfer_on_invite_replaces(event); }
void sipua_transfer_notify_progress(const ecore_event_t* event) { g_call_hooks.transfer_notify_progress(event); }
void sipua_conf_on_answered(const ecore_event_t* event) { g_call_hooks.conf_on_answered(event); }
void sipua_conf_end_related(int call_id) { g_call_hooks.conf_end_related(call_id); }
void sipua_conf_take_contacts(int call_id, const core_message_t* response) {
    g_call_hooks.conf_take_contacts(call_id, response);
}
int sipua_bla_get_retrieve(char* replaces, int replaces_size, char* target, int target_size) {
    return g_call_hooks.bla_get_retrieve(replaces, replaces_size, target, target_size);
}
int sipua_sca_add_call_info(core_message_t* message, const char* parameter) {
    return g_call_hooks.sca_add_call_info(message, parameter);
}
int sipua_sca_private_hold() { return g_call_hooks.sca_private_hold(); }
void sipua_transfer_on_refer(ecore_event_t* event) { g_call_hooks.transfer_on_refer(event); }
void sipua_transfer_on_refer_out_of_call(ecore_event_t* event) { g_call_hooks.transfer_on_refer_out_of_call(event); }
void sipua_transfer_refer_failed(ecore_event_t* event) { g_call_hooks.transfer_refer_failed(event); }
void sipua_conf_send_next_refer(ecore_event_t* event) { g_call_hooks.conf_send_next_refer(event); }

int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& /*msg*/) { return 0; }
int sipua_stub_event_handler(ecore_event_t* /*event*/) { return 0; }
