#pragma once
// Placeholders of the functions of the voice channel until the library is built: the voice manager
// is not built: nothing starts. Tests route them to recording doubles through voice_stub_hooks().
#include "VoiceChannelInterface.h"

struct voice_stub_hooks_t {
    void (*init)();
};

// The placeholders' table; voice_stub_reset_hooks puts the placeholder forms back.
voice_stub_hooks_t* voice_stub_hooks();
void voice_stub_reset_hooks();
