#pragma once
// Placeholders of the functions of hot desking until the library is built: the hot-desking unit is
// not built: nothing starts. Tests route them to recording doubles through
// hotdesking_stub_hooks().
#include "hotDeskingInterface.h"

struct hotdesking_stub_hooks_t {
    void (*init)();
};

// The placeholders' table; hotdesking_stub_reset_hooks puts the placeholder forms back.
hotdesking_stub_hooks_t* hotdesking_stub_hooks();
void hotdesking_stub_reset_hooks();
