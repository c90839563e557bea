#pragma once
// Placeholders of the functions of the call history until the library is built: the call history
// is not built: no handler is registered and nothing is stored (a call is not kept, -1; no entry
// changes its name, 0); each call handed over is recorded in the stand-ins' journal (component "calllog"). Tests route them to
// recording doubles through calllog_stub_hooks().
#include "CallLogInterface.h"

struct calllog_stub_hooks_t {
    int (*register_message)();
    void (*set_default_icon)(ECallLogDefaultIconType eType, const std::string& strPath);
    int (*add_log)(CallLogAddItemData* item);
    int (*update_log)(CallLogUpdateData* data);
    void (*reset_log_contact_name)();
    void (*update_disp_name)(const std::list<SuperSearchItemData>& pairs);
};

// The placeholders' table; calllog_stub_reset_hooks puts the placeholder forms back.
calllog_stub_hooks_t* calllog_stub_hooks();
void calllog_stub_reset_hooks();
