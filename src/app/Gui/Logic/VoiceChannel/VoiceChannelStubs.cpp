// Placeholders of the functions of the voice channel (see VoiceChannelStubs.h).
#include "VoiceChannelStubs.h"

namespace {

void placeholder_init() {}
CHANNEL_MODE idle_channel() { return CHANNEL_IDLE; }
bool off() { return false; }
void no_switch(CHANNEL_MODE) {}
void no_adapter() {}

constexpr voice_stub_hooks_t kPlaceholders = {placeholder_init, idle_channel, off, off, off, no_switch, no_adapter};
voice_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

voice_stub_hooks_t* voice_stub_hooks() { return &g_hooks; }
void voice_stub_reset_hooks() { g_hooks = kPlaceholders; }

void voice_Init() { g_hooks.init(); }
CHANNEL_MODE voice_GetCurrentChannel() { return g_hooks.get_current_channel(); }
bool voice_GetHandsetStatus() { return g_hooks.get_handset_status(); }
bool voice_GetHandfreeStatus() { return g_hooks.get_handfree_status(); }
bool voice_IsCallCenterMode() { return g_hooks.is_call_center_mode(); }
void voice_SwitchChannel(CHANNEL_MODE channel) { g_hooks.switch_channel(channel); }
void voice_CloseEHS() { g_hooks.close_ehs(); }
