// Placeholders of the functions of the menus (see MenuStubs.h).
#include "MenuStubs.h"

#include <map>

namespace {

// Routes the menu functions through two replaceable tables, one for the controller and the icons,
// one for the page titles, each with its own reset. The two singleton classes hold no data and
// merely pass their arguments on. Under the placeholders only titles are kept, in a map shared by
// the set and get entries; icons and actions are dropped.
void placeholder_set_default_icon(EMenuDefaultIconType, const std::string&) {}
std::string placeholder_title_by_click_action(const std::string&) { return ""; }
constexpr int kFirstPageType = 1;
constexpr int kLastPageType = 124;
// Checks the range and opens nothing; index and flag are ignored. Both ends count: 1 and 124 give
// true, 0 and 125 false.
bool placeholder_known_page(int type, int, bool) { return type >= kFirstPageType && type <= kLastPageType; }
int placeholder_no_menu_model(int) { return -1; }
void placeholder_no_action(const std::string&) {}

constexpr menu_stub_hooks_t kPlaceholders = {placeholder_set_default_icon, placeholder_title_by_click_action,
                                             placeholder_known_page, placeholder_no_menu_model,
                                             placeholder_no_action};
menu_stub_hooks_t g_hooks = kPlaceholders;

// Built at the first call, so it is ready even if a title is set while other static objects are
// being constructed.
std::map<std::string, std::string>& Titles() {
    static std::map<std::string, std::string> titles;
    return titles;
}
void placeholder_set_title(const std::string& action, const std::string& title) { Titles()[action] = title; }
std::string placeholder_get_title(const std::string& action) {
    // Uses find because operator[] would add an empty entry for each unknown action asked about.
    const auto found = Titles().find(action);
    return found != Titles().end() ? found->second : std::string();
}

constexpr menu_title_stub_hooks_t kTitlePlaceholders = {placeholder_set_title, placeholder_get_title};
menu_title_stub_hooks_t g_titleHooks = kTitlePlaceholders;

}  // namespace

menu_title_stub_hooks_t* menu_title_stub_hooks() { return &g_titleHooks; }
// Restores the functions only; titles already stored in the map remain and can be read again
// afterwards.
void menu_title_stub_reset_hooks() { g_titleHooks = kTitlePlaceholders; }

// Changes made through this pointer act on the live table; entries are called without a null test,
// so each must stay set.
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

bool CMenuController::EnterPageByType(int type, int index, bool flag) {
    return g_hooks.enter_page_by_type(type, index, flag);
}

int CMenuController::GetIndexByPageEnum(int pageEnum) { return g_hooks.index_by_page_enum(pageEnum); }

void CMenuController::DoAction(const std::string& action) { g_hooks.do_action(action); }

CMenuTitleManager* CMenuTitleManager::GetInstance() {
    static CMenuTitleManager manager;
    return &manager;
}

void CMenuTitleManager::SetTitle(const std::string& clickAction, const std::string& title) {
    g_titleHooks.set_title(clickAction, title);
}

std::string CMenuTitleManager::GetTitle(const std::string& clickAction) const {
    return g_titleHooks.get_title(clickAction);
}

}  // namespace NS_MENU
