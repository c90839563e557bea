#pragma once
// Flat functions of the settings for the other libraries.
#include <string>

// Icon types of the settings' default icons (text messages).
enum ESettingDefaultIconType : int {
    SETTING_ICON_MESSAGE_IN_UNREAD = 0,
    SETTING_ICON_MESSAGE_IN_READ = 1,
    SETTING_ICON_MESSAGE_OUT_DRAFT = 2,
    SETTING_ICON_MESSAGE_OUT_SENDING = 3,
    SETTING_ICON_MESSAGE_OUT_SENT = 4,
};

namespace NS_SETTING {

// The language of the phone's texts.
class CLanguageController {
public:
    // The controller, created at the first call.
    static CLanguageController* GetInstance();
    // The current language name.
    std::string GetCurrentLanguage();

private:
    CLanguageController() = default;
};

}  // namespace NS_SETTING

// Registers the settings handlers.
void Setting_RegisterMessage();
// Removes the settings handlers.
void Setting_UnRegisterMessage();
// Creates the settings controllers.
void Setting_Init();
// Releases the settings controllers.
void Setting_Final();
// Stores the path of a default icon.
void Setting_SetDefaultIcon(ESettingDefaultIconType eType, const std::string& strPath);
// The number of unread text messages of the account (0 without the text-message model).
int Setting_GetAccountUnRead(int accountId);
// The user name of a web role: for "admin", "var" and "user" the name set for the role
// ("UserNameAdmin", "UserNameVar", "UserNameUser"), or the role word while that is empty; any
// other text unchanged.
std::string Setting_GetUserDisplayName(std::string role);
// The number of unread text messages of every account (0 without the text-message model).
int Setting_GetTotalUnReadMessage();
