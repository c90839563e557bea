#pragma once
// Placeholders of the functions of the programmable keys until the library is built: the key
// manager is not built: nothing starts, no busy-lamp-field list waits for an update, and a line key
// is bound to no account (-1). Tests route them to recording doubles through dsskey_stub_hooks().
#include "DssKeyInterface.h"

struct dsskey_stub_hooks_t {
    void (*init)();
    bool (*is_need_update_blf_list)();
    int (*query_blf_list)();
    int (*get_real_bind_account)(const CDssKeyLine* key);
};

// The placeholders' table; dsskey_stub_reset_hooks puts the placeholder forms back.
dsskey_stub_hooks_t* dsskey_stub_hooks();
void dsskey_stub_reset_hooks();
