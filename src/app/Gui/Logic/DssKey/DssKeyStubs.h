#pragma once
// Placeholders of the functions of the programmable keys until the library is built: the key
// manager is not built: nothing starts, no busy-lamp-field list waits for an update, no key holds
// call options, meet-me digits or a free line key, and no lamp or line status is shown; no key sits
// on an expansion module (-1) and no key status changes; the expansion-module device is not open
// (a wireless-headset command answers -14).
// The keys found by their index come from a small file under the root, each read when its index is
// first asked for and kept for the program's life; without the file (the default) there are none:
//   /config/user/dsskeyx_keys.ini
//     [Key<index>]       the absolute key index, 0 and up; the key's id is the same number
//     Type=25            DssKey_Type; a key needs a type above 0
//     Value=1234         its value (number or URI); Label=... its label
//     Line=0             the account it calls on (-1, the default: none chosen)
// Tests route them to recording doubles through dsskey_stub_hooks().
#include "DssKeyInterface.h"

struct dsskey_stub_hooks_t {
    void (*init)();
    bool (*is_need_update_blf_list)();
    int (*query_blf_list)();
    int (*get_real_bind_account)(const CDssKeyLine* key);
    bool (*is_status_ctrl_by_remote)(const CDssKey* key);
    void (*light_ctrl)(CDssKey* key, int lightType, bool flag);
    void (*process_unbind_dsskey)(CDssKeyBindSession* key);
    void (*update_line_status)(CDssKeyLine* key, LINE_STATE state);
    CDssKeyBindSession* (*get_unbound_line_dsskey)(CAccount* account);
    int (*get_real_account)(const CDssKeyBindSession* key);
    CallOut_Param* (*get_call_out_param)(CDssKeyBindSession* key);
    std::string (*get_auto_dtmf)(const CDssKeyMeetMeConference* key);
    int (*get_exp_module_index)(const CDssKey* key);
    CDssKey* (*get_dsskey_by_key_index)(int index);
    void (*update_status)(DSSKEYINFO key, int status);
    int (*ehs_ctrl)(int index, int command);
};

// The placeholders' table; dsskey_stub_reset_hooks puts the placeholder forms back.
dsskey_stub_hooks_t* dsskey_stub_hooks();
void dsskey_stub_reset_hooks();
