#pragma once
// Flat functions of the backlight for the other libraries.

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

// Creates the backlight manager and registers its handler; releases it and removes the handler.
void backlight_Init();
void backlight_UnInit();

// Adds (on) or removes (off) the backlight event of that kind.
void backlight_RegisterEvent(BACK_LIGHT_TYPE type, bool on);
// Lights the screen as a key press does.
void backlight_Reset();
