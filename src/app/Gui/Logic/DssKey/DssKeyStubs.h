#pragma once
// Placeholders of the functions of the programmable keys until their keys are built: a line key
// serves its own account and shows no line status, and a meet-me key holds no digits.
// Tests route them to recording doubles through dsskey_stub_hooks().
#include "DssKeyInterface.h"

struct dsskey_stub_hooks_t {
    int (*get_real_bind_account)(const CDssKeyLine* key);
    void (*update_line_status)(CDssKeyLine* key, LINE_STATE state);
    std::string (*get_auto_dtmf)(const CDssKeyMeetMeConference* key);
};

// The placeholders' table; dsskey_stub_reset_hooks puts the placeholder forms back.
dsskey_stub_hooks_t* dsskey_stub_hooks();
void dsskey_stub_reset_hooks();
