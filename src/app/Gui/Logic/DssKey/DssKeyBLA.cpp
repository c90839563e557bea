// The key of one appearance of a shared line (see DssKeyBLA.h).
#include "DssKeyBLA.h"

#include "AccountManager.h"
#include "DssKeyLog.h"
#include "DssKeyTalkSeam.h"
#include "uistub_screens.h"
#include "uistub_window.h"

namespace {

// Keeps the last reported state of one shared-line appearance and turns it into lights, a record
// for the screen and the meaning of a press. UpdateRemoteStatus stores a changed status and passes
// it to UpdateStatus. GetDataForUI reads the stored status through MapStatusToUI and uses the
// result to pick a table row for the lights. OnKeyPress switches on the same stored status, but
// only after the account type and any session bound to the key have been checked.
constexpr int kSharedCallAppearance = 1;

// Per appearance status (4-13): the name the key logs, and the key's light and page button.
// A light of colour -1 is off; a page button is left as it was, turned off, or lit with the
// key's light.
enum class PageButton { kUntouched, kOff, kLikeKey };
struct StatusRow {
    const char* name;
    int color;
    int flush;
    int value;
    PageButton page;
};
// Row order must follow the status codes, because lookups subtract CN_BLA_STATUS_IDLE: status 7 is
// 7 - 4 = 3, the alerting row, with colour 1, flush 3, value 1 and the page button lit alike.
constexpr StatusRow kStatusRows[] = {
    {"CN_BLA_STATUS_IDLE", -1, 0, 0, PageButton::kOff},
    {"CN_BLA_STATUS_SEIZED", 0, 0, 1, PageButton::kUntouched},
    {"CN_BLA_STATUS_PROGRESSING", 0, 0, 2, PageButton::kOff},
    {"CN_BLA_STATUS_ALERTING", 1, 3, 1, PageButton::kLikeKey},
    {"CN_BLA_STATUS_ACTIVE", 0, 0, 2, PageButton::kOff},
    {"CN_BLA_STATUS_HELD", 0, 0, 3, PageButton::kOff},
    {"CN_BLA_STATUS_HELD_PRIVATE", -1, 0, 0, PageButton::kOff},
    {"CN_BLA_STATUS_BRIDGE_ACITVE", 0, 0, 2, PageButton::kOff},
    {"CN_BLA_STATUS_BRIDGE_HELD", 2, 2, 1, PageButton::kOff},
    {"CN_BLA_STATUS_UNKOWN", -1, 0, 0, PageButton::kOff},
};

bool InTable(int status) { return status >= CN_BLA_STATUS_IDLE && status <= CN_BLA_STATUS_UNKOWN; }

}  // namespace

CDssKeyBLA::CDssKeyBLA() { m_eType = DT_BLA; }

// The result is a valid row index plus 4 for any input: 12 stays 12, while 13, 0 or 40 give 13.
int CDssKeyBLA::MapStatusToUI(int status) {
    return status >= CN_BLA_STATUS_IDLE && status <= CN_BLA_STATUS_BRIDGE_HELD ? status : CN_BLA_STATUS_UNKOWN;
}

std::string CDssKeyBLA::GetCallOutNumber() const { return GetValue(); }

void CDssKeyBLA::UpdateRemoteStatus(char status) {
    // A repeated status stops here, so it is neither logged nor passed to UpdateStatus again.
    if (status == m_eRemoteStatus) return;
    m_eRemoteStatus = status;
    if (InTable(status)) {
        DSSKEY_LOG(LOGSINK_NORMAL, "[DSSKEY]CDssKeyBLA: Key[%d] RemoteStatus: %s\n", GetDsskeyID(),
                   kStatusRows[status - CN_BLA_STATUS_IDLE].name);
        UpdateStatus(status);
    } else {
        DSSKEY_LOG(LOGSINK_NORMAL, "[DSSKEY]CDssKeyBLA: Key[%d] RemoteStatus: default=%d\n", GetDsskeyID(), status);
        // The raw code stays in m_eRemoteStatus and only the shown status becomes 13, so a press
        // then takes the default branch of the switch in OnKeyPress, not the unknown case.
        UpdateStatus(CN_BLA_STATUS_UNKOWN);
    }
}

void CDssKeyBLA::GetDataForUI(DssKeyLogicData* data, bool) {
    if (data == nullptr) return;
    data->eDKType = m_eType;
    data->iKeyIndex = GetDsskeyID();
    data->iLineID = GetRealAccount();
    data->strValue = m_strValue;
    data->iStatus = MapStatusToUI(m_eRemoteStatus);
    data->strLabel = m_strLabel;

    const StatusRow& row = kStatusRows[data->iStatus - CN_BLA_STATUS_IDLE];
    const int exp = GetEXPModuleIndex();
    if (row.color < 0)
        dsskeyUI_TurnOffLight(GetDsskeyID(), exp);
    else
        dsskeyUI_TurnOnLight(GetDsskeyID(), row.color, row.flush, row.value, exp);
    // The seized row is kUntouched and matches neither test, which leaves the page button as it
    // was.
    if (row.page == PageButton::kOff)
        dsskeyUI_TurnOffPageBtnLight(m_keyInfo);
    else if (row.page == PageButton::kLikeKey)
        dsskeyUI_TurnOnPageBtnLight(m_keyInfo, row.color, row.flush, row.value);
}

bool CDssKeyBLA::OnKeyPress() {
    if (m_strValue.empty()) return false;
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(GetRealAccount());
    const int kind = account != nullptr ? account->GetBLAType() : -1;
    DSSKEY_LOG(LOGSINK_NORMAL, "GetBLAType = %d\n", kind);
    // A missing account gives -1 and is refused here together with the other account types.
    if (kind != kSharedCallAppearance) return false;
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return false;

    bool redraw = true;
    CBaseSession* bound = talk->session_by_key(this);
    CBaseSession* focused = talk->focused_session();
    // A session bound to this key but not in focus is dealt with first, whatever the remote status
    // is. Past this block bound is either null or the focused session.
    if (bound != nullptr && bound != focused) {
        talk->before_switch_session();
        const bool handled = talk->unfocus_session_key(bound, this, redraw);
        if (handled && redraw) {
            UIManager_ReturnToIdle(false);
            talk->update_wnd();
        }
        return handled;
    }

    bool handled = true;
    switch (m_eRemoteStatus) {
        case CN_BLA_STATUS_IDLE:
            // With a session already bound, or another one still connecting, no dial screen is
            // opened and the press counts as unhandled.
            if (bound != nullptr || talk->connecting_session_exist()) return false;
            UIManager_ReturnToIdle(false);
            talk->open_key_dial_ui(this);
            talk->update_wnd();
            return true;
        case CN_BLA_STATUS_SEIZED:
        case CN_BLA_STATUS_PROGRESSING:
        case CN_BLA_STATUS_UNKOWN:
            if (bound != nullptr) talk->exit_session(bound);
            UIManager_ReturnToIdle(false);
            talk->update_wnd();
            return true;
        case CN_BLA_STATUS_ALERTING:
            // Without a focused session handled stays true, so the press still returns to idle and
            // redraws.
            if (focused != nullptr) handled = talk->focus_session_key(focused, this, redraw);
            break;
        case CN_BLA_STATUS_ACTIVE:
        case CN_BLA_STATUS_HELD:
        case CN_BLA_STATUS_HELD_PRIVATE:
        case CN_BLA_STATUS_BRIDGE_ACITVE:
        case CN_BLA_STATUS_BRIDGE_HELD:
            // CallOutByDsskey does its own return to idle and redraw, so its result is returned
            // directly instead of falling through to the code below.
            if (bound == nullptr) return CallOutByDsskey();
            handled = talk->focus_session_key(bound, this, redraw);
            break;
        default:
            break;
    }
    if (handled) {
        UIManager_ReturnToIdle(false);
        if (redraw) talk->update_wnd();
    }
    return handled;
}
