// The do-not-disturb manager (see DNDMng.h).
#include "DNDMng.h"

#include "AccountInterface.h"
#include "FWD_DNDSeam.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// Configuration areas of BROAD_MSG_CONFIG_CHANGE handled here.
constexpr WPARAM ST_CALLWAITING = 11;
// This area rereads only DndForbidden; the other two reload the mode and the stored state.
constexpr WPARAM ST_SIP_ADVANCED = 28;
constexpr WPARAM ST_DND = 30;

constexpr int kDndStatus = 2;        // the status list's DND entry
constexpr int kNotAnAccount = 16;    // wParam of an account change that names no account

// The system default account counts as registered, so a move between these two states is no change
// for OnAccountChange.
bool registered(int state) { return state == LS_REGISTERED || state == LS_SYSTEM_DEFAULT_ACCOUNT; }

}  // namespace

CDNDMng* CDNDMng::GetInstance() {
    static CDNDMng instance;
    return &instance;
}

// The trailing parentheses zero the array, so each account reads as 0 until a report arrives.
CDNDMng::CDNDMng() : m_pSyncStatus(new int[NS_FD_EI::AccountNum()]()) {}

CDNDMng::~CDNDMng() { delete[] m_pSyncStatus; }

CBaseDND* CDNDMng::GetDNDObject() {
    // The mode starts at -1, so the phone-wide holder answers until ReloadFeatureConfig has read
    // DndMode.
    if (m_iMode == 1) return &m_accountDND;
    return &m_globalDND;
}

// The test sits in front of the holder, so a state still held in memory does not show while DND is
// inactive.
int CDNDMng::IsDNDOn(int iLineId) {
    if (IsDNDActive() == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "DND: forbidden !\n");
        return 0;
    }
    return GetDNDObject()->IsDNDOn(iLineId);
}

int CDNDMng::IsDNDOn() { return IsDNDOn(NS_FD_EI::DefaultAccountID()); }

int CDNDMng::IsDNDSync(int iLineId) {
    if (!FD_CHECK_ACCOUNT_ID(iLineId)) return 0;
    return m_pSyncStatus[iLineId];
}

int CDNDMng::SetSyncStatus(int iLineId, int value) {
    if (!FD_CHECK_ACCOUNT_ID(iLineId)) return 0;
    m_pSyncStatus[iLineId] = value;
    return 1;
}

int CDNDMng::SendSyncStatus(int iSendTypes, int iLineId, int bForce) {
    if (iSendTypes == 0) return 0;
    // Only the request is trimmed: the feature code stays pending in the record and can go out
    // with a later request.
    if (m_bInitializing != 0) iSendTypes &= ~SYNC_TYPE_FEATURE_CODE;
    return GetDNDObject()->SendSyncStatus(iSendTypes, iLineId, bForce);
}

void CDNDMng::SetUiSatus(int bOn) {
    const divertquietx_units_t* units = divertquiet_units();
    if (units == nullptr) return;
    if (bOn != 0)
        units->add_status(kDndStatus, "");
    else
        units->remove_status(kDndStatus);
}

int CDNDMng::OnDNDDataChanged(int bStatusChanged, int bModeChanged, int iSyncTypes, int iLineId) {
    FWD_DND_LOG(LOGSINK_NORMAL,
                "DND: OnDNDDataChanged bStatusChanged[%d], bModeChanged[%d], iSyncTypes[%d], iLineId[%d]\n",
                bStatusChanged, bModeChanged, iSyncTypes, iLineId);
    // Both ways of naming the default account give the same account.
    if (bStatusChanged != 0) SetUiSatus(IsDNDOn(NS_FD_EI::DefaultAccountID()));
    NS_FD_EI::UpdateDNDLight();
    // Testing for a change of mode as well covers a move from mode 1 to 0, when m_iMode already
    // holds the new value.
    if (bModeChanged != 0 || m_iMode == 1) NS_FD_EI::UpdateStatusByDNDChanged(1, iLineId == ALL_LINES_ID ? -1 : iLineId);
    if (bModeChanged != 0)
        NS_FD_EI::UpdateWnd();
    else
        NS_FD_EI::IdleUpdate();
    // A change of mode forces the sending, because the newly selected holder may have loaded the
    // state it already had and so have nothing pending.
    SendSyncStatus(iSyncTypes, iLineId, bModeChanged);
    return 1;
}

int CDNDMng::On(int iLineId) {
    if (IsDNDActive() == 0) return 0;
    // Switch also gives 0 when the state was already on, so turning DND on twice refreshes and
    // sends only once.
    if (GetDNDObject()->Switch(iLineId, 1, 1) == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "DND: Fail to turn on DND !\n");
        return 0;
    }
    OnDNDDataChanged(1, 0, SYNC_TYPE_ALL, iLineId);
    return 1;
}

// Unlike On, this does not test IsDNDActive: DisabledDND and ReloadAdvConfig call it just after
// DND became inactive, and the off state must still be shown and sent.
int CDNDMng::Off(int iLineId, int bSave) {
    if (GetDNDObject()->Off(iLineId, bSave) == 0) return 0;
    OnDNDDataChanged(1, 0, SYNC_TYPE_ALL, iLineId);
    return 1;
}

int CDNDMng::ProcessDNDKeyPress(int, int) {
    if (IsDNDActive() == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "DND: DND is disabled !\n");
        return 0;
    }
    // In mode 0 one state holds for all accounts, so the change must be sent for all of them. In
    // mode 1 the holder returns 2 and the line goes unused.
    const int line = m_iMode != 0 ? NS_FD_EI::DefaultAccountID() : ALL_LINES_ID;
    const int before = IsDNDOn();
    const int result = GetDNDObject()->ProcessDNDKeyPress();
    if (result == 1) OnDNDDataChanged(before != IsDNDOn() ? 1 : 0, 0, SYNC_TYPE_ALL, line);
    return result;
}

int CDNDMng::SyncDNDData(int iLineId, int bOn) {
    if (IsDNDActive() == 0) {
        FWD_DND_LOG(LOGSINK_NORMAL, "DND: Sync DND Data [On=%d] when disabled !\n", bOn);
        // Tell the server the phone's own state: off.
        if (bOn == 1) SendSyncStatus(SYNC_TYPE_FEATURE_SYNC, iLineId, 1);
        return 0;
    }
    // Noted before the comparison, so the report is kept even when it matches the phone's own
    // state and the method returns 0.
    SetSyncStatus(iLineId, bOn);
    // This looks at the default account only. In per-account mode, a report for account 2 while
    // account 0 is the default leaves both readings equal, so the status entry is not touched.
    const int before = IsDNDOn();
    if (GetDNDObject()->SyncDNDData(iLineId, bOn) == 0) return 0;
    // A state taken from the server goes back only as the action URL.
    OnDNDDataChanged(before != IsDNDOn() ? 1 : 0, 0, SYNC_TYPE_ACTION_URL, iLineId);
    return 1;
}

int CDNDMng::EnabledDND() {
    if (m_bEnabled != 0) return 1;
    m_bEnabled = 1;
    // DisabledDND switches off in memory only, so the stored state has to be loaded again here.
    // While DND is still forbidden the result is 0.
    return IsDNDActive() != 0 ? ReloadFeatureConfig() : 0;
}

int CDNDMng::DisabledDND() {
    if (m_bEnabled == 0) return 1;
    // Read before the flag is cleared, since afterwards it would give 0 every time and the
    // switching off would be skipped.
    const int was = IsDNDActive();
    m_bEnabled = 0;
    return was != 0 ? Off(ALL_LINES_ID, 0) : 0;
}

int CDNDMng::ReloadFeatureConfig() {
    if (IsDNDActive() == 0) return 0;
    // Read through the old holder, before the mode is replaced. Going from mode 0 with DND on to
    // mode 1 with the default account off gives 1 before and 0 after, so both change flags are
    // set.
    const int before = IsDNDOn();
    const int oldMode = m_iMode;
    // The mode must be set before GetDNDObject is called, or the wrong holder would be loaded.
    m_iMode = configParser_GetConfigInt("DndMode");
    GetDNDObject()->ReloadConfig();
    OnDNDDataChanged(before != IsDNDOn() ? 1 : 0, oldMode != m_iMode ? 1 : 0, SYNC_TYPE_ALL, ALL_LINES_ID);
    return 1;
}

int CDNDMng::ReloadAdvConfig() {
    const int was = IsDNDActive();
    m_bNotForbidden = configParser_GetConfigInt("DndForbidden") == 0 ? 1 : 0;
    // If DND is also disabled, a change of DndForbidden leaves the activity at 0 and there is
    // nothing to do.
    if (IsDNDActive() == was) return 0;
    if (IsDNDActive() != 0)
        ReloadFeatureConfig();
    else
        Off(ALL_LINES_ID, 0);  // in memory only: the stored state comes back with DND
    return 1;
}

int CDNDMng::ReloadConfig() {
    // A result of 1 means the activity flipped and the state was already reloaded or switched off,
    // so a second load is not needed.
    if (ReloadAdvConfig() != 0) return 1;
    return ReloadFeatureConfig();
}

int CDNDMng::Init() {
    ReloadConfig();
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, OnAccountChange);
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_DEFAULT_CHANGED, ACCOUNT_DEFAULT_CHANGED, OnAccountChange);
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnConfigChange);
    // Cleared last, so the first load above runs with feature codes held back.
    m_bInitializing = 0;
    return 1;
}

int CDNDMng::OnConfigChange(ORV_MsgQueueHelper::msgObject& msg) {
    CDNDMng* manager = GetInstance();
    switch (msg.wParam) {
        case ST_DND:
        case ST_CALLWAITING:
            if (manager->IsDNDActive() == 0) return 0;
            manager->ReloadFeatureConfig();
            return 1;
        case ST_SIP_ADVANCED:
            manager->ReloadAdvConfig();
            return 1;
        default:
            return -1;
    }
}

int CDNDMng::OnAccountChange(ORV_MsgQueueHelper::msgObject& msg) {
    CDNDMng* manager = GetInstance();
    if (msg.message == ACCOUNT_DEFAULT_CHANGED) {
        FWD_DND_LOG(LOGSINK_NORMAL, "DND: change current account: -> %d\n", NS_FD_EI::DefaultAccountID());
        // The state itself is the same and only the default account differs, so the display is
        // refreshed and, with no kinds given, nothing is sent.
        manager->OnDNDDataChanged(1, 0, 0, ALL_LINES_ID);
        return 1;
    }
    if (msg.message != ACCOUNT_STATUS_CHANGED) return -1;
    const int account = static_cast<int>(msg.wParam);
    if (account == kNotAnAccount) return 0;
    const divertquietx_accounts_t* accounts = divertquiet_accounts();
    const int now = accounts != nullptr ? accounts->state(account) : -1;
    // Only a crossing between registered and not registered goes further; two states on the same
    // side end here.
    if (registered(now) == registered(static_cast<int>(msg.lParam))) return 1;
    const divertquietx_units_t* units = divertquiet_units();
    if (units != nullptr && units->is_skip_code_send(2, account)) {
        FWD_DND_LOG(LOGSINK_NORMAL, "Skip DND code sending on init. LineId[%d]\n", account);
        return 1;
    }
    // Forced, because the code may have been sent before and no longer be pending. Going through
    // the manager keeps the start-up restriction in force.
    manager->SendSyncStatus(SYNC_TYPE_FEATURE_CODE, account, 1);
    return 1;
}
