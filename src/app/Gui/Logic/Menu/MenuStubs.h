#pragma once
// Placeholders of the functions of the menus until the library is built: the menu model is not
// built: nothing is stored, every menu title is empty (the title manager keeps what it is given), no page opens (a page call answers as the
// controller does for its kind) and no action is performed. Tests route them to recording doubles
// through menu_stub_hooks().
#include "MenuInterface.h"

struct menu_stub_hooks_t {
    void (*set_default_icon)(EMenuDefaultIconType eType, const std::string& strPath);
    std::string (*title_by_click_action)(const std::string& strClickAction);
    bool (*enter_page_by_type)(int type, int index, bool flag);
    int (*index_by_page_enum)(int pageEnum);
    void (*do_action)(const std::string& action);
};

// The placeholders' table; menu_stub_reset_hooks puts the placeholder forms back.
menu_stub_hooks_t* menu_stub_hooks();
void menu_stub_reset_hooks();

// The title manager's placeholder table: by default a map in the placeholder.
struct menu_title_stub_hooks_t {
    void (*set_title)(const std::string& clickAction, const std::string& title);
    std::string (*get_title)(const std::string& clickAction);
};
menu_title_stub_hooks_t* menu_title_stub_hooks();
void menu_title_stub_reset_hooks();
