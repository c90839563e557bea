// Do-not-disturb state and its holders (see DND.h).
#include "DND.h"

#include <cstdio>
#include <string>

#include "ActionURInterface.h"
#include "FWD_DNDSeam.h"
#include "MenuInterface.h"
#include "knobstore.h"
#include "orv_registry.h"

namespace {

// Keeps the do-not-disturb flag with its on and off codes, stores them and sends changes out. New
// values go through SetDNDData, which compares them with the old ones and marks the kinds of
// message now due in m_iSyncSendTypes. Saving and sending are separate later steps: a caller
// switches first, then calls SendSyncStatus, which works through the pending bits. The global
// holder answers for every line from one record, while the account holder indexes an array by
// line.
constexpr char kUserIni[] = "/config/user/user.ini";
constexpr int kPerAccountDndPage = 110;

_HREGISTRY_* open_account_section(int account) {
    char section[32];
    std::snprintf(section, sizeof section, "DNDAccount%d", account);
    return registryOpen(kUserIni, section);
}

}  // namespace

// ---- CDNDData ----

int CDNDData::SetDNDData(int bOn, const char* onCode, const char* offCode) {
    m_bChanged = 0;
    // The states are compared as plain numbers, so callers must keep to 0 and 1; the load paths
    // reduce any non-zero stored value to 1 for this reason.
    if (bOn != m_bOn) {
        m_bOn = bOn;
        m_codes.SetSendFlag(bOn);
        m_bChanged = 1;
        AddSyncSendTypes(SYNC_TYPE_ALL);
    }
    if (m_codes.SetOnCode(onCode)) m_bChanged = 1;
    if (m_codes.SetOffCode(offCode)) m_bChanged = 1;
    if (m_bChanged == 1) AddSyncSendTypes(SYNC_TYPE_FEATURE_CODE);
    return m_bChanged;
}

// The result is 1 even when no requested kind was pending, so it does not show that something was
// sent.
int CDNDData::SendSyncStatus(int iSendTypes, int iLineId, int bForce, int bRemoveTypes) {
    FWD_DND_LOG(LOGSINK_NORMAL, "DND: SendSyncStatus# iSendTypes[%d], iNeedSyncTypes[%d], iLineId[%d], bForce[%d]\n",
                iSendTypes, m_iSyncSendTypes, iLineId, bForce);
    if (iSendTypes == 0) return 0;
    static constexpr struct {
        int type;
        int (CDNDData::*send)(int);
    } kOrder[] = {{SYNC_TYPE_FEATURE_SYNC, &CDNDData::SendFeatureSync},
                  {SYNC_TYPE_FEATURE_CODE, &CDNDData::SendFeatureCode},
                  {SYNC_TYPE_ACTION_URL, &CDNDData::SendActionURL}};
    for (const auto& kind : kOrder) {
        // With the feature code and action URL requested but only the URL pending, a plain call
        // sends just the URL; with bForce both go out.
        if ((iSendTypes & kind.type) == 0 || ((m_iSyncSendTypes & kind.type) == 0 && bForce == 0)) continue;
        (this->*kind.send)(iLineId);
        // Without bRemoveTypes the bit stays set, which lets one record be sent for several lines
        // in turn.
        if (bRemoveTypes != 0) RemoveSyncSendTypes(kind.type);
    }
    return 1;
}

int CDNDData::SendFeatureSync(int iLineId) {
    NS_FD_EI::SyncToServer(1, iLineId, nullptr);
    return 1;
}

int CDNDData::SendFeatureCode(int iLineId) {
    if (const divertquietx_units_t* units = divertquiet_units()) {
        // The state at the time of sending picks the code, not the state when the kind became
        // pending.
        if (m_bOn != 0)
            units->send_on_code(iLineId, m_codes);
        else
            units->send_off_code(iLineId, m_codes);
    }
    return 1;
}

int CDNDData::SendActionURL(int iLineId) {
    ActionUrlData data;
    std::string user, server;
    const divertquietx_accounts_t* accounts = divertquiet_accounts();
    // When no address is found the action still goes out, with the address fields left as
    // constructed and only the line number filled in.
    if (accounts != nullptr && accounts->address(iLineId, user, server)) {
        data.strActiveUrl = "sip:" + user + "@" + server;
        data.strActiveUser = user;
        data.strActiveHost = server;
    }
    data.strExtra1 = std::to_string(iLineId);
    ActionUR_SendUrlAndData(m_bOn != 0 ? AUOpenDnd : AUCloseDnd, data);
    return 1;
}

// ---- CBaseDND ----

CBaseDND::CBaseDND() : m_iAccountNum(NS_FD_EI::AccountNum()) {}

// A line without a record counts as off.
int CBaseDND::IsDNDOn(int iLineId) {
    const CDNDData* data = GetDNDData(iLineId);
    return data != nullptr ? data->IsOn() : 0;
}

// Turns the line id into an inclusive range, so one account and ALL_LINES_ID take the same path
// into the holder's SendSyncStatusEx.
int CBaseDND::SendSyncStatus(int iSendTypes, int iLineId, int bForce) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    return SendSyncStatusEx(iSendTypes, first, last, bForce);
}

int CBaseDND::RemoveSyncStatus(int iSendTypes, int iLineId) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    int result = 1;
    for (int line = first; line <= last; ++line) {
        CDNDData* data = GetDNDData(line);
        if (data == nullptr)
            result = 0;
        else
            data->RemoveSyncSendTypes(iSendTypes);
    }
    return result;
}

int CBaseDND::SyncDNDData(int iLineId, int bOn) {
    CDNDData* data = GetDNDData(iLineId);
    if (data == nullptr) {
        FD_LogUnexpectedNull(__FILE__, __LINE__);
        return 0;
    }
    // The server reports only the state, so null codes keep the present ones. An unchanged state
    // is not saved again.
    if (data->SetDNDData(bOn, nullptr, nullptr) == 0) return 0;
    SaveDNDData(iLineId);
    return 1;
}

// ---- CGlobalDND ----

int CGlobalDND::ReloadConfig() {
    const std::string onCode = configParser_GetConfigString("DndOnCode");
    const std::string offCode = configParser_GetConfigString("DndOffCode");
    // Loading uses the same comparison as a switch by the user, so a stored state that differs
    // from memory becomes pending too.
    return m_data.SetDNDData(configParser_GetConfigInt("DndStatus") != 0 ? 1 : 0, onCode.c_str(), offCode.c_str());
}

int CGlobalDND::Switch(int iLineId, int bOn, int bSave) {
    if (m_data.SetDNDData(bOn, nullptr, nullptr) == 0) return 0;
    if (bSave != 0) SaveDNDData(iLineId);
    return 1;
}

int CGlobalDND::SaveDNDData(int) {
    configParser_SetConfigInt("DndStatus", m_data.IsOn());
    configParser_SetConfigString("DndOnCode", m_data.GetCodes().GetOnCode());
    configParser_SetConfigString("DndOffCode", m_data.GetCodes().GetOffCode());
    return 1;
}

int CGlobalDND::ProcessDNDKeyPress() {
    const int account = NS_FD_EI::DefaultAccountID();
    // Switches to the opposite of the present state and saves it; the result 1 then tells the
    // manager to run its change handling.
    Switch(account, IsDNDOn(account) != 0 ? 0 : 1, 1);
    return 1;
}

int CGlobalDND::SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) {
    int result = 1;
    for (int line = iFirstLine; line <= iLastLine; ++line)
        if (m_data.SendSyncStatus(iSendTypes, line, bForce, 0) != 1) result = 0;
    // All lines share one record, so the kinds are cleared once, after the loop. Clearing them
    // after account 0 would leave accounts 1 to 5 with nothing pending in an unforced call.
    m_data.RemoveSyncSendTypes(iSendTypes);
    return result;
}

// ---- CAccountDND ----

CAccountDND::CAccountDND() : m_pData(new CDNDData[m_iAccountNum]) {}

// Frees the array whose size came from m_iAccountNum, which the base constructor sets before the
// array is allocated.
CAccountDND::~CAccountDND() { delete[] m_pData; }

CDNDData* CAccountDND::GetDNDData(int iLineId) {
    // The check must come before the indexing; callers in the base class take null as "no record".
    if (!FD_CHECK_ACCOUNT_ID(iLineId)) return nullptr;
    return &m_pData[iLineId];
}

int CAccountDND::Switch(int iLineId, int bOn, int bSave) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    int changed = 0;
    for (int line = first; line <= last; ++line)
        if (m_pData[line].SetDNDData(bOn, nullptr, nullptr) != 0) changed = 1;
    // One changed account is enough to save the whole range, unchanged accounts included.
    if (changed != 0 && bSave != 0) SaveDNDData(iLineId);
    return changed;
}

int CAccountDND::SaveDNDData(int iLineId) {
    if (!FD_CHECK_LINE_ID(iLineId)) return 0;
    int first = 0, last = 0;
    FD_LineRange(iLineId, first, last);
    for (int line = first; line <= last; ++line) {
        _HREGISTRY_* section = open_account_section(line);
        if (section == nullptr) continue;
        const CDNDData& data = m_pData[line];
        registrySetInt(section, "DND", data.IsOn());
        registrySetString(section, "DND_On_Code", data.GetCodes().GetOnCode());
        registrySetString(section, "DND_Off_Code", data.GetCodes().GetOffCode());
        registryFlush(section);
    }
    return 1;
}

int CAccountDND::ReloadConfig() {
    for (int line = 0; line < m_iAccountNum; ++line) {
        _HREGISTRY_* section = open_account_section(line);
        if (section == nullptr) continue;
        const std::string onCode = ORV_SubClass::registryGetString(section, "DND_On_Code", "");
        const std::string offCode = ORV_SubClass::registryGetString(section, "DND_Off_Code", "");
        // A missing code arrives as an empty string, not null, so it is handed over as a value,
        // unlike in Switch, where null keeps the present code.
        m_pData[line].SetDNDData(registryGetInt(section, "DND", 0) != 0 ? 1 : 0, onCode.c_str(), offCode.c_str());
    }
    return 1;
}

int CAccountDND::ProcessDNDKeyPress() {
    NS_MENU::CMenuController::GetInstance()->EnterPageByType(kPerAccountDndPage, 0, true);
    // Nothing has been switched yet, and the result 2 makes the manager skip its change handling.
    return 2;
}

// Each account has its own record, so a kind can be cleared as soon as it is sent without
// affecting the accounts still to come. Only a missing record makes the result 0.
int CAccountDND::SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) {
    int result = 1;
    for (int line = iFirstLine; line <= iLastLine; ++line) {
        CDNDData* data = GetDNDData(line);
        if (data == nullptr)
            result = 0;
        else
            data->SendSyncStatus(iSendTypes, line, bForce, 1);
    }
    return result;
}
