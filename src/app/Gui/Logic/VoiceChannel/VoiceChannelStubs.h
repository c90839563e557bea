#pragma once
// Placeholders of the functions of the voice channel until the library is built: the voice manager
// is not built: no channel switches and no video changes, and the queries answer its start state
// (the idle channel, handset on the hook, no headset, hands-free off, no call-centre mode, ring
// volume 8, no wireless-headset adapter). The channel keys are the handset, hands-free and
// headset key codes. Tests route them to recording doubles through voice_stub_hooks().
//
// The requests for the voice engine are posted to "voRerizi" when that queue exists, as the voice
// channel posts them: media start and stop (0x70001, the VOICE_PARAM with the start), mute
// (0x70002), hold (0x70003), local conference (0x70004), far-end DTMF (0x70005), tones (0x70007,
// wParam the call logic's TONE_TYPE and lParam the strategy; 0 and 0 stop), the ring file
// (0x70008; a ring that plays already is not asked for again, a stop only while one plays) and the
// network set-up (0x70016, also the new record of running media). Far-end mute and key tones
// reach no engine.
#include "VoiceChannelInterface.h"

struct voice_stub_hooks_t {
    void (*init)();
    CHANNEL_MODE (*get_current_channel)();
    bool (*get_handset_status)();
    bool (*get_handfree_status)();
    bool (*is_call_center_mode)();
    void (*switch_channel)(CHANNEL_MODE channel);
    void (*close_ehs)();
    void (*start_talk)(int callId, void* voiceParam, bool videoOff, int accountId);
    void (*stop_talk)(int callId);
    void (*setdown_network)(int callId);
    void (*set_mute_voice)(int id, bool mute);
    void (*set_far_mute)(int callId, void* voiceParam, bool farMute);
    bool (*is_channel_key)(int key);
    void (*reset_talk)(void* voiceParam, int callId);
    void (*hold)(int callId);
    void (*play_tone)(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel, int strategy);
    void (*stop_tone)(TONE_TYPE tone);
    void (*send_remote_dtmf)(int callId, int digit, DTMF_DIR dir);
    void (*play_dtmf)(int key, bool force);
    void (*play_tone_in_talk)(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel);
    void (*stop_tone_in_talk)(TONE_TYPE tone);
    void (*play_ring)(const std::string& path);
    void (*stop_ring)();
    bool (*get_headset_status)();
    int (*get_volume)(VOLUME_TYPE type);
    int (*setup_network)(int callId, void* voiceParam);
    void (*resend_iframe)(int callId);
    void (*switch_ehs_status)();
    void (*start_conf)(int count, int* callIds, int, bool);
    void (*stop_conf)(int count, int* callIds, int);
    bool (*is_playing_ring)();
    void (*set_mute_video)(int callId, bool on);
    void (*resize_video_rect)(int callId, void* voiceParam);
    int (*get_ehs_index)();
};

// The placeholders' table; voice_stub_reset_hooks puts the placeholder forms back.
voice_stub_hooks_t* voice_stub_hooks();
void voice_stub_reset_hooks();
