#include "ua/sipua_stubs.h"

namespace {

int none() { return 0; }
void no_call_state(uint32_t, intptr_t) {}
void no_seize_state(int) {}
int no_subscribe(const char*, int) { return -1; }
int no_subscription(const char*) { return 0; }
int blf_period_default() { return 1800; }
int gcs_expire_default() { return 3600; }
const char* no_user_name() { return ""; }

constexpr sipua_stub_hooks_t kPlaceholders = {
    none,          no_call_state,      none,               no_seize_state,
    none,          no_subscribe,       no_subscribe,       no_subscription,
    blf_period_default, gcs_expire_default, no_user_name,
};
sipua_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

sipua_stub_hooks_t* sipua_stub_hooks() { return &g_hooks; }
void sipua_stub_reset_hooks() { g_hooks = kPlaceholders; }

int sipua_blf_post_status_table() { return g_hooks.blf_post_status_table(); }
void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id) { g_hooks.blf_in_on_call_state(id, call_id); }
int sipua_bla_account_enabled() { return g_hooks.bla_account_enabled(); }
void sipua_bla_set_seize_state(int state) { g_hooks.bla_set_seize_state(state); }
int sipua_blf_key_sub_enabled() { return g_hooks.blf_key_sub_enabled(); }
int sipua_blf_subscribe(const char* uri, int expires) { return g_hooks.blf_subscribe(uri, expires); }
int sipua_gcs_subscribe(const char* uri, int expires) { return g_hooks.gcs_subscribe(uri, expires); }
int sipua_sub_find_by_uri(const char* uri) { return g_hooks.sub_find_by_uri(uri); }
int sipua_gcs_key_type_needs_sub(unsigned type) { return type == 54 || type == 55 ? 1 : 0; }
int sipua_line_blf_subscribe_period() { return g_hooks.line_blf_subscribe_period(); }
int sipua_line_gcs_subscribe_expire() { return g_hooks.line_gcs_subscribe_expire(); }
const char* sipua_line_user_name() { return g_hooks.line_user_name(); }

int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& /*msg*/) { return 0; }
int sipua_stub_event_handler(ecore_event_t* /*event*/) { return 0; }
