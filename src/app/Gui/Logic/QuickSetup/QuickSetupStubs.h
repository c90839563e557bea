#pragma once
// Placeholders of the functions of zero-touch set-up until the library is built: the zero-touch
// wizard is not built: nothing is entered. Tests route them to recording doubles through
// zero_stub_hooks().
#include "QuickSetupInterface.h"

struct zero_stub_hooks_t {
    void (*enter)(bool bLaunched);
};

// The placeholders' table; zero_stub_reset_hooks puts the placeholder forms back.
zero_stub_hooks_t* zero_stub_hooks();
void zero_stub_reset_hooks();
