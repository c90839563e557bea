#pragma once
// Placeholders of the functions of the shared call appearance until the library is built: the
// shared-line managers are not built: nothing starts, no line is seized or released, no appearance
// is free, every appearance needs seizing, none shows a call, no appearance is in any status (0),
// no shared-line state is shown and no line key is relit. Tests route them to recording doubles
// through sca_stub_hooks().
#include "BroadSoftSCAInterface.h"

struct sca_stub_hooks_t {
    void (*init)();
    void (*seize_line)(void* callInfo, bool seize);
    int (*get_first_free_index)(int accountId);
    bool (*be_need_to_seize_line)(int accountId, int index);
    bool (*get_line_index_call_info)(int accountId, int index, ORV_StringHelper::chReferenceStringT<char>& name,
                                     ORV_StringHelper::chReferenceStringT<char>& uri);
    bool (*show_sca_status)(int accountId);
    int (*get_first_index_by_status)(BLF_STATUS_CODE status, int accountId);
    void (*update_light_info)(int accountId);
};

// The placeholders' table; sca_stub_reset_hooks puts the placeholder forms back.
sca_stub_hooks_t* sca_stub_hooks();
void sca_stub_reset_hooks();
