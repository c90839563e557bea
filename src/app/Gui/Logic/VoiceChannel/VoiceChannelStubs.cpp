// Placeholders of the functions of the voice channel (see VoiceChannelStubs.h).
#include "VoiceChannelStubs.h"

namespace {

void placeholder_init() {}

constexpr voice_stub_hooks_t kPlaceholders = {placeholder_init};
voice_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

voice_stub_hooks_t* voice_stub_hooks() { return &g_hooks; }
void voice_stub_reset_hooks() { g_hooks = kPlaceholders; }

void voice_Init() { g_hooks.init(); }
