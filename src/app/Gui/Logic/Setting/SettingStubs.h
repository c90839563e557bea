#pragma once
// Placeholders of the functions of the settings until the library is built: the settings
// controllers are not built: nothing starts or is stored, the language is the default one and no
// account has unread text messages; the web roles' user names are read from the configuration.
// Tests route them to recording doubles through setting_stub_hooks().
#include "SettingInterface.h"

struct setting_stub_hooks_t {
    void (*register_message)();
    void (*unregister_message)();
    void (*init)();
    void (*final)();
    void (*set_default_icon)(ESettingDefaultIconType eType, const std::string& strPath);
    std::string (*current_language)();
    int (*get_account_unread)(int accountId);
    int (*get_total_unread)();
    std::string (*user_display_name)(const std::string& role);
};

// The placeholders' table; setting_stub_reset_hooks puts the placeholder forms back.
setting_stub_hooks_t* setting_stub_hooks();
void setting_stub_reset_hooks();
