#pragma once
// Placeholders of the forward and do-not-disturb flat functions until their managers are built:
// there is no synchronisation state to forget, so each reset does nothing (dnd answers its fixed
// 1, fwd 0); forwarding and do-not-disturb are phone-wide; do-not-disturb is off, and no rule is
// synchronised with a server. The server's states handed to dnd_SyncDNDData and fwd_SyncForwardData
// change nothing; they are recorded in the stand-ins' journal (component "divertquiet": fields
// "account", "on", and "type", "target", "ring_count") and answer true.
// Starting starts the forward and do-not-disturb managers (CFWDMng::Init, CDNDMng::Init; 1); a
// press of the idle screen's forward or do-not-disturb key is journalled
// ("fwd_OnProgrammableKeyPress", "dnd_OnProgrammableKeyPress") and handed to its manager
// (CFWDMng::ProcessFWDKeyPress as the fixed forward action, CDNDMng::ProcessDNDKeyPress).
// Forward rules come from a small file under the root, phone-wide (the account is not asked),
// read at each call; without the file (the default) forwarding is not available:
//   /config/user/fwdx_forward.ini
//     [Always] / [Busy] / [NoAnswer]
//     Target=1299        the rule of that kind is on while its target is not empty
//     Delay=2            the rule's delay value (the no-answer rule's)
//     [DND]
//     Active=1           do-not-disturb is available (not by default)
// Forwarding is available while a rule is on; every target that is not empty is allowed. There is
// no forwarding to several targets.
// Tests route them to recording doubles through fwd_dnd_stub_hooks().
#include "modFWD_DND.h"

struct fwd_dnd_stub_hooks_t {
    int (*dnd_reset_sync_status)(int line_id);
    int (*fwd_reset_sync_status)(int line_id);
    bool (*is_forward_active)();
    bool (*is_forward_on)(int account_id, int forward_type);
    bool (*get_call_forward_target)(int account_id, int forward_type, std::string& target);
    const ForwardElemData* (*get_fwd_elem_data)(int account_id, ForwardType forward_type);
    bool (*be_allow_forward_to)(const char* target);
    bool (*is_forward_sync)(int account_id, ForwardType forward_type);
    bool (*is_dnd_active)();
    bool (*is_dnd_on)(int account_id);
    bool (*is_dnd_sync)(int account_id);
    bool (*is_dnd_custom_mode)();
    bool (*sync_dnd_data)(int account_id, bool on);
    bool (*sync_forward_data)(int account_id, ForwardType forward_type, bool on, const std::string& target,
                              int ring_count);
    bool (*is_multi_fwd_on)();
    int (*update_multi_fwd)(int key_index, const char* value);
    int (*init)();
    int (*fwd_key_press)();
    int (*dnd_key_press)();
    bool (*is_fwd_custom_mode)();
};

// The placeholders' table; fwd_dnd_stub_reset_hooks puts the do-nothing forms back.
fwd_dnd_stub_hooks_t* fwd_dnd_stub_hooks();
void fwd_dnd_stub_reset_hooks();
