// Placeholders of the call-centre flat functions (see CallCenterStubs.h).
#include "CallCenterStubs.h"

namespace {

int no_sync() { return 0; }
bool no_hoteling() { return false; }
int no_controller() { return -1; }
void no_name(std::string& name) { name.clear(); }
bool off() { return false; }
int none() { return 0; }
ACD_QUEUE_STATUS no_queue() { return ACD_QUEUE_STATUS{{0, 0}, 0}; }

// The entries are positional and must follow the field order of callcenter_stub_hooks_t. Several
// neighbours have the same type, so two swapped entries would still compile; no_controller, for
// example, fills both the hoteling status and the hoteling account with -1.
constexpr callcenter_stub_hooks_t kPlaceholders = {no_sync, no_hoteling, no_controller, no_controller,
                                                   no_name, off,         none,          none,
                                                   off,     no_queue,    off,           none};
// The flat functions below call through this writable copy without a null test, so an entry
// replaced by a test takes effect on the next call and must not be null.
callcenter_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

callcenter_stub_hooks_t* callcenter_stub_hooks() { return &g_hooks; }
// Overwrites the table in place, so a pointer taken earlier from callcenter_stub_hooks stays
// usable.
void callcenter_stub_reset_hooks() { g_hooks = kPlaceholders; }

int ACD_Sync_On() { return g_hooks.acd_sync_on(); }
bool CallCenter_IsHotelingOn() { return g_hooks.is_hoteling_on(); }
int CallCenter_GetHotelingStatus() { return g_hooks.hoteling_status(); }
int Hoteling_GetAccountId() { return g_hooks.hoteling_account_id(); }
void Hoteling_GetDisplayName(std::string& name) { g_hooks.hoteling_display_name(name); }
bool CallCenter_IsACDOn() { return g_hooks.is_acd_on(); }
int ACD_GetAcdStatus() { return g_hooks.acd_status(); }
int Get_ACDType() { return g_hooks.acd_type(); }
bool CallCenter_IsEnableQueueStatusLightOn() { return g_hooks.is_queue_status_light_on(); }
ACD_QUEUE_STATUS ACD_GetQueueStatus() { return g_hooks.queue_status(); }
bool CallCenter_IsCallInfoOn() { return g_hooks.is_call_info_on(); }
int ACD_ProcessAfterLogin() { return g_hooks.acd_process_after_login(); }
