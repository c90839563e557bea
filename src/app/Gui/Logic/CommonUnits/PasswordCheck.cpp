// The web users' passwords for the phone's own screens: the password file's own hashing and check.
#include "CommonUnitsInterface.h"
#include "SettingInterface.h"
#include "filePassword.h"

namespace {

constexpr char kPasswordFile[] = "/config/data/htpasswd";

}  // namespace

std::string CommonUnits_EncryptedText(const char* password, const char* salt) {
    filePassword hasher(nullptr);
    return static_cast<const char*>(hasher.GetEncryptedText(password, salt));
}

bool CommonUnits_IsPasswordMatched(const std::string& role, const std::string& password) {
    const std::string user = Setting_GetUserDisplayName(role);
    filePassword file(kPasswordFile);
    return file.IsRightUserPassword(user.c_str(), password.c_str());
}
