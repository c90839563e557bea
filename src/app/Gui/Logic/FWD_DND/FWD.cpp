// Forward holders (see FWD.h).
#include "FWD.h"

#include <cstdio>

#include "MenuInterface.h"
#include "knobstore.h"
#include "orv_registry.h"

namespace {

// Holds the forward settings and carries each change to storage and to the network. The phone-wide
// holder maps one CFWDData record onto configuration keys, and the account holder maps an array of
// records onto user.ini sections. Both follow the same path: take a snapshot where needed, change
// the record through SetForwardElem, write the kinds marked as changed, then send what is still
// pending line by line. The base class does the line checks and lookups and leaves storage and
// sending to the two holders. The forward of a programmable key stands apart, with a target that
// is held in memory and not stored.
constexpr int kKinds[] = {FWD_TYPE_ALWAYS, FWD_TYPE_BUSY, FWD_TYPE_NO_ANSWER};
constexpr char kUserIni[] = "/config/user/user.ini";
constexpr int kForwardListPage = 108;
constexpr int kPerAccountForwardPage = 109;
constexpr int kDefaultRingCount = 5;

// The phone-wide keys of a kind (no ring count but for no answer).
struct GlobalKeys {
    int kind;
    const char* on;
    const char* target;
    const char* onCode;
    const char* offCode;
    // Null where the kind has no ring count; both load and save test this before they use the key.
    const char* ringCount;
    int listEntry;  // the kind's entry in the call-forward list
};

constexpr GlobalKeys kGlobalKeys[] = {
    {FWD_TYPE_ALWAYS, "AlwaysForwardSwitch", "AlwaysForwardTarget", "AlwaysForwardOnCode", "AlwaysForwardOffCode",
     nullptr, 0},
    {FWD_TYPE_BUSY, "BusyForwardSwitch", "BusyForwardTarget", "BusyForwardOnCode", "BusyForwardOffCode", nullptr, 1},
    {FWD_TYPE_NO_ANSWER, "NoAnswerForwardSwitch", "NoAnswerForwardTarget", "NoAnswerForwardOnCode",
     "NoAnswerForwardOffCode", "NoAnswerForwardDelayTime", 2},
};

// Falls back to the first row, always forward, for a value that is no single kind, so the
// reference is valid even for a bad argument.
const GlobalKeys& global_keys(int kind) {
    for (const GlobalKeys& keys : kGlobalKeys)
        if (keys.kind == kind) return keys;
    return kGlobalKeys[0];
}

// Account 3 gives the section "Account3". The longest int needs 7 + 11 characters and the
// terminator, 19 bytes, so 32 is enough. The result can be null, and callers test it before use.
_HREGISTRY_* open_account_section(int account) {
    char section[32];
    std::snprintf(section, sizeof section, "Account%d", account);
    return registryOpen(kUserIni, section);
}

}  // namespace

// ---- CBaseFWD ----

CBaseFWD::CBaseFWD() : m_iAccountNum(NS_FD_EI::AccountNum()) {}

// A line without a record reads as 0, the same value as a record with every kind off.
int CBaseFWD::GetForwardType(int iLineId) {
    CFWDData* data = GetFwdData(iLineId);
    return data != nullptr ? data->GetForwardType() : 0;
}

// The pointer leads into the holder's own record, so callers must not free it. It is null for a
// line without a record and also for a value that is not exactly one kind.
FWDElem* CBaseFWD::GetFWDELemData(int iLineId, int t) {
    CFWDData* data = GetFwdData(iLineId);
    if (data == nullptr) {
        FD_LogUnexpectedNull(__FILE__, __LINE__);
        return nullptr;
    }
    return data->GetForwardElem(t);
}

const char* CBaseFWD::GetForwardTarget(int iLineId, int t) {
    const FWDElem* elem = GetFWDELemData(iLineId, t);
    if (elem == nullptr) {
        FD_LogUnexpectedNull(__FILE__, __LINE__);
        return nullptr;
    }
    // Points into the element's string, so it is good only until that target is next changed; copy
    // it to keep it longer.
    return elem->strTarget.c_str();
}

int CBaseFWD::SyncForwardData(int iLineId, int t, int bOn, const std::string& target, int ringCount) {
    CFWDData* data = GetFwdData(iLineId);
    if (data == nullptr) {
        FD_LogUnexpectedNull(__FILE__, __LINE__);
        return 0;
    }
    // The codes are passed as null and so stay as they are. The ring count is handed over for
    // every kind, but SetForwardElem takes it only for no answer. When the report matches the
    // record nothing is written.
    if (data->SetForwardElem(t, bOn, target.c_str(), nullptr, &ringCount) == 0) return 0;
    SaveForwardData(iLineId);
    return 1;
}

int CBaseFWD::SendSyncStatus(int iSendTypes, int iLineId, int bForce) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    return SendSyncStatusEx(iSendTypes, first, last, bForce);
}

int CBaseFWD::RemoveSyncStatus(int iSendTypes, int iLineId) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    int result = 1;
    // A line without a record turns the result to 0, but the loop goes on so that the other lines
    // still lose their pending types.
    for (int line = first; line <= last; ++line) {
        CFWDData* data = GetFwdData(line);
        if (data == nullptr)
            result = 0;
        else
            data->RemoveSyncSendTypes(iSendTypes);
    }
    return result;
}

// ---- CGlobalFWD ----

int CGlobalFWD::SaveForwardElem(int t) {
    // Only kinds marked since the last RemainFwdType are written. Saving does not clear the mark,
    // so a second save before the next snapshot writes the same kind again.
    if ((m_data.GetChangedType() & t) == 0) return 0;
    const GlobalKeys& keys = global_keys(t);
    const FWDElem& elem = *m_data.GetForwardElem(t);
    // Each setter runs on its own statement and its result is or-ed in, so an earlier success does
    // not skip the later keys.
    int changed = 0;
    changed |= configParser_SetConfigInt(keys.on, static_cast<int>(elem.bOn)) != 0;
    changed |= configParser_SetConfigString(keys.target, elem.strTarget.c_str()) != 0;
    if (keys.ringCount != nullptr) changed |= configParser_SetConfigInt(keys.ringCount, elem.iRingCount) != 0;
    changed |= configParser_SetConfigString(keys.onCode, elem.codes.GetOnCode()) != 0;
    changed |= configParser_SetConfigString(keys.offCode, elem.codes.GetOffCode()) != 0;
    return changed;
}

int CGlobalFWD::LoadForwardElem(int t) {
    const GlobalKeys& keys = global_keys(t);
    const Code_Info_s codes{configParser_GetConfigString(keys.onCode), configParser_GetConfigString(keys.offCode)};
    const int ringCount = keys.ringCount != nullptr ? configParser_GetConfigInt(keys.ringCount) : 0;
    // Only the value 1 means on; a 2 in the store loads as off.
    const int on = configParser_GetConfigInt(keys.on) == 1 ? 1 : 0;
    const std::string target = configParser_GetConfigString(keys.target);
    return m_data.SetForwardElem(t, on, target.c_str(), &codes, keys.ringCount != nullptr ? &ringCount : nullptr);
}

int CGlobalFWD::ReloadConfig() {
    int before = m_data.GetForwardType();
    // The snapshot must come before the loads: it clears the changed kinds, and afterwards it
    // would wipe the very changes that the sending step needs to see.
    m_data.RemainFwdType();
    for (int kind : kKinds) LoadForwardElem(kind);
    // The combination now loaded wins; if everything was loaded as off, the one that was on before
    // is remembered instead. With both empty the stored value is left alone, so the forward key
    // can still restore an older combination.
    if (m_data.GetForwardType() != 0) before = m_data.GetForwardType();
    if (before != 0) configParser_SetConfigInt("ForwardTypeLastSaved", before);
    return 1;
}

int CGlobalFWD::Off(int iLineId, int bSave) {
    m_data.RemainFwdType();
    int changed = 0;
    // Null arguments keep target, codes and ring count, which lets On switch the same kinds back
    // without asking for them again.
    for (int kind : kKinds) changed |= m_data.SetForwardElem(kind, 0, nullptr, nullptr, nullptr);
    if (changed != 0 && bSave != 0) SaveForwardData(iLineId);
    return 1;
}

// The record is shared by all lines, so the default account's type is the phone-wide one. The
// result is 1 even when On has only opened a page to ask for a target.
int CGlobalFWD::ProcessFWDKeyPress() {
    if (GetForwardType(NS_FD_EI::DefaultAccountID()) != 0)
        Off(ALL_LINES_ID, 1);
    else
        On();
    return 1;
}

int CGlobalFWD::On() {
    if (m_data.GetForwardType() != 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Global FWD has been ON !\n");
        return 0;
    }
    int last = configParser_GetConfigInt("ForwardTypeLastSaved");
    // A mask of three kinds lies in 1 to 7, so a missing or damaged value such as 0 or 9 becomes
    // always forward.
    if (last < 1 || last > 7) last = FWD_TYPE_ALWAYS;
    m_data.RemainFwdType();
    int needsTarget = 0;
    int switched = 0;
    for (int kind : kKinds) {
        if ((last & kind) == 0) continue;
        if (!m_data.GetForwardElem(kind)->strTarget.empty())
            switched |= m_data.SetForwardElem(kind, 1, nullptr, nullptr, nullptr);
        else if (needsTarget == 0)
            needsTarget = kind;
    }
    // Kinds that have a target are switched and saved before the page opens. Say busy and no
    // answer were on and only busy has a target: busy goes on and is stored, then the list opens
    // at entry 2 for no answer.
    if (switched != 0) SaveForwardData(ALL_LINES_ID);
    if (needsTarget == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Restore Success !\n");
        return 1;
    }
    FWD_DND_LOG(LOGSINK_NORMAL, "FWD: FWDType[%d] Need Set Target !\n", needsTarget);
    NS_MENU::CMenuController::GetInstance()->EnterPageByType(kForwardListPage, global_keys(needsTarget).listEntry, true);
    return 1;
}

// The line does not matter here, since there is one record for the whole phone.
int CGlobalFWD::SaveForwardData(int) {
    for (int kind : kKinds) SaveForwardElem(kind);
    // Written only while something is on. Switching everything off therefore leaves the last
    // combination in place for On to read.
    if (m_data.GetForwardType() != 0) configParser_SetConfigInt("ForwardTypeLastSaved", m_data.GetForwardType());
    return 1;
}

int CGlobalFWD::SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) {
    int result = 1;
    // All lines share one record, so the types stay pending during the loop (last argument 0) and
    // are removed after it. Removing them at the first line would make the other lines skip the
    // send unless it was forced.
    for (int line = iFirstLine; line <= iLastLine; ++line)
        if (m_data.SendSyncStatus(iSendTypes, line, bForce, 0) != 1) result = 0;
    m_data.RemoveSyncSendTypes(iSendTypes);
    return result;
}

// ---- CAccountFWD ----

CAccountFWD::CAccountFWD() : m_pData(new CFWDData[m_iAccountNum]) {}

// The array belongs to this object alone; the base class forbids copying, so it cannot be deleted
// twice.
CAccountFWD::~CAccountFWD() { delete[] m_pData; }

std::string CAccountFWD::GetFWDComKeyName(int key) {
    static const char* const kSuffixes[] = {"Enable", "Target", "On_Code", "Off_Code", "Timeout"};
    // The key indexes the table directly, so kSuffixes must keep the order of FWD_KEY_TYPE. A key
    // outside the range gives an empty name.
    return key >= 0 && key <= FWD_KEY_TIMEOUT ? kSuffixes[key] : "";
}

std::string CAccountFWD::GetFWDKeyName(int t, int key) {
    // The ring count exists for one kind only, so its key has no prefix. Busy with the target key
    // gives "BF_Target", while the timeout key gives plain "Timeout" for any kind.
    if (key == FWD_KEY_TIMEOUT) return GetFWDComKeyName(key);
    const char* prefix = t == FWD_TYPE_ALWAYS ? "AF_" : t == FWD_TYPE_BUSY ? "BF_" : t == FWD_TYPE_NO_ANSWER ? "TF_" : "";
    return prefix + GetFWDComKeyName(key);
}

CFWDData* CAccountFWD::GetFwdData(int iLineId) {
    if (!FD_CHECK_ACCOUNT_ID(iLineId)) return nullptr;
    return &m_pData[iLineId];
}

int CAccountFWD::Off(int iLineId, int bSave) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    for (int line = first; line <= last; ++line)
        for (int kind : kKinds) m_pData[line].SetForwardElem(kind, 0, nullptr, nullptr, nullptr);
    // SaveForwardData skips unmarked kinds, so lines that were already off and have no earlier
    // change cost no write.
    if (bSave != 0) SaveForwardData(iLineId);
    return 1;
}

int CAccountFWD::ProcessFWDKeyPress() {
    NS_MENU::CMenuController::GetInstance()->EnterPageByType(kPerAccountForwardPage, 0, true);
    // Nothing has changed yet at this point; 2 keeps the manager from treating the opened page as
    // a finished switch when it started from off.
    return 2;
}

int CAccountFWD::SaveForwardElem(int t, CFWDData& data, _HREGISTRY_* section) {
    if (section == nullptr) {
        FD_LogUnexpectedNull(__FILE__, __LINE__);
        return 0;
    }
    if ((data.GetChangedType() & t) == 0) return 0;
    const FWDElem& elem = *data.GetForwardElem(t);
    registrySetInt(section, GetFWDKeyName(t, FWD_KEY_ENABLE).c_str(), static_cast<int>(elem.bOn));
    registrySetString(section, GetFWDKeyName(t, FWD_KEY_TARGET).c_str(), elem.strTarget.c_str());
    registrySetString(section, GetFWDKeyName(t, FWD_KEY_ON_CODE).c_str(), elem.codes.GetOnCode());
    registrySetString(section, GetFWDKeyName(t, FWD_KEY_OFF_CODE).c_str(), elem.codes.GetOffCode());
    if (t == FWD_TYPE_NO_ANSWER) registrySetInt(section, GetFWDKeyName(t, FWD_KEY_TIMEOUT).c_str(), elem.iRingCount);
    // Flushed after each kind, so a save of three changed kinds flushes the section three times.
    registryFlush(section);
    return 1;
}

int CAccountFWD::LoadForwardElem(int t, CFWDData& data, _HREGISTRY_* section) {
    const auto text = [&](int key) {
        return ORV_SubClass::registryGetString(section, GetFWDKeyName(t, key).c_str(), "");
    };
    const Code_Info_s codes{text(FWD_KEY_ON_CODE), text(FWD_KEY_OFF_CODE)};
    // A missing "Timeout" reads as 5. A new record holds -1, so a first load of no answer,
    // switched off, already counts as a change from -1 to 5.
    const int ringCount = t == FWD_TYPE_NO_ANSWER
                              ? registryGetInt(section, GetFWDKeyName(t, FWD_KEY_TIMEOUT).c_str(), kDefaultRingCount)
                              : kDefaultRingCount;
    const int on = registryGetInt(section, GetFWDKeyName(t, FWD_KEY_ENABLE).c_str(), 0) == 1 ? 1 : 0;
    const std::string target = text(FWD_KEY_TARGET);
    return data.SetForwardElem(t, on, target.c_str(), &codes, &ringCount);
}

int CAccountFWD::SaveForwardData(int iLineId) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    for (int line = first; line <= last; ++line) {
        _HREGISTRY_* section = open_account_section(line);
        if (section == nullptr) continue;
        for (int kind : kKinds) SaveForwardElem(kind, m_pData[line], section);
    }
    return 1;
}

int CAccountFWD::ReloadConfig() {
    for (int line = 0; line < m_iAccountNum; ++line) {
        _HREGISTRY_* section = open_account_section(line);
        if (section == nullptr) continue;  // the record stays as it was
        // The snapshot is taken only once the section is open, so a skipped account also keeps its
        // earlier snapshot and changed kinds.
        m_pData[line].RemainFwdType();
        for (int kind : kKinds) LoadForwardElem(kind, m_pData[line], section);
    }
    return 1;
}

int CAccountFWD::SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) {
    int result = 1;
    for (int line = iFirstLine; line <= iLastLine; ++line) {
        CFWDData* data = GetFwdData(line);
        if (data == nullptr)
            result = 0;
        else
            data->SendSyncStatus(iSendTypes, line, bForce, 1);
    }
    return result;
}

// ---- CMultiFWD ----

int CMultiFWD::IsAvailable() const { return configParser_GetConfigInt("DssKeyFWDEnable") == 1 ? 1 : 0; }

int CMultiFWD::On(int keyIndex, const char* target) {
    if (IsAvailable() == 0) return 0;
    // The key must be allowed before its target matters: 0 lets the caller fall back to the
    // ordinary forward, while 2 does not. Neither touches a forward already running.
    if (target == nullptr || target[0] == '\0') return 2;
    FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Warning! not implement create tips !\n");
    m_bOn = 1;
    m_strTarget = target;
    m_iKeyIndex = keyIndex;
    return 1;
}

int CMultiFWD::Update(int keyIndex, const char* target) {
    // Changes only a forward that is already on; it does not start one.
    if (IsAvailable() == 0 || m_bOn == 0 || target == nullptr) return 0;
    if (target[0] == '\0') FWD_DND_LOG(LOGSINK_WARNING, "MultiFWD: Warning! Update MultiFWD to empty target !\n");
    if (keyIndex != m_iKeyIndex) FWD_DND_LOG(LOGSINK_WARNING, "MultiFWD: Warning! Unmatched key index !\n");
    // Taken even after either warning above, and the remembered key index stays. With an empty
    // target the manager's GetCallForwardTarget reports nothing to forward to.
    m_strTarget = target;
    return 1;
}
