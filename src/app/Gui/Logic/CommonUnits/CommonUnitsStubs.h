#pragma once
// Placeholders of the functions of the common units that are not built yet: the Bluetooth manager
// does not start and no Bluetooth headset rings. Tests route them to recording doubles through
// commonunits_stub_hooks().
#include "CommonUnitsInterface.h"

struct commonunits_stub_hooks_t {
    void (*bluetooth_init)();
    bool (*hs_play_ring)();
    bool (*hs_stop_ring)();
};

// The placeholders' table; commonunits_stub_reset_hooks puts the placeholder forms back.
commonunits_stub_hooks_t* commonunits_stub_hooks();
void commonunits_stub_reset_hooks();
