#pragma once
// Placeholders of the functions of the menus until the library is built: the menu model is not
// built: nothing is stored and every menu title is empty. Tests route them to recording doubles
// through menu_stub_hooks().
#include "MenuInterface.h"

struct menu_stub_hooks_t {
    void (*set_default_icon)(EMenuDefaultIconType eType, const std::string& strPath);
    std::string (*title_by_click_action)(const std::string& strClickAction);
};

// The placeholders' table; menu_stub_reset_hooks puts the placeholder forms back.
menu_stub_hooks_t* menu_stub_hooks();
void menu_stub_reset_hooks();
