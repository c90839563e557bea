#pragma once
// Placeholders of the functions of the common units until the library is built: the start runs
// only the units built so far (the feature synchronisation and the status manager, with the
// configuration areas 11 and 37 and the account changes handed to them) and the stop ends them;
// nothing else starts, stops, is read or is stored, and every remote-control request may be
// carried out at once (as with consent requests switched off); no text matches a provisioning
// code. Tests route them to recording doubles through
// commonunits_stub_hooks().
#include "CommonUnitsInterface.h"

struct commonunits_stub_hooks_t {
    void (*init)();
    void (*final)();
    void (*bluetooth_init)();
    bool (*access_process)(void* msg);
    void (*autop_code_init)();
    int (*match_autop_prefix)(const std::string& text);
};

// The placeholders' table; commonunits_stub_reset_hooks puts the placeholder forms back.
commonunits_stub_hooks_t* commonunits_stub_hooks();
void commonunits_stub_reset_hooks();
