// Placeholders of the functions of the voice channel (see VoiceChannelStubs.h).
#include "VoiceChannelStubs.h"

#include <initializer_list>

namespace {

void placeholder_init() {}
CHANNEL_MODE idle_channel() { return CHANNEL_IDLE; }
bool off() { return false; }
void no_switch(CHANNEL_MODE) {}
void no_adapter() {}
void no_talk(int, void*, bool, int) {}
void no_call(int) {}
void no_mute(int, bool) {}
void no_far_mute(int, void*, bool) {}
void no_reset(void*, int) {}
void no_resize(int, void*) {}
void no_tone(TONE_TYPE, int, CHANNEL_MODE, int) {}
void no_tone_stop(TONE_TYPE) {}
void no_remote_dtmf(int, int, DTMF_DIR) {}
void no_key_tone(int, bool) {}
void no_tone_in_talk(TONE_TYPE, int, CHANNEL_MODE) {}
void no_ring(const std::string&) {}
void no_ring_stop() {}
int no_network(int, void*) { return 0; }
void no_conf(int, int*, int, bool) {}
void no_conf_stop(int, int*, int) {}
// The voice manager's start volume.
int start_volume(VOLUME_TYPE) { return 8; }

// The handset, hands-free and headset keys (going off and on the hook).
bool channel_key(int key) {
    for (int code : {0x1000039, 0x1000040, 0x2000080, 0x2000081, 0x2000084, 0x2000085})
        if (key == code) return true;
    return false;
}

constexpr voice_stub_hooks_t kPlaceholders = {placeholder_init, idle_channel, off,          off,          off,
                                              no_switch,        no_adapter,   no_talk,      no_call,      no_call,
                                              no_mute,          no_far_mute,  channel_key,  no_reset,     no_call,
                                              no_tone,          no_tone_stop, no_remote_dtmf, no_key_tone,
                                              no_tone_in_talk,  no_tone_stop, no_ring,      no_ring_stop, off,
                                              start_volume,     no_network,   no_call,      no_adapter,   no_conf,
                                              no_conf_stop,     off,          no_mute,      no_resize};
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
void voice_StartTalk(int callId, void* voiceParam, bool videoOff, int accountId) {
    g_hooks.start_talk(callId, voiceParam, videoOff, accountId);
}
void voice_StopTalk(int callId) { g_hooks.stop_talk(callId); }
void voice_SetdownNetwork(int callId) { g_hooks.setdown_network(callId); }
void voice_SetMuteVoice(int id, bool mute) { g_hooks.set_mute_voice(id, mute); }
void voice_SetFarMute(int callId, void* voiceParam, bool farMute) { g_hooks.set_far_mute(callId, voiceParam, farMute); }
bool voice_IsChannelKey(int key) { return g_hooks.is_channel_key(key); }
void voice_ResetTalk(void* voiceParam, int callId) { g_hooks.reset_talk(voiceParam, callId); }
void voice_Hold(int callId) { g_hooks.hold(callId); }
void voice_PlayTone(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel, int strategy) {
    g_hooks.play_tone(tone, durationMs, channel, strategy);
}
void voice_StopTone(TONE_TYPE tone) { g_hooks.stop_tone(tone); }
void voice_SendRemoteDTMF(int callId, int digit, DTMF_DIR dir) { g_hooks.send_remote_dtmf(callId, digit, dir); }
void voice_PlayDTMF(int key, bool force) { g_hooks.play_dtmf(key, force); }
void voice_PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel) {
    g_hooks.play_tone_in_talk(tone, durationMs, channel);
}
void voice_StopToneInTalk(TONE_TYPE tone) { g_hooks.stop_tone_in_talk(tone); }
void voice_PlayRing(const std::string& path) { g_hooks.play_ring(path); }
void voice_StopRing() { g_hooks.stop_ring(); }
bool voice_IsPlayingRing() { return g_hooks.is_playing_ring(); }
bool voice_GetHeadsetStatus() { return g_hooks.get_headset_status(); }
int voice_GetVolume(VOLUME_TYPE type) { return g_hooks.get_volume(type); }
int voice_SetupNetwork(int callId, void* voiceParam) { return g_hooks.setup_network(callId, voiceParam); }
void voice_ResendIFrame(int callId) { g_hooks.resend_iframe(callId); }
void voice_SetMuteVideo(int callId, bool on) { g_hooks.set_mute_video(callId, on); }
void voice_ResizeVideoRect(int callId, void* voiceParam) { g_hooks.resize_video_rect(callId, voiceParam); }
void voice_SwitchEHSStatus() { g_hooks.switch_ehs_status(); }
void voice_StartConf(int count, int* callIds, int channel, bool video) { g_hooks.start_conf(count, callIds, channel, video); }
void voice_StopConf(int count, int* callIds, int channel) { g_hooks.stop_conf(count, callIds, channel); }
