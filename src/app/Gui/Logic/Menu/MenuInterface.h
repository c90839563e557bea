#pragma once
// Flat functions of the menus for the other libraries.
#include <string>

// Icon types of the menus' default icons.
enum EMenuDefaultIconType : int {
    MENU_ICON_LOCAL_DIRECTORY = 0,
    MENU_ICON_XML_PHONEBOOK = 1,
    MENU_ICON_NETWORK_DIRECTORY = 2,
    MENU_ICON_LDAP_PHONEBOOK = 3,
    MENU_ICON_UC_CONTACT = 4,
    MENU_ICON_LOCAL_CALL_LOG = 5,
    MENU_ICON_NETWORK_CALL_LOG = 6,
    MENU_ICON_UNUSED_7 = 7,  // given no icon
    MENU_ICON_CALL_FORWARD = 8,
    MENU_ICON_CALL_WAITING = 9,
    MENU_ICON_AUTO_ANSWER = 10,
    MENU_ICON_DSS_KEY = 11,
    MENU_ICON_DND = 12,
    MENU_ICON_INTERCOM = 13,
    MENU_ICON_ANONYMOUS = 14,
    MENU_ICON_ADVANCED = 15,
    MENU_ICON_NETWORK_DIRECTORY_2 = 16,
    MENU_ICON_NETWORK_CALL_LOG_2 = 17,
    MENU_ICON_FOLDER = 18,
};

namespace NS_MENU {

// The menu controller: the menu model and its titles.
class CMenuController {
public:
    // The controller, created at the first call.
    static CMenuController* GetInstance();
    // The menu title of a click action; empty without one.
    std::string GetTitleByClickAction(const std::string& strClickAction);
    // Opens the page of a kind (1 to 124; 100 the local directory, 106 the local call history, ...)
    // with an index within it and the page's flag; false, after a warning, for another kind.
    bool EnterPageByType(int type, int index, bool flag);
    // The menu model's index of a page enumerator; -1 without a menu model.
    int GetIndexByPageEnum(int pageEnum);
    // Performs a menu action given as text ("OpenDynamic(directory)").
    void DoAction(const std::string& action);

private:
    CMenuController() = default;
};

// The titles of the pages that click actions open.
class CMenuTitleManager {
public:
    // The manager, created at the first call.
    static CMenuTitleManager* GetInstance();
    // Stores the title of the page the click action opens, replacing an earlier one.
    void SetTitle(const std::string& clickAction, const std::string& title);
    // The stored title; empty without one.
    std::string GetTitle(const std::string& clickAction) const;

private:
    CMenuTitleManager() = default;
};

}  // namespace NS_MENU

// Stores the path of a default icon.
void Menu_SetDefaultIcon(EMenuDefaultIconType eType, const std::string& strPath);
