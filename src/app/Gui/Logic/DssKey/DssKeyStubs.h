#pragma once
// Placeholders of the functions of the programmable keys until their keys are built: a meet-me
// key holds no digits.
// Tests route them to recording doubles through dsskey_stub_hooks().
#include "DssKeyInterface.h"

struct dsskey_stub_hooks_t {
    std::string (*get_auto_dtmf)(const CDssKeyMeetMeConference* key);
};

// The placeholders' table; dsskey_stub_reset_hooks puts the placeholder forms back.
dsskey_stub_hooks_t* dsskey_stub_hooks();
void dsskey_stub_reset_hooks();
