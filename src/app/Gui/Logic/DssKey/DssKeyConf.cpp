// The conference key (see DssKeyConf.h).
#include "DssKeyConf.h"

#include "DssKeyCallAction.h"
#include "DssKeyTalkSeam.h"

namespace {

// Chooses by the key's value: without one, the focused call gets the conference action; with one,
// the focused call is offered the key first.
constexpr int kConferenceAction = 17;

}  // namespace

CDssKeyConf::CDssKeyConf() { m_eType = DT_CONFERENCE; }

bool CDssKeyConf::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    // Without the call logic a key with no value still counts as handled, one with a value does
    // not.
    if (talk == nullptr) return m_strValue.empty();
    CBaseSession* focused = talk->focused_session();
    if (m_strValue.empty()) {
        if (focused != nullptr) dsskey_focused_action(kConferenceAction);
        return true;
    }
    if (focused != nullptr) {
        bool redraw = true;
        if (talk->no_bind_key(focused, this, redraw)) {
            if (redraw) dsskey_after_press(true);
            return true;
        }
    }
    // Reached when no session is focused or the focused one declined the key.
    talk->call_out_number(m_strValue);
    return true;
}

void CDssKeyConf::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Conference", true);
}
