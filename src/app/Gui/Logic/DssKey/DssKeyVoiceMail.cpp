// The voice-mail key (see DssKeyVoiceMail.h).
#include "DssKeyVoiceMail.h"

#include <cstdio>

#include "AccountManager.h"
#include "orv_profile.h"

namespace {

// Calls the key's own value when it has one and otherwise looks up the account's number in
// user.ini. OnKeyPress refuses an empty value first, so the lookup serves other callers of
// GetCallOutNumber.
constexpr char kUserIni[] = "/config/user/user.ini";
constexpr std::size_t kNumberSize = 544;

}  // namespace

CDssKeyVoiceMail::CDssKeyVoiceMail() { m_eType = DT_VOICEMAIL; }

bool CDssKeyVoiceMail::OnKeyPress() { return !m_strValue.empty() && CallOutByDsskey(); }

void CDssKeyVoiceMail::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillCallRecord(data, defaults, "Voice Mail");
}

std::string CDssKeyVoiceMail::GetCallOutNumber() const {
    if (!m_strValue.empty()) return m_strValue;
    if (m_iAccount < 0 || m_iAccount > CAccountManager::GetInstance()->GetAccountNum(true)) return std::string();
    char key[32];
    // Account 2 reads the entry VoiceNumber2; with no entry, the empty default is returned.
    std::snprintf(key, sizeof key, "VoiceNumber%d", m_iAccount);
    char number[kNumberSize] = "";
    orvGetProfileString(kUserIni, "Message", key, number, sizeof number, "");
    return number;
}
