#pragma once
// Placeholders of the functions of the voice channel until the library is built: the voice manager
// is not built: nothing starts or switches, and the queries answer its start state (the idle
// channel, handset on the hook, hands-free off, no call-centre mode). Tests route them to recording doubles
// through voice_stub_hooks().
#include "VoiceChannelInterface.h"

struct voice_stub_hooks_t {
    void (*init)();
    CHANNEL_MODE (*get_current_channel)();
    bool (*get_handset_status)();
    bool (*get_handfree_status)();
    bool (*is_call_center_mode)();
    void (*switch_channel)(CHANNEL_MODE channel);
    void (*close_ehs)();
};

// The placeholders' table; voice_stub_reset_hooks puts the placeholder forms back.
voice_stub_hooks_t* voice_stub_hooks();
void voice_stub_reset_hooks();
