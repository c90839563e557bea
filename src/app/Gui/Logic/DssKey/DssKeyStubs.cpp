// Placeholders of the functions of the programmable keys (see DssKeyStubs.h).
#include "DssKeyStubs.h"

#include "DssKeyModule.h"

namespace {

constexpr char kLineKeyFile[] = "/config/data/linekey.xml";

// The line keys of the key file, loaded when first asked for; kept for the program's life
// (sessions hold its keys), so they stay reachable at exit.
CDssKey* file_key(int index) {
    static CDssKeyModule* keys = [] {
        auto* module = new CDssKeyModule(DMT_LINEKEY_MODULE, -1);
        module->LoadFromFile(kLineKeyFile);
        return module;
    }();
    return index >= 0 ? keys->GetDSSKey(index, false) : nullptr;
}

void placeholder_init() {}
bool no_update_needed() { return false; }
int queried() { return 1; }
int own_account(const CDssKeyLine* key) { return key->GetRealAccount(); }
void no_line_status(CDssKeyLine*, LINE_STATE) {}
CDssKeyBindSession* no_line_key(CAccount*) { return nullptr; }
std::string no_digits(const CDssKeyMeetMeConference*) { return std::string(); }
void no_status(DSSKEYINFO, int) {}
void no_forward_lights() {}

constexpr dsskey_stub_hooks_t kPlaceholders = {placeholder_init, no_update_needed, queried,   own_account,
                                               no_line_status,   no_line_key,      no_digits, file_key,
                                               no_status,        no_forward_lights};
dsskey_stub_hooks_t g_hooks = kPlaceholders;
int g_expModules = 0;  // main thread only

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
void dsskey_UpdateFWDLight() { g_hooks.update_fwd_light(); }
int dsskey_QueryBlfList() { return g_hooks.query_blf_list(); }

CDssKey* CDssKeyManager::GetDsskeyInfoByKeyIndex(int index) { return g_hooks.get_dsskey_by_key_index(index); }

CDssKeyBindSession* CDssKeyManager::GetUnboundLineDsskey(CAccount* account) {
    return g_hooks.get_unbound_line_dsskey(account);
}

DSSKEY_MODULE_TYPE CEXPHelper::m_eCurrentEXPType = DMT_NON;

CEXPHelper* GetEXPHelperInstance() {
    static CEXPHelper helper;
    return &helper;
}

int dsskey_GetEXPNum() { return g_expModules; }

void dsskeyx_set_exp_modules(DSSKEY_MODULE_TYPE type, int count) {
    CEXPHelper::m_eCurrentEXPType = type;
    g_expModules = count;
}
