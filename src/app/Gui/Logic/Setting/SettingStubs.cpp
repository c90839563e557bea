// Placeholders of the functions of the settings (see SettingStubs.h).
#include "SettingStubs.h"

#include "knobstore.h"

namespace {

void placeholder_register_message() {}
void placeholder_unregister_message() {}
void placeholder_init() {}
void placeholder_final() {}
void placeholder_set_default_icon(ESettingDefaultIconType, const std::string&) {}
std::string placeholder_current_language() { return "English"; }
int placeholder_account_unread(int) { return 0; }
// Picks the configuration key for the role. For "admin" with "UserNameAdmin" set to "boss" the
// answer is "boss"; with the key empty it is "admin".
std::string configured_user_name(const std::string& role) {
    const char* key = role == "admin" ? "UserNameAdmin"
                      : role == "var" ? "UserNameVar"
                      : role == "user" ? "UserNameUser"
                                       : nullptr;
    // A text that is no known role is returned without reading the configuration.
    if (key == nullptr) return role;
    const std::string name = configParser_GetConfigString(key);
    return name.empty() ? role : name;
}
int placeholder_total_unread() { return 0; }

// The entries are positional and must follow the member order of setting_stub_hooks_t. The first
// four share one type, so swapping two of them would still compile and call the wrong function.
constexpr setting_stub_hooks_t kPlaceholders = {
    placeholder_register_message, placeholder_unregister_message, placeholder_init, placeholder_final,
    placeholder_set_default_icon, placeholder_current_language,   placeholder_account_unread,
    placeholder_total_unread,     configured_user_name};
// A writable copy of the constant table, so that entries can be replaced one by one and all
// restored by a single assignment. The functions below call through it without a null check, so
// every entry must stay set.
setting_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

setting_stub_hooks_t* setting_stub_hooks() { return &g_hooks; }
void setting_stub_reset_hooks() { g_hooks = kPlaceholders; }

void Setting_RegisterMessage() { g_hooks.register_message(); }
void Setting_UnRegisterMessage() { g_hooks.unregister_message(); }
void Setting_Init() { g_hooks.init(); }
void Setting_Final() { g_hooks.final(); }
void Setting_SetDefaultIcon(ESettingDefaultIconType eType, const std::string& strPath) {
    g_hooks.set_default_icon(eType, strPath);
}
int Setting_GetAccountUnRead(int accountId) { return g_hooks.get_account_unread(accountId); }
std::string Setting_GetUserDisplayName(std::string role) { return g_hooks.user_display_name(role); }
int Setting_GetTotalUnReadMessage() { return g_hooks.get_total_unread(); }

namespace NS_SETTING {

CLanguageController* CLanguageController::GetInstance() {
    // A static local lives until the program ends; callers must not delete the pointer.
    static CLanguageController controller;
    return &controller;
}

std::string CLanguageController::GetCurrentLanguage() { return g_hooks.current_language(); }

}  // namespace NS_SETTING
