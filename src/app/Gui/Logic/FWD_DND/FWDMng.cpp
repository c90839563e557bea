// The forward manager (see FWDMng.h).
#include "FWDMng.h"

#include "AccountInterface.h"
#include "FWD_DNDSeam.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "orvmsghandler_extra.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// Configuration areas of BROAD_MSG_CONFIG_CHANGE handled here.
constexpr WPARAM ST_FORWARD = 1;
constexpr WPARAM ST_SIP_ADVANCED = 28;
constexpr WPARAM ST_FORWARD_MULTI = 43;

constexpr int kForwardStatus = 4;  // the status list's forward entry
constexpr int kNotAnAccount = 16;  // wParam of an account change that names no account
constexpr int kForwardCodeKind = 1;

// Two states count as registered, so a move between them is no change for OnAccountChange.
bool registered(int state) { return state == LS_REGISTERED || state == LS_SYSTEM_DEFAULT_ACCOUNT; }

// A target from the network that would not survive the line-based store and report.
bool has_control_character(const std::string& text) {
    // Read as unsigned char on purpose: where char is signed, a UTF-8 byte such as 0xC3 would be
    // -61 and wrongly count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20) return true;
    return false;
}

}  // namespace

// Built on the first call. The message handlers are static and reach the manager's state through
// here.
CFWDMng* CFWDMng::GetInstance() {
    static CFWDMng instance;
    return &instance;
}

// One entry per account, sized once at construction; the account check in IsForwardSync and
// SetSyncStatus guards the index.
CFWDMng::CFWDMng() : m_pSyncStatus(new FWDSyncStat[NS_FD_EI::AccountNum()]) {}

CFWDMng::~CFWDMng() { delete[] m_pSyncStatus; }

CBaseFWD* CFWDMng::GetFWDObject() {
    // Only mode 1 selects the account records; any other value means the phone-wide ones. The
    // choice is made anew on each call, so changing m_iMode redirects all later calls.
    if (m_iMode == 1) return &m_accountFWD;
    return &m_globalFWD;
}

int CFWDMng::IsForwardOn(int iLineId, int t) {
    if (IsForwardActive() == 0) return 0;
    const int type = GetFWDObject()->GetForwardType(iLineId);
    // Kind 0 asks whether anything at all is on.
    if (t == 0) return type != 0 || m_multiFWD.IsEnabled() != 0 ? 1 : 0;
    // The forward of a programmable key counts as always forward, whatever the holder's own
    // switches say.
    if (m_multiFWD.IsEnabled() != 0 && t == FWD_TYPE_ALWAYS) return 1;
    return (type & t) != 0 ? 1 : 0;
}

int CFWDMng::IsForwardOn() { return IsForwardOn(NS_FD_EI::DefaultAccountID(), 0); }

int CFWDMng::GetCallForwardTarget(int iLineId, int t, std::string& target) {
    if (IsForwardOn(iLineId, t) == 0) return 0;
    if (IsForwardSync(iLineId, t) == 1) return 0;  // the server forwards this kind itself
    // While the programmable key's forward runs, its target replaces the stored one for every kind
    // that passed the checks above.
    if (m_multiFWD.IsEnabled() != 0) {
        target = m_multiFWD.GetForwardTarget();
    } else {
        // Kind 0 can pass IsForwardOn but has no element of its own, so it must stop here.
        if (CFWDData::IsValidFWDType(t) == 0) return 0;
        const FWDElem* elem = GetFWDElemData(iLineId, t);
        if (elem == nullptr) return 0;
        target = elem->strTarget;
    }
    // The target has been filled in by now even if it is refused, so callers must go by the result
    // and not by the string.
    if (BeAllowFwdTo(target.c_str()) == 0) return 0;
    return target.empty() ? 0 : 1;
}

int CFWDMng::BeAllowFwdTo(const char* target) {
    // Without a prefix, or with international calls allowed, there is nothing to compare. The null
    // test must come before the string is built from the pointer.
    if (target == nullptr || m_strInternationalPrefix.empty() || m_bInternationalAllowed != 0) return 1;
    // Compares only the start of the text. With the prefix "00", "00123" is refused and "1002"
    // passes; a target shorter than the prefix cannot match and passes as well.
    if (std::string(target).compare(0, m_strInternationalPrefix.size(), m_strInternationalPrefix) == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "no allow fwd to:%s\n", target);
        return 0;
    }
    return 1;
}

int CFWDMng::ForwardIncomingCall(int iLineId, int x, int t) {
    std::string target;
    // On 0 nothing has been requested and no status has been set, so the call is left as it was.
    if (GetCallForwardTarget(iLineId, t, target) != 1) return 0;
    NS_FD_EI::RequestForward(iLineId, x, target.c_str());
    NS_FD_EI::SetFwdTarget(target.c_str());
    NS_FD_EI::SetStatus(15, 1);
    return 1;
}

// Holds what SetSyncStatus last recorded for the account. A value of 1 makes GetCallForwardTarget
// leave the call alone, so that it is not forwarded by the phone as well.
int CFWDMng::IsForwardSync(int iLineId, int t) {
    if (!FD_CHECK_ACCOUNT_ID(iLineId)) return 0;
    const FWDSyncStat& stat = m_pSyncStatus[iLineId];
    switch (t) {
        case FWD_TYPE_ALWAYS: return stat.iCFA;
        case FWD_TYPE_BUSY: return stat.iCFB;
        case FWD_TYPE_NO_ANSWER: return stat.iCFNA;
        default: return 0;
    }
}

int CFWDMng::SetSyncStatus(int iLineId, int types, int value) {
    if (!FD_CHECK_ACCOUNT_ID(iLineId)) return 0;
    FWDSyncStat& stat = m_pSyncStatus[iLineId];
    // The kinds are a mask, so one call can set several marks to the same value; kinds outside the
    // mask keep theirs.
    if ((types & FWD_TYPE_ALWAYS) != 0) stat.iCFA = value;
    if ((types & FWD_TYPE_BUSY) != 0) stat.iCFB = value;
    if ((types & FWD_TYPE_NO_ANSWER) != 0) stat.iCFNA = value;
    FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Sync Status-- account:%d CFA:%d CFB:%d CFNA:%d\n", iLineId, stat.iCFA,
                stat.iCFB, stat.iCFNA);
    return 1;
}

int CFWDMng::SyncForwardData(int iLineId, int t, int bOn, const std::string& target, int ringCount) {
    if (IsForwardActive() == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Sync Forward Data [TYPE=%d, ON=%d] On FWD Disabled !\n", t, bOn);
        // Only a report of "on" is answered, and by force, since it disagrees with a phone on
        // which forwarding is inactive. The record itself is not touched.
        if (bOn == 1) SendSyncStatus(SYNC_TYPE_FEATURE_SYNC, iLineId, 1);
        return 0;
    }
    // Tested before anything is stored, so a refused report changes neither the sync mark nor the
    // settings.
    if (has_control_character(target)) {
        FWD_DND_LOG(LOGSINK_WARNING, "FWD: Sync Forward Data [TYPE=%d] refused: control character in the target !\n",
                    t);
        return 0;
    }
    // The mark is set even when the settings turn out to be the same, because the server's role
    // can change without them.
    SetSyncStatus(iLineId, t, bOn);
    const int before = IsForwardOn();
    if (GetFWDObject()->SyncForwardData(iLineId, t, bOn, target, ringCount) == 0) return 0;
    // A state taken from the server goes back only as the action URL.
    OnFWDDataChanged(before != IsForwardOn() ? 1 : 0, 0, SYNC_TYPE_ACTION_URL, 1);
    return 1;
}

int CFWDMng::ProcessFWDKeyPress(int bDssKey, int keyIndex, const char* target) {
    FWD_DND_LOG(LOGSINK_NORMAL, "FWD: ProcessFWDKeyPress DSSKey[%d] KeyIndex[%d]\n", bDssKey, keyIndex);
    if (IsForwardActive() == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "FWD: FWD is disabled !\n");
        return 0;
    }
    if (configParser_GetConfigInt("EnableAlwaysSetFWD") != 0) {
        const divertquietx_talk_t* talk = divertquiet_talk();
        // With this setting nonzero a key press goes on only while a session exists. Otherwise it
        // ends with 1 although nothing was changed.
        if (talk == nullptr || !talk->session_exist(false)) return 1;
    }
    const int before = IsForwardOn();
    int result = 0;
    if (before == 1) {
        GetFWDObject()->ProcessFWDKeyPress();
        m_multiFWD.Off();
        result = 1;
    } else {
        // The key's own target is tried only in mode 0. Result 0, not available, falls through to
        // the holder; result 2, no target, does not.
        if (bDssKey != 0 && m_iMode == 0) result = m_multiFWD.On(keyIndex, target);
        if (result == 0) result = GetFWDObject()->ProcessFWDKeyPress();
    }
    FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Key Process Return: %d\n", result);
    // Only 1 leads to a refresh and a send. With 2 no switch has taken place: either a page was
    // opened or the key had no target.
    if (result == 1) OnFWDDataChanged(before != IsForwardOn() ? 1 : 0, 0, SYNC_TYPE_ALL, 0);
    return result;
}

int CFWDMng::UpdateMultiFWD(int keyIndex, const char* target) {
    return IsForwardActive() != 0 ? m_multiFWD.Update(keyIndex, target) : 0;
}

int CFWDMng::Off(int iLineId, int bSave) {
    // Taken before the change, because the status entry is refreshed only when the overall on
    // state differs afterwards.
    const int before = IsForwardOn();
    if (GetFWDObject()->Off(iLineId, bSave) == 0) return 0;
    OnFWDDataChanged(before != IsForwardOn() ? 1 : 0, 0, SYNC_TYPE_ALL, 1);
    return 1;
}

int CFWDMng::EnabledFWD() {
    if (m_bEnabled != 0) return 1;
    // Set before the activity test, so that the test already counts the feature as enabled.
    m_bEnabled = 1;
    return IsForwardActive() != 0 ? ReloadFeatureConfig() : 0;
}

int CFWDMng::DisabledFWD(int) {
    if (m_bEnabled == 0) return 1;
    // Must be read before the flag is cleared: switching off is due only if forwarding was active
    // until now.
    const int was = IsForwardActive();
    m_bEnabled = 0;
    // Not saved, so the stored settings are still there for the reload in EnabledFWD.
    return was != 0 ? Off(ALL_LINES_ID, 0) : 0;
}

int CFWDMng::SendSyncStatus(int iSendTypes, int iLineId, int bForce) {
    if (iSendTypes == 0) return 0;
    // Codes are held back until Init has finished. They are taken out of the request before the
    // holder sees it, so the holder does not clear them and they remain pending.
    if (m_bInitializing != 0) iSendTypes &= ~SYNC_TYPE_FEATURE_CODE;
    return GetFWDObject()->SendSyncStatus(iSendTypes, iLineId, bForce);
}

void CFWDMng::SetUiSatus(int bOn) {
    const divertquietx_units_t* units = divertquiet_units();
    if (units == nullptr) return;
    if (bOn != 0)
        units->add_status(kForwardStatus, "");
    else
        units->remove_status(kForwardStatus);
}

// The common last step of the changes made here: status entry, key lights and screen first, then
// the synchronisation for all lines. Callers work out bStatusChanged themselves by comparing
// IsForwardOn before and after; passing 0 as iSyncTypes refreshes the display without sending.
int CFWDMng::OnFWDDataChanged(int bStatusChanged, int bModeChanged, int iSyncTypes, int bUpdateDSSKey) {
    FWD_DND_LOG(LOGSINK_NORMAL,
                "FWD: OnFWDDataChanged bStatusChanged[%d], bModeChanged[%d], iSyncTypes[%d], bUpdateDSSKey[%d]\n",
                bStatusChanged, bModeChanged, iSyncTypes, bUpdateDSSKey);
    if (bStatusChanged != 0) SetUiSatus(IsForwardOn(NS_FD_EI::DefaultAccountID(), 0));
    if (bUpdateDSSKey != 0) {
        NS_FD_EI::UpdateDSSKeyStatusByFWDChanged();
        NS_FD_EI::UpDateDSSKeyCustomFWDLight();
    }
    if (bModeChanged != 0)
        NS_FD_EI::UpdateWnd();
    else
        NS_FD_EI::IdleUpdate();
    // The mode flag doubles as the force flag: after a mode change the requested types are sent
    // whether or not the new holder has them pending.
    SendSyncStatus(iSyncTypes, ALL_LINES_ID, bModeChanged);
    return 1;
}

int CFWDMng::ReloadFeatureConfig() {
    if (IsForwardActive() == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "FWD: Forward is not active !\n");
        return 0;
    }
    const int before = IsForwardOn();
    m_strInternationalPrefix = configParser_GetConfigString("ForwardInternationalNumber");
    m_bInternationalAllowed = configParser_GetConfigInt("ForwardInternationalEnable") != 0 ? 1 : 0;
    // Switched off after "before" was read, so that losing the key's forward still shows up as a
    // change of status.
    m_multiFWD.Off();
    const int mode = configParser_GetConfigInt("ForwardMode");
    const int modeChanged = mode != m_iMode ? 1 : 0;
    if (modeChanged != 0) {
        // The old mode's kinds go off in memory, and that change is sent.
        GetFWDObject()->Off(ALL_LINES_ID, 0);
        SendSyncStatus(SYNC_TYPE_ALL, ALL_LINES_ID, 0);
        // Must follow the two calls above, since GetFWDObject chooses by m_iMode. Set earlier,
        // they would switch off the new holder and leave the old one's kinds on.
        m_iMode = mode;
    }
    // Runs on the holder of the mode now in force and reads its stored settings, so switching
    // modes back and forth brings each mode's own settings back.
    GetFWDObject()->ReloadConfig();
    OnFWDDataChanged(before != IsForwardOn() ? 1 : 0, modeChanged, SYNC_TYPE_ALL, 1);
    return 1;
}

int CFWDMng::ReloadAdvConfig() {
    const int was = IsForwardActive();
    m_bNotForbidden = configParser_GetConfigInt("ForwardForbidden") == 0 ? 1 : 0;
    // 1 is returned only when forwarding became active or inactive; a reload that leaves this as
    // it was does no further work.
    if (IsForwardActive() == was) return 0;
    if (IsForwardActive() != 0)
        ReloadFeatureConfig();
    else
        Off(ALL_LINES_ID, 0);  // in memory only: the stored settings come back with forwarding
    return 1;
}

int CFWDMng::ReloadConfig() {
    // If activity changed, ReloadAdvConfig has already reloaded or switched off everything, and a
    // second reload would only repeat it.
    if (ReloadAdvConfig() != 0) return 1;
    return ReloadFeatureConfig();
}

int CFWDMng::Init() {
    // Loaded before the handlers are registered, so the first message finds the settings in place.
    ReloadConfig();
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, OnAccountChange);
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_DEFAULT_CHANGED, ACCOUNT_DEFAULT_CHANGED, OnAccountChange);
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnConfigChange);
    // Cleared last, so the load above sends no feature codes. From here on a change or a new
    // registration may send them.
    m_bInitializing = 0;
    return 1;
}

int CFWDMng::OnMultiForward(ORV_MsgQueueHelper::msgObject& msg) {
    if (IsForwardActive() == 0) return -1;
    if (msg.GetExtraData() == nullptr || msg.GetExtraSize() <= 0) {
        FWD_DND_LOG(LOGSINK_WARNING, "Error! Multi FWD Target is NULL !\n");
        return -1;
    }
    // Copied into a string of its own, which gives On the terminated text it needs.
    const std::string target = orvx_msg_extra_text(msg);  // within the extra data, terminated or not
    const int before = IsForwardOn();
    if (m_multiFWD.On(static_cast<int>(msg.lParam), target.c_str()) == 0) return 0;
    // No synchronisation type is passed: the key's forward lives in memory, and the holder's
    // settings did not change.
    OnFWDDataChanged(before != IsForwardOn() ? 1 : 0, 0, 0, 1);
    return 1;
}

int CFWDMng::OnConfigChange(ORV_MsgQueueHelper::msgObject& msg) {
    FWD_DND_LOG(LOGSINK_NORMAL, "FWD: OnConfigChange message[%x] wparam[%d] lparam[%d]\n", msg.message,
                static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    CFWDMng* manager = GetInstance();
    switch (msg.wParam) {
        case ST_FORWARD:
            // A result of -1 marks a message on which nothing was done.
            if (manager->IsForwardActive() == 0) return -1;
            manager->ReloadFeatureConfig();
            if (const divertquietx_keys_t* keys = divertquiet_keys()) keys->update_fwd_light();
            return 1;
        case ST_FORWARD_MULTI:
            return manager->OnMultiForward(msg);
        case ST_SIP_ADVANCED:
            // Not guarded by an activity test, because this reload is what can make forwarding
            // active again.
            manager->ReloadAdvConfig();
            return 1;
        default:
            return -1;
    }
}

int CFWDMng::OnAccountChange(ORV_MsgQueueHelper::msgObject& msg) {
    CFWDMng* manager = GetInstance();
    if (msg.message == ACCOUNT_DEFAULT_CHANGED) {
        FWD_DND_LOG(LOGSINK_NORMAL, "FWD: change current account to [%d]\n", NS_FD_EI::DefaultAccountID());
        // Status is passed as changed without a comparison: the default account has already moved,
        // so its earlier state can no longer be asked for. Nothing is sent, as no setting changed.
        manager->OnFWDDataChanged(1, 0, 0, 1);
        return 1;
    }
    if (msg.message != ACCOUNT_STATUS_CHANGED) return -1;
    const int account = static_cast<int>(msg.wParam);
    if (account == kNotAnAccount) return -1;
    const divertquietx_accounts_t* accounts = divertquiet_accounts();
    const int now = accounts != nullptr ? accounts->state(account) : -1;
    // lParam is taken as the earlier state. Only gaining or losing registration goes on; a step
    // between two unregistered states, or between the two registered ones, ends here.
    if (registered(now) == registered(static_cast<int>(msg.lParam))) return -1;
    const divertquietx_units_t* units = divertquiet_units();
    if (units != nullptr && units->is_skip_code_send(kForwardCodeKind, account)) {
        FWD_DND_LOG(LOGSINK_NORMAL, "Skip FWD code sending on init. LineId[%d]\n", account);
        return 1;
    }
    // Forced, because the codes are usually no longer pending from an earlier send. All kinds of
    // this account are sent again, on codes and off codes alike.
    manager->SendSyncStatus(SYNC_TYPE_FEATURE_CODE, account, 1);
    return 1;
}
