#pragma once
// Placeholders of the functions of the common units until the library is built: the start runs
// only the units built so far (the feature synchronisation and the status manager, with the
// configuration areas 11 and 37 and the account changes handed to them) and the stop ends them;
// nothing else starts, stops, is read or is stored. Tests route them to recording doubles through
// commonunits_stub_hooks().
#include "CommonUnitsInterface.h"

struct commonunits_stub_hooks_t {
    void (*init)();
    void (*final)();
    void (*bluetooth_init)();
};

// The placeholders' table; commonunits_stub_reset_hooks puts the placeholder forms back.
commonunits_stub_hooks_t* commonunits_stub_hooks();
void commonunits_stub_reset_hooks();
