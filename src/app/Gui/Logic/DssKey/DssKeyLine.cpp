// The line key (see DssKeyLine.h).
#include "DssKeyLine.h"

#include <cstdio>

#include "AccountManager.h"
#include "BroadSoftSCAInterface.h"
#include "DssKeyLog.h"
#include "DssKeyTalkSeam.h"
#include "modFWD_DND.h"
#include "uistub_screens.h"
#include "uistub_window.h"

namespace {

// Red with a slow flash.
constexpr int kParkedLight = 7;
// The line state the call logic gives a key it lit for a bound session.
constexpr int kLineUsedByCall = 10;
constexpr int kStatusInUse = 3;
// Shared-line kinds of an account: shared call appearance, bridged line.
constexpr int kSharedCallAppearance = 1;
constexpr int kBridgedLine = 2;
// Keys per page of an expansion module.
constexpr int kKeysPerEXPPage = 20;

CAccount* AccountOf(int id) { return CAccountManager::GetInstance()->GetAccountByAccountId(id); }

}  // namespace

CDssKeyLine::CDssKeyLine() { m_eType = DT_LINE; }

void CDssKeyLine::InitDssKeyImpl(DssKeyLogicData& data) {
    CDssKeyBindSession::InitDssKeyImpl(data);
    m_eLockType = data.iLineKeyKind;
    // Comes last because it reads m_iAccount and replaces m_strLabel; what the base step sets must
    // already be in place.
    CorrectRealBindAccount();
}

// The account in effect, which can differ from the configured m_iAccount when that is negative.
int CDssKeyLine::GetRealAccount() const { return m_iRealLineId; }

CAccount* CDssKeyLine::RealAccount() const { return AccountOf(m_iRealLineId); }

bool CDssKeyLine::HasBoundSession() const {
    const dsskeyx_talk_t* talk = dsskey_talk();
    // The lookup takes a non-const key, hence the cast. Without the call logic's table the key
    // counts as unbound.
    return talk != nullptr && talk->session_by_key(const_cast<CDssKeyLine*>(this)) != nullptr;
}

// ---- Account and label ----

std::string CDssKeyLine::GetLabelFromAccount(const CAccount* account) {
    if (account == nullptr) return "Line 1";
    const LINE_STATE state = account->GetAccountState();
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyLine::GetLabelFromAccount state = %d\n", state);
    if (state != LS_DISABLE) return account->GetLabel();
    char label[32];
    std::snprintf(label, sizeof label, "%s%d", "Line ", account->GetAccountId() + 1);
    return label;
}

std::string CDssKeyLine::GetLabelOfRealAccount() const { return GetLabelFromAccount(RealAccount()); }

// Works out the account in effect and its label. A negative m_iAccount selects the usable account
// the manager offers; if there is none, m_iRealLineId keeps its earlier value and the label stays
// empty.
void CDssKeyLine::CorrectRealBindAccount() {
    m_strLabel.clear();
    if (m_iAccount < 0) {
        CAccount* usable = CAccountManager::GetInstance()->GetUsableAccount(true);
        if (usable == nullptr) {
            DSSKEY_LOG(LOGSINK_WARNING, "no found account\n");
        } else {
            m_iRealLineId = usable->GetAccountId();
            m_strLabel = GetLabelFromAccount(usable);
        }
    } else {
        // The configured id is kept even if no such account exists; the label is then empty and
        // RealAccount gives null.
        m_iRealLineId = m_iAccount;
        if (CAccount* account = AccountOf(m_iRealLineId)) m_strLabel = GetLabelFromAccount(account);
    }
    DSSKEY_LOG(LOGSINK_NORMAL, "m_iRealLineId = %d, m_strLabel = %s\n", m_iRealLineId, m_strLabel.c_str());
}

std::string CDssKeyLine::GetCallOutNumber() const {
    CAccount* account = RealAccount();
    // Only a bridged line has a number of its own to call; other kinds give an empty text.
    if (account == nullptr || account->GetBLAType() != kBridgedLine) return std::string();
    return account->GetBLANumber();
}

// ---- Line status ----

int CDssKeyLine::MapLineState(LINE_STATE state) const {
    // States without a case below keep this 0.
    int status = 0;
    // Switches on an int so that kLineUsedByCall, a plain number, can stand beside the enum's own
    // names.
    switch (static_cast<int>(state)) {
        case LS_UNKNOW:
        case LS_INEXISTENCE:
            status = -1;
            break;
        case LS_DISABLE:
            status = 4;
            break;
        case LS_REGISTERING:
        case LS_EXIT:
            status = 1;
            break;
        case LS_REGISTERED:
        case LS_SYSTEM_DEFAULT_ACCOUNT:
            // Forward is tested before do-not-disturb: with both on in custom mode the status is
            // 5, not 6. When neither applies in custom mode, a registered line gives 2.
            if (fwd_IsCustomMode() && fwd_IsForwardOn(m_iRealLineId, 0))
                status = 5;
            else if (dnd_IsCustomMode() && dnd_IsDNDOn(m_iRealLineId))
                status = 6;
            else
                status = 2;
            break;
        case kLineUsedByCall:
            status = kStatusInUse;
            break;
        default:
            break;
    }
    DSSKEY_LOG(LOGSINK_NORMAL, "MapLineState = %d\n", status);
    return status;
}

int CDssKeyLine::GetStatus() const {
    CAccount* account = RealAccount();
    // A missing account outranks a bound session, and a bound session outranks the account's own
    // state.
    if (account == nullptr) return -1;
    if (HasBoundSession()) return kStatusInUse;
    return MapLineState(account->GetAccountState());
}

void CDssKeyLine::UpdateLineStatus(LINE_STATE state) {
    // A bound session replaces the state passed in: LS_REGISTERED becomes 10, which maps to status
    // 3, and the method returns before it touches the lights.
    if (HasBoundSession()) state = static_cast<LINE_STATE>(kLineUsedByCall);
    const int status = MapLineState(state);
    UpdateStatus(status);
    if (status == kStatusInUse) return;  // the call logic lights a key in use
    const int exp = GetEXPModuleIndex();
    // The division gives the page within the module, counted from 0: key 25 is on page 1.
    if (DSSKEYINFO::IsEXPModule(GetMouleType())) dsskeyUI_StopEXPPageFlash(exp, GetDsskeyID() / kKeysPerEXPPage);
    // A parked shared line whose light is on keeps it; otherwise the key's light goes out.
    if (!(m_bSCALightOn && m_eSCAStatus == CN_BLF_STATUS_PARKED)) dsskeyUI_TurnOffLight(GetDsskeyID(), exp);
    dsskeyUI_TurnOffPageBtnLight(m_keyInfo);
}

void CDssKeyLine::UpdateLineDsskeyStatus() {
    CAccount* account = RealAccount();
    // A missing account is passed as LS_INEXISTENCE, which maps to -1 unless a session is bound to
    // the key.
    UpdateLineStatus(account != nullptr ? account->GetAccountState() : LS_INEXISTENCE);
}

void CDssKeyLine::UpdateLineInfo() {
    // The account must be settled first, since the status is read through m_iRealLineId.
    CorrectRealBindAccount();
    UpdateLineDsskeyStatus();
}

// ---- The key panel's record ----

void CDssKeyLine::GetDataForUI(DssKeyLogicData* data, bool) {
    if (data == nullptr) return;
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyLine::GetDataForUI....\n");
    data->eDKType = m_eType;
    data->iKeyIndex = GetDsskeyID();
    // Read from the account now, not from m_strLabel, so a label changed since the last correction
    // shows.
    data->strLabel = GetLabelOfRealAccount();
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyLine::GetDataForUI lineiD=%d, label:%s\n", m_iRealLineId,
               data->strLabel.c_str());
    data->strValue = m_strValue;
    // The record carries the configured account, which may be negative, while label and status
    // come from the account in effect.
    data->iLineID = m_iAccount;
    data->iStatus = GetStatus();
    data->iLineKeyKind = m_eLockType;
    if (data->strLabel.empty()) data->strLabel = data->strValue;
    // Filling the record also sets the light of a parked shared line, so this call is more than a
    // read.
    ProcessSCALight();
    DSSKEY_LOG(LOGSINK_NORMAL, "logic status(%d)\n", data->iStatus);
}

// ---- Press ----

bool CDssKeyLine::OnKeyPress() {
    if (CAccount* account = AccountOf(GetRealBindAccount())) {
        const int kind = account->GetBLAType();
        // With a session bound, a shared-line key takes the ordinary path below. Without one the
        // press counts as handled whatever ProcessBSBlaKeyPress returns, even when no new call is
        // allowed.
        if (kind == kSharedCallAppearance && !HasBoundSession()) {
            ProcessBSBlaKeyPress();
            return true;
        }
        if (kind == kBridgedLine) return true;
    }
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return false;
    bool redraw = true;
    bool handled = false;
    CBaseSession* focused = talk->focused_session();
    CBaseSession* bound = talk->session_by_key(this);
    // Tested first, so without a focused call the key opens the dial screen even if a session is
    // bound to it. The later branches compare the key's session with the focused one.
    if (focused == nullptr) {
        talk->enter_dial_ui(this);
        handled = true;
    } else if (bound == nullptr) {
        handled = talk->no_bind_key(focused, this, redraw);
    } else if (bound == focused) {
        handled = talk->focus_session_key(bound, this, redraw);
    } else {
        talk->before_switch_session();
        handled = talk->unfocus_session_key(bound, this, redraw);
        // Resumes the call the key stands for, while its session is still there.
        if (talk->session_by_key(this) == bound) talk->hold_session(bound, false);
    }
    if (handled) {
        UIManager_ReturnToIdle(false);
        if (redraw) talk->update_wnd();
    }
    return handled;
}

// Gives 1 when the dial screen was opened or the call-out succeeded, else 0.
int CDssKeyLine::ProcessBSBlaKeyPress() {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyLine::ProcessBSBlaKeyPress()\n");
    const int line = GetRealBindAccount();
    CAccount* account = AccountOf(line);
    const int kind = account != nullptr ? account->GetBLAType() : -1;
    if (kind != kSharedCallAppearance) {
        DSSKEY_LOG(LOGSINK_WARNING, "OnBLADssKeyPress:Not SCA Account. TYPE[%d] ---\n", kind);
        return 0;
    }
    DSSKEY_LOG(LOGSINK_NORMAL, "m_eSCAStatus (%d)\n", m_eSCAStatus);
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return 0;
    // Idle, alerting, privately held and unknown lines lead to a new call, if one is allowed.
    // Active, held and bridged lines call out on the first index that has this status.
    switch (m_eSCAStatus) {
        case CN_BLA_STATUS_IDLE:
        case CN_BLA_STATUS_ALERTING:
        case CN_BLA_STATUS_HELD_PRIVATE:
        case CN_BLA_STATUS_UNKOWN:
            if (!talk->allow_new_call()) return 0;
            UIManager_ReturnToIdle(false);
            talk->enter_dial_ui(this);
            return 1;
        case CN_BLA_STATUS_ACTIVE:
        case CN_BLA_STATUS_HELD:
        case CN_BLA_STATUS_BRIDGE_ACITVE:
        case CN_BLA_STATUS_BRIDGE_HELD:
            return talk->call_out_by_sca_line(line, bsSCA_GetFirstIndexByStatus(m_eSCAStatus, line)) ? 1 : 0;
        default:
            return 0;
    }
}

// ---- Lights ----

void CDssKeyLine::LightCtrl(int code, bool pageFlash) {
    CDssKey::LightCtrl(code, pageFlash);
    // A call with pageFlash false also puts out the page button's light, as the one from
    // ProcessSCALight does.
    if (pageFlash)
        dsskeyUI_TurnOnPageBtnLight(m_keyInfo, 1, 3, 1);
    else
        dsskeyUI_TurnOffPageBtnLight(m_keyInfo);
}

// Only stores the state; a parked light is shown when ProcessSCALight next runs, from
// GetDataForUI.
void CDssKeyLine::SetLightStatus(BLF_STATUS_CODE status, int on) {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyLine::SetLightStatus eStatus:[%d] bOn:[%d]\n", status, on);
    m_eSCAStatus = status;
    m_bSCALightOn = on;
}

void CDssKeyLine::ProcessSCALight() {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyLine::ProcessSCALight():%d %d\n", m_bSCALightOn, m_eSCAStatus);
    // Other states leave the light alone; a parked line marked off gets code 0.
    if (m_eSCAStatus == CN_BLF_STATUS_PARKED) LightCtrl(m_bSCALightOn ? kParkedLight : 0, false);
}

void CDssKeyLine::UpdateScaLight() {
    const int line = GetRealBindAccount();
    CAccount* account = AccountOf(line);
    if (account != nullptr && account->GetBLAType() == kSharedCallAppearance) bsSCA_UpdateLightInfo(line);
}

void CDssKeyLine::ProcessUnbindDsskey() {
    CDssKeyBindSession::ProcessUnbindDsskey();
    // Runs before the reset below, so that UpdateLineStatus can still see a parked light as on and
    // leave it lit.
    UpdateLineInfo();
    // Saved because the reset overwrites it and the test below decides by the old status whether
    // to ask for fresh light data.
    const BLF_STATUS_CODE before = m_eSCAStatus;
    SetLightStatus(CN_BLA_STATUS_UNKOWN, 0);
    if (before == CN_BLA_STATUS_ALERTING || before == CN_BLA_STATUS_IDLE || before == CN_BLF_STATUS_PARKED)
        UpdateScaLight();
}
