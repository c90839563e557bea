// The emergency numbers of outgoing calls and those that pass do-not-disturb.
#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "knobstore.h"
#include "toolbelt.h"

namespace NS_CU {
namespace {

// Decides whether a number is an emergency number for outgoing calls or may pass do-not-disturb,
// using two comma-separated configuration lists. Each list keeps the text it was parsed from. The
// checks read the setting again and parse it only when the text differs, so a changed setting
// takes effect at the next check.
constexpr char kDefaultEmergencyNumbers[] = "110,119,120,999";

// Builds a list (its text and numbers) again from the key's text when the text changed.
template <class List>
void Reload(List& list, const std::string& text, const char* logLine) {
    if (text == list.text) return;
    list.text = text;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "%s", logLine);
    list.numbers.clear();
    CommonAPI_ParseStringBySeparator(text, ',', list.numbers);
}

}  // namespace

CInstanceHolder<CEmergencyManager> CEmergencyManager::m_pInst;

CEmergencyManager* CEmergencyManager::GetInstance() { return m_pInst.Get(); }

void CEmergencyManager::ReleaseInstance() { m_pInst.Release(); }

void CEmergencyManager::MyInit() {
    MyLoadEmergency();
    LoadDNDEmergency();
}

void CEmergencyManager::MyLoadEmergency() {
    std::string text = configParser_GetConfigString("EmergencyNumberList");
    // Only the outgoing list has a fallback; an empty do-not-disturb list matches no number.
    if (text.empty()) text = kDefaultEmergencyNumbers;
    Reload(m_emergency, text, "[Emergency] Reload emergency number list.\n");
}

void CEmergencyManager::LoadDNDEmergency() {
    Reload(m_dndEmergency, configParser_GetConfigString("DNDEmergencyNumberList"),
           "[Emergency] Reload DND emergency number list.\n");
}

bool CEmergencyManager::IsEmergencyNumber(const std::string& number, bool prefix) {
    if (number.empty()) return false;
    MyLoadEmergency();
    for (const std::string& entry : m_emergency.numbers) {
        // An empty entry, as from "110,,119", would match every number in prefix mode, because
        // comparing zero characters always succeeds.
        if (entry.empty()) continue;
        // With entry "110", the number "1105" matches only in prefix mode; "11" matches in
        // neither, being shorter than the entry.
        if (prefix ? number.compare(0, entry.size(), entry) == 0 : number == entry) return true;
    }
    return false;
}

bool CEmergencyManager::IsEmergencyImcomingCall(const std::string& number) {
    // With the switch at 0 no caller passes, whatever the list holds.
    if (number.empty() || configParser_GetConfigInt("DNDEmergencySwitch") == 0) return false;
    LoadDNDEmergency();
    for (const std::string& entry : m_dndEmergency.numbers)
        if (entry == number) return true;
    return false;
}

}  // namespace NS_CU

bool CommonUnits_IsIncomingEmergency(const std::string& number) {
    return NS_CU::CEmergencyManager::GetInstance()->IsEmergencyImcomingCall(number);
}
