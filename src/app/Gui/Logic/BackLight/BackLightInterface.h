#pragma once
// Flat functions of the backlight for the other libraries. Main thread only.
#include "orv_msg.h"

// The backlight event kinds, as named in backLight.xml.
enum BACK_LIGHT_TYPE : int {
    BACK_LIGHT_NONE = 0,
    BACK_LIGHT_RESET = 1,
    BACK_LIGHT_ACCOUNT = 2,  // while no usable account exists
    BACK_LIGHT_TALK = 3,
    BACK_LIGHT_NETWORK = 4,
    BACK_LIGHT_LIGHTEN = 5,
    BACK_LIGHT_MISSCALL = 6,
    BACK_LIGHT_FORWARDCALL = 7,
};

// Creates the backlight manager and registers OnBacklightMessage for the configuration changes;
// releases the manager and removes the handler.
void backlight_Init();
void backlight_UnInit();

// Adds (on) or removes (off) the backlight event of that kind.
void backlight_RegisterEvent(BACK_LIGHT_TYPE type, bool on);
// Lights the screen as a key press does (the "reset" event again).
void backlight_Reset();
// Applies the top event again (the levels or times may have changed).
void backlight_RefreshEvent();
// While closed, events do not change the brightness; opening applies the top event.
void backlight_OpenBacklightEvent(bool open);
// Sets a level at once, only while events are closed.
void backlight_SetBacklightLevel(int level);

// The configuration change of the backlight settings (area 85) applies the top event again;
// other areas are ignored. Always 0, so that the other handlers get the message too.
int OnBacklightMessage(ORV_MsgQueueHelper::msgObject& msg);
