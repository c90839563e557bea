// The base of the session-bound keys (see DssKeyBindSession.h).
#include "DssKeyBindSession.h"

#include "DssKeyTalkSeam.h"
#include "uistub_window.h"

// Connects a key to the call logic's sessions through the table from dsskey_talk, which is checked
// for null before use. CallOutByDsskey compares the focused session with the one bound to the key
// to decide between a new call, an action on the focused call and a switch to the bound one. The
// destructor drops the binding so that no session keeps a pointer to a deleted key.
CDssKeyBindSession::~CDssKeyBindSession() {
    if (const dsskeyx_talk_t* talk = dsskey_talk()) talk->unbind_destroyed_key(this);
}

void CDssKeyBindSession::InitDssKeyImpl(DssKeyLogicData& data) {
    CDssKey::InitDssKeyImpl(data);
    m_iAccount = data.iLineID;
}

int CDssKeyBindSession::GetRealAccount() const { return m_iAccount; }

void CDssKeyBindSession::FillCallRecord(DssKeyLogicData* data, bool defaults, const std::string& defaultLabel) const {
    if (data == nullptr) return;
    FillActionRecord(data, defaults, defaultLabel, true);
    data->iLineID = GetRealAccount();
}

void CDssKeyBindSession::ProcessUnbindDsskey() {
    // A light driven by remote status is left alone, since losing a local session does not change
    // that status.
    if (!IsStatusCtrlByRemote()) LightCtrl(0, false);
}

bool CDssKeyBindSession::CallOutByDsskey() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return false;
    bool handled = true;
    bool redraw = true;
    CBaseSession* focused = talk->focused_session();
    if (focused == nullptr) {
        handled = talk->call_out(this);
    } else {
        CBaseSession* bound = talk->session_by_key(this);
        if (bound == nullptr) {
            // The limit on new calls applies only here; a key with its own session passes without
            // it.
            if (!talk->allow_new_call()) return false;
            handled = talk->no_bind_key(focused, this, redraw);
        } else if (bound == focused) {
            handled = talk->focus_session_key(bound, this, redraw);
        } else {
            talk->before_switch_session();
            handled = talk->unfocus_session_key(bound, this, redraw);
        }
    }
    if (handled && redraw) {
        UIManager_ReturnToIdle(false);
        talk->update_wnd();
    }
    return handled;
}
