#pragma once
// Placeholders of the functions of the combined search until the library is built: the search
// controller does not exist, so the answer is 0. Tests route them to recording doubles through
// supersearch_stub_hooks().
#include "SuperSearchInterface.h"

struct supersearch_stub_hooks_t {
    int (*pre_init)();
};

// The placeholders' table; supersearch_stub_reset_hooks puts the placeholder forms back.
supersearch_stub_hooks_t* supersearch_stub_hooks();
void supersearch_stub_reset_hooks();
