#pragma once
// What the in-call control keys share: an action code of the call logic handed to the focused
// session, and the return to the idle screens (and a redraw) after a handled press.

// With a session and one focused: the action to it; when handled, back to idle and true.
bool dsskey_focused_action(int action);
// After a handled press: back to idle, and the talk window redrawn when the session asked for it.
void dsskey_after_press(bool redraw);
