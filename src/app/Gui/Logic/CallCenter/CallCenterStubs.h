#pragma once
// Placeholders of the call-centre flat functions until the call-centre controller and the
// hoteling model are built: they answer as without them (agent mode and hoteling off, no agent
// state, type 0, no queue lamp and status, no call information, hoteling status and account -1,
// no name) and ACD_Sync_On and ACD_ProcessAfterLogin do nothing (the latter answers 0). Tests route
// them to recording doubles through callcenter_stub_hooks().
#include "CallCenterInterface.h"

struct callcenter_stub_hooks_t {
    int (*acd_sync_on)();
    bool (*is_hoteling_on)();
    int (*hoteling_status)();
    int (*hoteling_account_id)();
    void (*hoteling_display_name)(std::string& name);
    bool (*is_acd_on)();
    int (*acd_status)();
    int (*acd_type)();
    bool (*is_queue_status_light_on)();
    ACD_QUEUE_STATUS (*queue_status)();
    bool (*is_call_info_on)();
    int (*acd_process_after_login)();
};

// The placeholders' table; callcenter_stub_reset_hooks puts the placeholder forms back.
callcenter_stub_hooks_t* callcenter_stub_hooks();
void callcenter_stub_reset_hooks();
