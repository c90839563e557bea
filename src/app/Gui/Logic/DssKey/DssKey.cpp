// The base of every programmable key (see DssKey.h).
#include "DssKey.h"

#include "AccountManager.h"
#include "DssKeyBindSession.h"
#include "DssKeyModule.h"
#include "knobstore.h"
#include "orv_trace.h"
#include "uistub_screens.h"

namespace {

// The key panel's colour (0 red, 1 green, 2 orange) and flash (0 steady, 1 slow, 3 fast; 2 and 4
// two further patterns) of the light codes 1 to 15.
struct Lamp {
    int color;
    int flash;
};
constexpr Lamp kLamps[] = {
    {1, 0}, {0, 0}, {2, 0},                  // 1-3
    {0, 4}, {0, 3}, {0, 2}, {0, 1},          // 4-7
    {1, 4}, {1, 3}, {1, 2}, {1, 1},          // 8-11
    {2, 4}, {2, 3}, {2, 2}, {2, 1},          // 12-15
};
// Must equal the number of entries in kLamps (3 + 4 + 4 + 4), since LightCtrl checks a code
// against it before indexing.
constexpr int kLastCode = 15;

// The shared-line kind whose line keys the shared-line state lights.
constexpr int kSharedCallAppearance = 1;

}  // namespace

// The derived part is already gone here, so the base version runs. It asks the module for its
// expansion index, so the module must outlive its keys.
CDssKey::~CDssKey() { CDssKey::LightCtrl(0, false); }

void CDssKey::UpdateRemoteStatus(char) {}

bool CDssKey::OnTimer(uintptr_t) { return false; }

void CDssKey::LightCtrl(int code, bool) {
    const int exp = GetEXPModuleIndex();
    // Turned off first in every case, so that a code outside the table simply leaves the key dark.
    dsskeyUI_TurnOffLight(GetDsskeyID(), exp);
    if (code < 1 || code > kLastCode) return;
    // Codes start at 1 and the table at 0: code 5 reads entry 4, {0, 3}, which is red with fast
    // flash.
    const Lamp& lamp = kLamps[code - 1];
    dsskeyUI_TurnOnLight(GetDsskeyID(), lamp.color, lamp.flash, 0, exp);
}

void CDssKey::InitDssKeyImpl(DssKeyLogicData& data) {
    m_strLabel = data.strLabel;
    m_strValue = data.strValue;
}

int CDssKey::GetEXPModuleIndex() const { return m_pModule != nullptr ? m_pModule->GetEXPModuleIndex() : -1; }

void CDssKey::InitDssKey(int keyIndex, CDssKeyModule* module) {
    orvErrorMessage(module != nullptr, __FILE__, __LINE__, "pModule != NULL");
    if (module == nullptr) return;
    // The identifier and the module must be set before LightCtrl below, which addresses the light
    // by both.
    m_keyInfo = DSSKEYINFO(static_cast<DSSKEY_MODULE_TYPE>(module->GetModuleType()), keyIndex,
                           module->GetEXPModuleIndex());
    m_pModule = module;
    DssKeyLogicData record;
    module->GetDssKeyAttrib(keyIndex, record);
    // A virtual call, so a derived key can take more fields from the record; it works because the
    // key is fully constructed by now.
    InitDssKeyImpl(record);
    LightCtrl(0, false);
}

void CDssKey::UpdateStatus(int status) {
    DssKeyLogicData record;
    if (m_pModule != nullptr) m_pModule->GetDssKeyAttrib(GetDsskeyID(), record);
    GetDataForUI(&record, true);
    // Status and identifier are written after GetDataForUI, so that nothing a key type fills in
    // can replace them.
    record.iStatus = status;
    record.dsskeyID = m_keyInfo;
    dsskeyUI_RefreshDsskey(record);
}

bool CDssKey::IsStatusCtrlByRemote() const {
    if (m_eType == DT_LINE) {
        auto* key = dynamic_cast<const CDssKeyBindSession*>(this);
        CAccount* account =
            key != nullptr ? CAccountManager::GetInstance()->GetAccountByAccountId(key->GetRealAccount()) : nullptr;
        // For a line key with a known account this decides alone. Without one the switch below
        // reaches its default and answers false.
        if (account != nullptr) return account->GetBLAType() == kSharedCallAppearance;
    }
    switch (m_eType) {
        case DT_BLFLIST:
        case DT_BLF:
        case DT_BLA:
        case DT_CALLPARK: return true;
        case DT_INTERCOM: return configParser_GetConfigInt("IntercomLedEnable") != 0;
        default: return false;
    }
}

void CDssKey::FillActionRecord(DssKeyLogicData* data, bool defaults, const std::string& defaultLabel,
                               bool withValue) const {
    if (data == nullptr) return;
    data->eDKType = m_eType;
    data->iKeyIndex = GetDsskeyID();
    // Without the flag the record's value is left as the caller passed it.
    if (withValue) data->strValue = m_strValue;
    // The key's own label wins; the default label is used only when defaults are asked for and the
    // own label is empty.
    data->strLabel = defaults && m_strLabel.empty() ? defaultLabel : m_strLabel;
}

void CDssKey::FillLabelAndValue(DssKeyLogicData* data) const {
    if (data == nullptr) return;
    data->strLabel = m_strLabel;
    data->strValue = m_strValue;
}
