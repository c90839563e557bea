#pragma once
// Placeholders of the backlight's flat functions until the backlight manager is built: each does
// nothing. Tests route them to recording doubles through backlight_stub_hooks().
#include "BackLightInterface.h"

struct backlight_stub_hooks_t {
    void (*register_event)(BACK_LIGHT_TYPE type, bool on);
    void (*init)();
    void (*uninit)();
    void (*reset)();
};

// The placeholders' table; backlight_stub_reset_hooks puts the do-nothing forms back.
backlight_stub_hooks_t* backlight_stub_hooks();
void backlight_stub_reset_hooks();
