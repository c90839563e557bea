// The prefix key (see DssKeyPrefix.h).
#include "DssKeyPrefix.h"

#include "DssKeyCallAction.h"
#include "DssKeyTalkSeam.h"

// Needs a value and the call logic before it acts, then chooses between dialling and the focused
// session by whether any session exists.
CDssKeyPrefix::CDssKeyPrefix() { m_eType = DT_PREFIX; }

bool CDssKeyPrefix::OnKeyPress() {
    if (m_strValue.empty()) return false;
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return false;
    // Both defaults stand when sessions exist but none is focused: the press then counts as
    // handled and dsskey_after_press still runs.
    bool redraw = true;
    bool handled = true;
    if (!talk->session_exist(false)) {
        talk->enter_dial_number(m_strValue);
    } else if (CBaseSession* focused = talk->focused_session()) {
        handled = talk->no_bind_key(focused, this, redraw);
    }
    if (handled && redraw) dsskey_after_press(true);
    return handled;
}

void CDssKeyPrefix::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Prefix:" + m_strValue, true);
}
