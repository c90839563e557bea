// Placeholders of the functions of the programmable keys (see DssKeyStubs.h).
#include "DssKeyStubs.h"

#include <dlfcn.h>

#include <map>
#include <memory>

#include "orv_profile.h"

namespace {

constexpr char kKeyFile[] = "/config/user/dsskeyx_keys.ini";
constexpr std::size_t kTextSize = 256;

// A key of the key file with the account it calls on.
struct FileKey {
    std::unique_ptr<CDssKey> key;
    int line = -1;
};

// The keys of the key file met so far, by index; kept for the program's life (sessions hold
// them), so they stay reachable at exit.
std::map<int, FileKey>& file_keys() {
    static auto* keys = new std::map<int, FileKey>;
    return *keys;
}

bool binds_sessions(int type) {
    switch (type) {
        case DT_PICKUP: case DT_CALLPARK: case DT_VOICEMAIL: case DT_SPEEDDIAL: case DT_INTERCOM:
        case DT_GROUP_PICKUP: case DT_PAGING:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<CDssKey> make_key(int type, int index, const std::string& value, const std::string& label) {
    const auto kind = static_cast<DssKey_Type>(type);
    switch (type) {
        case DT_LINE: return std::make_unique<CDssKeyLine>(index);
        case DT_MEET_ME_CONFERENCE: return std::make_unique<CDssKeyMeetMeConference>(index, value);
        case DT_BLF: case DT_BLFLIST: return std::make_unique<CDssKeyBLFBase>(kind, index, value, -1, value);
        default:
            if (binds_sessions(type)) return std::make_unique<CDssKeyBindSession>(kind, index, value, label);
            return std::make_unique<CDssKey>(kind, index, value, label);
    }
}

// The key of the index from the key file (read when the index is first asked for); null without one.
CDssKey* file_key(int index) {
    if (index < 0) return nullptr;
    auto& keys = file_keys();
    const auto known = keys.find(index);
    if (known != keys.end()) return known->second.key.get();
    const std::string section = "Key" + std::to_string(index);
    const int type = orvGetProfileInt(kKeyFile, section.c_str(), "Type", 0);
    if (type <= 0) return nullptr;
    char value[kTextSize] = {};
    char label[kTextSize] = {};
    orvGetProfileString(kKeyFile, section.c_str(), "Value", value, sizeof value, "");
    orvGetProfileString(kKeyFile, section.c_str(), "Label", label, sizeof label, "");
    FileKey& entry = keys[index];
    entry.key = make_key(type, index, value, label);
    entry.line = orvGetProfileInt(kKeyFile, section.c_str(), "Line", -1);
    return entry.key.get();
}

// The account of a key of the key file; -1 for any other key.
int file_key_line(const CDssKey* key) {
    for (const auto& [index, entry] : file_keys())
        if (entry.key.get() == key) return entry.line;
    return -1;
}

void placeholder_init() {}
bool no_update_needed() { return false; }
int queried() { return 1; }
int line_of_line_key(const CDssKeyLine* key) { return file_key_line(key); }
bool not_remote(const CDssKey*) { return false; }
void no_lamp(CDssKey*, int, bool) {}
void no_unbind(CDssKeyBindSession*) {}
void no_line_status(CDssKeyLine*, LINE_STATE) {}
CDssKeyBindSession* no_line_key(CAccount*) { return nullptr; }
int line_of_key(const CDssKeyBindSession* key) { return file_key_line(key); }
CallOut_Param* no_options(CDssKeyBindSession*) { return nullptr; }
std::string no_digits(const CDssKeyMeetMeConference*) { return std::string(); }
int no_module(const CDssKey*) { return -1; }
void no_status(DSSKEYINFO, int) {}
int device_not_open(int, int) { return -14; }

constexpr dsskey_stub_hooks_t kPlaceholders = {placeholder_init, no_update_needed, queried,        line_of_line_key,
                                               not_remote,       no_lamp,          no_unbind,      no_line_status,
                                               no_line_key,      line_of_key,      no_options,     no_digits,
                                               no_module,        file_key,         no_status,      device_not_open};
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
int dsskey_EHSCtrl(int index, int command) { return g_hooks.ehs_ctrl(index, command); }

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
