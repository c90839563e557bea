// The password storage switch over the configuration files.
#include "datamigrate_password.h"

#include <string.h>

#include <cstdio>
#include <string>

#include "datamigrate_log.h"
#include "datamigrate_xmlfile.h"
#include "orv_cipher.h"
#include "orv_profile.h"

namespace {

constexpr char kUserFile[] = "/config/user/user.ini";
constexpr char kFactoryUserFile[] = "/phone/factory/user/user.ini";
constexpr char kAccountFileBase[] = "/config/user/voip/sipAccount";

// A stored value is taken up to this many characters; a longer one is left as it is.
constexpr std::size_t kStoredValueMax = PW_DATA_OUT_SIZE - 1;

// A buffer for a secret that is wiped when it goes.
class SecretText {
public:
    SecretText() = default;
    ~SecretText() { explicit_bzero(text_, sizeof text_); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    char* data() { return text_; }
    static constexpr std::size_t size() { return sizeof text_; }

private:
    char text_[PW_DATA_OUT_SIZE + 1] = {};  // one more than a value may hold, to see a longer one
};

int Convert(const char* text, char* out, CPasswordTranslator::Direction direction) {
    return direction == CPasswordTranslator::kEncrypt ? pw_data_encrypt(text, out) : pw_data_decrypt(text, out);
}

// True when the cipher takes the value back the other way, that is when it is already in the
// wanted form (the cipher leaves such a value unchanged and answers 0).
bool InWantedForm(const char* value, CPasswordTranslator::Direction direction) {
    SecretText other;
    auto opposite = direction == CPasswordTranslator::kEncrypt ? CPasswordTranslator::kDecrypt
                                                                : CPasswordTranslator::kEncrypt;
    return Convert(value, other.data(), opposite) != 0;
}

void SwitchKey(const std::string& file, const CIniConfigInfo& entry, CPasswordTranslator::Direction direction) {
    _HPROFILE_* profile = profileOpen(file.c_str());
    if (profile == nullptr) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_ERROR, "Fail to load file [%s] !!", file.c_str());
        return;
    }
    SecretText value;
    profileGetString(profile, entry.m_strSection.c_str(), entry.m_strKey.c_str(), value.data(), value.size(),
                     entry.m_strDefault.c_str());
    profileClose(profile);

    std::size_t length = strlen(value.data());
    if (length == 0) return;
    SecretText converted;
    if (length > kStoredValueMax || Convert(value.data(), converted.data(), direction) == 0) {
        if (!InWantedForm(value.data(), direction))
            app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_WARNING, "The value of [%s] %s in [%s] can't be switched, kept\n",
                    entry.m_strSection.c_str(), entry.m_strKey.c_str(), file.c_str());
        return;
    }
    if (orvSetProfileString(file.c_str(), entry.m_strSection.c_str(), entry.m_strKey.c_str(), converted.data()) == 0)
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_ERROR, "Fail to save file [%s] !!", file.c_str());
}

std::string AccountFile(int account) {
    char path[sizeof kAccountFileBase + 16];
    std::snprintf(path, sizeof path, "%s%d.cfg", kAccountFileBase, account);
    return path;
}

// The "EnLock" of a configuration, false when the file cannot be loaded.
bool ReadEnLock(const char* file, int& enLock) {
    _HPROFILE_* profile = profileOpen(file);
    if (profile == nullptr) return false;
    enLock = profileGetInt(profile, "PhoneSetting", "EnLock", 0);
    profileClose(profile);
    return true;
}

}  // namespace

void CPasswordTranslator::SwitchEntries(const std::list<const CIniConfigInfo*>& entries, Direction direction) {
    for (const CIniConfigInfo* entry : entries) {
        if (!entry->m_bEncrypt) continue;
        if (!entry->m_bAccount) {
            SwitchKey(entry->m_strIniFile, *entry, direction);
            continue;
        }
        for (int account = 0; account < KNOBSTORE_ACCOUNT_LIMIT; ++account) {
            std::string file = AccountFile(account);
            if (datamigrate::FileExists(file.c_str())) SwitchKey(file, *entry, direction);
        }
    }
}

void CPasswordTranslator::Run() {
    int userEnLock = 0;
    int factoryEnLock = 0;
    if (!ReadEnLock(kUserFile, userEnLock)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_WARNING, "Can's load user's inifile!\n");
        return;
    }
    if (!ReadEnLock(kFactoryUserFile, factoryEnLock)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_WARNING, "Can's load factory user's inifile!\n");
        return;
    }
    if ((userEnLock == 0) == (factoryEnLock == 0)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_NORMAL, "No need trans password file !! Current status [%s]\n",
                factoryEnLock == 0 ? "decrypt" : "encrypt");
        return;
    }
    std::list<const CIniConfigInfo*> entries;
    if (!CConfigMapper::GetAllEncryptConfig(entries)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_ERROR, "Fail to get encrypt config !!");
        return;
    }
    SwitchEntries(entries, factoryEnLock == 0 ? kDecrypt : kEncrypt);
}
