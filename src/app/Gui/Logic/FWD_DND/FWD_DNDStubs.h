#pragma once
// Placeholders of the forward and do-not-disturb flat functions until their managers are built:
// there is no synchronisation state to forget, so each does nothing (dnd answers its fixed 1,
// fwd 0). Tests route them to recording doubles through fwd_dnd_stub_hooks().
#include "modFWD_DND.h"

struct fwd_dnd_stub_hooks_t {
    int (*dnd_reset_sync_status)(int line_id);
    int (*fwd_reset_sync_status)(int line_id);
};

// The placeholders' table; fwd_dnd_stub_reset_hooks puts the do-nothing forms back.
fwd_dnd_stub_hooks_t* fwd_dnd_stub_hooks();
void fwd_dnd_stub_reset_hooks();
