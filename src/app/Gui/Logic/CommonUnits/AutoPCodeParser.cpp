// The provisioning dial codes (CAutoPCodePaser, CommonUnitsInterface.h; records AutoPCodeParser.h).
#include "AutoPCodeParser.h"

#include <cstdio>
#include <cstring>

#include "AccountManager.h"
#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "orv_profile.h"

namespace {

// Loads the provisioning dial codes with their server data and matches dialled text against them.
// The matching functions share one scale: -1 is no match, 0 means the text is the beginning of a
// code, 1 means it is a whole code. MatchAutoProvisionPrefix tries the built-in entry code first
// and the configured codes only while no account is usable. After a full match on a configured
// code GetMatchedAutopData returns its record, which the list owns; Init and Release delete it.
constexpr char kCodeFile[] = "/config/system/autop_code.cfg";
// The built-in entry code: a dial code for the person at the phone.
constexpr char kEntryCode[] = "**318**";
// sizeof counts the closing NUL, which is not dialled.
constexpr std::size_t kEntryCodeLength = sizeof kEntryCode - 1;
constexpr std::size_t kCodeBytes = 256;

void ReadField(_HPROFILE_* profile, const char* section, const char* key, char* field, std::size_t size) {
    profileGetString(profile, section, key, field, size, "");
}

}  // namespace

// The parentheses zero the record, so a field that is never filled reads as an empty text.
Autop_data::Autop_data(const std::string& code) : m_strCode(code), m_pInfo(new autop_info()) {}

Autop_data::~Autop_data() {
    // explicit_bzero is used because a plain memset right before the delete may be optimised away.
    explicit_bzero(m_pInfo, sizeof *m_pInfo);
    delete m_pInfo;
}

CAutoPCodePaser::~CAutoPCodePaser() { Release(); }

void CAutoPCodePaser::Init() {
    // A second Init replaces the list instead of doubling it. If the file then cannot be opened,
    // the list stays empty.
    Release();
    _HPROFILE_* profile = profileOpen(kCodeFile);
    if (profile == nullptr) return;
    for (int n = 1; n <= m_iMaxNum; ++n) {
        char section[32];
        std::snprintf(section, sizeof section, "autoprovision%d", n);
        char code[kCodeBytes] = {};
        profileGetString(profile, section, "code", code, sizeof code, "");
        // A missing number leaves a gap but does not end the loop: sections 1 and 3 are both
        // loaded without a 2.
        if (code[0] == '\0') continue;
        auto* entry = new Autop_data(code);
        autop_info* info = entry->Info();
        ReadField(profile, section, "server_address", info->server_address, sizeof info->server_address);
        ReadField(profile, section, "user", info->user, sizeof info->user);
        ReadField(profile, section, "password", info->password, sizeof info->password);
        ReadField(profile, section, "Name", info->name, sizeof info->name);
        ReadField(profile, section, "AES", info->aes, sizeof info->aes);
        ReadField(profile, section, "MAC_AES", info->mac_aes, sizeof info->mac_aes);
        m_listData.push_back(entry);
    }
    profileClose(profile);
}

int CAutoPCodePaser::MatchAutoProvisionPrefix(const std::string& text) {
    const int entry = MatchAutopEnterCode(text);
    // A full or partial entry code is answered here, whether or not an account is usable.
    if (entry == 1 || entry == 0) return entry;
    if (CAccountManager::GetInstance()->GetUsableAccountCount() != 0) return -1;
    switch (MatchAutoPCodePrefix(text)) {
        case 0:
            return 0;
        case 1:
            return GetMatchedAutopData() != nullptr ? 1 : -1;
        default:
            return -1;
    }
}

int CAutoPCodePaser::MatchAutopEnterCode(const std::string& text) {
    int result = -1;
    // The length test comes first: longer text can never be the entry code, and strncmp then
    // compares just the characters dialled so far.
    if (!text.empty() && text.size() <= kEntryCodeLength && std::strncmp(kEntryCode, text.c_str(), text.size()) == 0) {
        result = 0;
        if (text.size() == kEntryCodeLength) {
            m_bEnterByCfgCode = false;
            result = 1;
        }
    }
    COMMONUNITS_LOG(6, "MatchAutopEnterCode iResult = %d\n", result);
    return result;
}

int CAutoPCodePaser::MatchAutoPCodePrefix(const std::string& text) {
    if (text.empty()) return -1;
    m_bEnterByCfgCode = false;
    // Forgets the previous match, so a failed attempt cannot return the record of an earlier one.
    m_pMatchedData = nullptr;
    COMMONUNITS_LOG(6, "auto provision matched num = %s\n", text.c_str());
    int result = -1;
    for (Autop_data* entry : m_listData) {
        // Compares the start of the code with the whole text. For code 1234, "12" gives 0 and
        // "1234" gives 1, while "12345" is longer than the code and does not match.
        if (entry->Code().compare(0, text.size(), text) != 0) continue;
        COMMONUNITS_LOG(6, "MatchAutoPCodePrefix = %s, %s\n", entry->Code().c_str(), text.c_str());
        result = 0;
        if (entry->Code().size() == text.size()) {
            result = 1;
            m_pMatchedData = entry;
            m_bEnterByCfgCode = true;
        }
        // The first entry in file order that begins with the text decides the result.
        break;
    }
    COMMONUNITS_LOG(6, "MatchAutoPCodePrefix iResult = %d\n", result);
    return result;
}

autop_info* CAutoPCodePaser::GetMatchedAutopData() {
    if (m_pMatchedData == nullptr) {
        COMMONUNITS_LOG(6, "no matched autop code\n");
        return nullptr;
    }
    // The pointer leads into the list's own record; the caller must not delete it or keep it past
    // the next Init or Release.
    return m_pMatchedData->Info();
}

void CAutoPCodePaser::Release() {
    COMMONUNITS_LOG(6, "release auto provision code\n");
    // The matched entry is one of those deleted here.
    m_pMatchedData = nullptr;
    for (Autop_data* entry : m_listData) delete entry;
    m_listData.clear();
}

CAutoPCodePaser* GetParserInstance() {
    static CAutoPCodePaser parser;
    return &parser;
}
