#pragma once
// Placeholders of the functions of the programmable keys until the library is built: the key
// manager is not built: nothing starts. Tests route them to recording doubles through
// dsskey_stub_hooks().
#include "DssKeyInterface.h"

struct dsskey_stub_hooks_t {
    void (*init)();
};

// The placeholders' table; dsskey_stub_reset_hooks puts the placeholder forms back.
dsskey_stub_hooks_t* dsskey_stub_hooks();
void dsskey_stub_reset_hooks();
