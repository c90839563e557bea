// Placeholders of the functions of the programmable keys (see DssKeyStubs.h).
#include "DssKeyStubs.h"

#include <dlfcn.h>

namespace {

void placeholder_init() {}
bool no_update_needed() { return false; }
int queried() { return 1; }
int no_account(const CDssKeyLine*) { return -1; }
bool not_remote(const CDssKey*) { return false; }
void no_lamp(CDssKey*, int, bool) {}
void no_unbind(CDssKeyBindSession*) {}
void no_line_status(CDssKeyLine*, LINE_STATE) {}
CDssKeyBindSession* no_line_key(CAccount*) { return nullptr; }
int no_key_account(const CDssKeyBindSession*) { return -1; }
CallOut_Param* no_options(CDssKeyBindSession*) { return nullptr; }
std::string no_digits(const CDssKeyMeetMeConference*) { return std::string(); }
int no_module(const CDssKey*) { return -1; }
CDssKey* no_key(int) { return nullptr; }
void no_status(DSSKEYINFO, int) {}

constexpr dsskey_stub_hooks_t kPlaceholders = {placeholder_init, no_update_needed, queried,        no_account,
                                               not_remote,       no_lamp,          no_unbind,      no_line_status,
                                               no_line_key,      no_key_account,   no_options,     no_digits,
                                               no_module,        no_key,           no_status};
dsskey_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

dsskey_stub_hooks_t* dsskey_stub_hooks() { return &g_hooks; }
void dsskey_stub_reset_hooks() { g_hooks = kPlaceholders; }

void dsskey_Init() { g_hooks.init(); }
bool dsskey_GetDsskeyValue(const CDssKey* key, std::string& value) {
    if (key == nullptr) return false;
    value = key->GetValue();
    return true;
}
void dsskey_UpdateStatus(DSSKEYINFO key, int status) { g_hooks.update_status(key, status); }
bool dsskey_IsNeedUpdateBlfList() { return g_hooks.is_need_update_blf_list(); }
int dsskey_QueryBlfList() { return g_hooks.query_blf_list(); }

bool CDssKey::IsStatusCtrlByRemote() const { return g_hooks.is_status_ctrl_by_remote(this); }
void CDssKey::LightCtrl(int lightType, bool flag) { g_hooks.light_ctrl(this, lightType, flag); }
int CDssKey::GetEXPModuleIndex() const { return g_hooks.get_exp_module_index(this); }

CDssKeyBindSession::~CDssKeyBindSession() {
    static const auto unbind = reinterpret_cast<dsskeyx_unbind_fn>(dlsym(RTLD_DEFAULT, DSSKEYX_UNBIND_DESTROYED_KEY));
    if (unbind != nullptr) unbind(this);
}

void CDssKeyBindSession::ProcessUnbindDsskey() { g_hooks.process_unbind_dsskey(this); }
int CDssKeyBindSession::GetRealAccount() const { return g_hooks.get_real_account(this); }
CallOut_Param* CDssKeyBindSession::GetCallOutParam() { return g_hooks.get_call_out_param(this); }

std::string CDssKeyMeetMeConference::GetAutoDTMF() const { return g_hooks.get_auto_dtmf(this); }

int CDssKeyLine::GetRealBindAccount() const { return g_hooks.get_real_bind_account(this); }
void CDssKeyLine::UpdateLineStatus(LINE_STATE state) { g_hooks.update_line_status(this, state); }

CDssKeyManager* CDssKeyManager::GetInstance() {
    static CDssKeyManager manager;
    return &manager;
}

CDssKey* CDssKeyManager::GetDsskeyInfoByKeyIndex(int index) { return g_hooks.get_dsskey_by_key_index(index); }

CDssKeyBindSession* CDssKeyManager::GetUnboundLineDsskey(CAccount* account) {
    return g_hooks.get_unbound_line_dsskey(account);
}
