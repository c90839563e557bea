// Placeholders of the functions of the menus (see MenuStubs.h).
#include "MenuStubs.h"

namespace {

void placeholder_set_default_icon(EMenuDefaultIconType, const std::string&) {}
std::string placeholder_title_by_click_action(const std::string&) { return ""; }

constexpr menu_stub_hooks_t kPlaceholders = {placeholder_set_default_icon, placeholder_title_by_click_action};
menu_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

menu_stub_hooks_t* menu_stub_hooks() { return &g_hooks; }
void menu_stub_reset_hooks() { g_hooks = kPlaceholders; }

void Menu_SetDefaultIcon(EMenuDefaultIconType eType, const std::string& strPath) {
    g_hooks.set_default_icon(eType, strPath);
}

namespace NS_MENU {

CMenuController* CMenuController::GetInstance() {
    static CMenuController controller;
    return &controller;
}

std::string CMenuController::GetTitleByClickAction(const std::string& strClickAction) {
    return g_hooks.title_by_click_action(strClickAction);
}

}  // namespace NS_MENU
