#pragma once
// Placeholders of the functions of the common units that are not built yet: the Bluetooth manager
// does not start, nothing is read or stored, every remote-control request may be carried out at
// once (as with consent requests switched off) and no text matches a provisioning code. Tests route
// them to recording doubles through commonunits_stub_hooks().
#include "CommonUnitsInterface.h"

struct commonunits_stub_hooks_t {
    void (*bluetooth_init)();
    bool (*access_process)(void* msg);
    void (*autop_code_init)();
    int (*match_autop_prefix)(const std::string& text);
};

// The placeholders' table; commonunits_stub_reset_hooks puts the placeholder forms back.
commonunits_stub_hooks_t* commonunits_stub_hooks();
void commonunits_stub_reset_hooks();
