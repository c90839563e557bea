// What the in-call control keys share (see DssKeyCallAction.h).
#include "DssKeyCallAction.h"

#include "DssKeyTalkSeam.h"
#include "uistub_window.h"

// Offers an action code to the focused session and takes the screens back to idle after a handled
// press. Without call logic, session or focus, or when the action is refused, the screens stay as
// they are.
bool dsskey_focused_action(int action) {
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr || !talk->session_exist(false)) return false;
    CBaseSession* focused = talk->focused_session();
    if (focused == nullptr || !talk->dsskey_action(focused, action)) return false;
    UIManager_ReturnToIdle(false);
    return true;
}

void dsskey_after_press(bool redraw) {
    UIManager_ReturnToIdle(false);
    if (!redraw) return;
    if (const dsskeyx_talk_t* talk = dsskey_talk()) talk->update_wnd();
}
