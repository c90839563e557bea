// Placeholders of the functions of the voice channel (see VoiceChannelStubs.h).
#include "VoiceChannelStubs.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "orv_msg.h"

namespace {

// The voice engine's queue and its requests.
constexpr char kVoiceEngine[] = "voRerizi";
constexpr MSGID kTalk = 0x70001;
constexpr MSGID kMute = 0x70002;
constexpr MSGID kHold = 0x70003;
constexpr MSGID kConf = 0x70004;
constexpr MSGID kRemoteDTMF = 0x70005;
constexpr MSGID kTone = 0x70007;
constexpr MSGID kRing = 0x70008;
constexpr MSGID kNetwork = 0x70016;
// This length goes out with the caller's untyped pointer, so the record behind it must be at least
// this many bytes long.
constexpr int kVoiceParamSize = 1124;  // VOICE_PARAM

// Posts a request to the voice engine when its queue exists.
void post(MSGID id, WPARAM wParam, LPARAM lParam, const void* data = nullptr, int size = 0) {
    const HTHREAD engine = msgGetThreadByName(kVoiceEngine);
    // The queue is looked up by name for each request, so one made before the engine's thread
    // exists is dropped without an error, while later ones get through.
    if (engine == 0) return;
    if (data == nullptr) {
        msgPostMsgToThread(engine, id, wParam, lParam);
    } else {
        msgPostMsgToThreadEx(engine, id, wParam, lParam, size, data);
    }
}

// The ring file the engine was asked to play; empty while none rings.
std::string& ringing() {
    // Allocated on first use and never deleted, so the path stays usable even for calls made while
    // other statics are being destroyed at exit.
    static std::string* path = new std::string;
    return *path;
}

// The engine's code of a far-end DTMF digit; 0 for any other character.
int dtmf_event(int digit) {
    // The codes run without gaps: '7' gives 64 + 7 = 71, 'A' to 'D' give 74 to 77, then come '*'
    // and '#'. Lower-case letters fall through to 0.
    if (digit >= '0' && digit <= '9') return 64 + digit - '0';
    if (digit >= 'A' && digit <= 'D') return 74 + digit - 'A';
    if (digit == '*') return 78;
    if (digit == '#') return 79;
    return 0;
}

void placeholder_init() {}
CHANNEL_MODE idle_channel() { return CHANNEL_IDLE; }
bool off() { return false; }
void no_switch(CHANNEL_MODE) {}
void no_adapter() {}
void no_call(int) {}
void no_far_mute(int, void*, bool) {}
void no_video_mute(int, bool) {}
void no_resize(int, void*) {}
void no_key_tone(int, bool) {}

// The requests that reach the voice engine, as the voice channel posts them.
void start_talk(int callId, void* voiceParam, bool, int) {
    // A start without a record posts nothing. The video flag and the account are not passed on;
    // lParam 1 marks the start, where stop_talk sends 0.
    if (voiceParam != nullptr) post(kTalk, callId, 1, voiceParam, kVoiceParamSize);
}
void stop_talk(int callId) { post(kTalk, callId, 0); }
void hold(int callId) { post(kHold, callId, 1); }
void mute(int id, bool on) { post(kMute, id, on ? 1 : 0); }
// The tone as the call logic names it, with its strategy; the stop as 0 and 0.
void play_tone(TONE_TYPE tone, int, CHANNEL_MODE, int strategy) { post(kTone, tone, strategy); }
// The strategy is what tells a dial tone from a stop, because TONE_DIAL is 0 as well: 0 with
// strategy 1 plays it, 0 with 0 stops.
void stop_tone(TONE_TYPE) { post(kTone, 0, 0); }
void play_tone_in_talk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel) {
    // Duration and channel are handed on only to fit the signature, as play_tone ignores them; the
    // fixed 1 reaches the engine as lParam.
    play_tone(tone, durationMs, channel, 1);
}
void remote_dtmf(int callId, int digit, DTMF_DIR dir) {
    // The direction travels as the message's data, so it needs an address and a fixed width of
    // four bytes.
    const int32_t direction = dir;
    // For call 3 and digit '5' this posts wParam 3 and lParam 69. A character without a code is
    // still posted, with lParam 0.
    post(kRemoteDTMF, callId, dtmf_event(digit), &direction, sizeof direction);
}
void play_ring(const std::string& path) {
    // Asking again for the path that rings already must not post a second request. A different
    // path goes through at once, with no stop in between.
    if (path.empty() || path == ringing()) return;
    // The path is recorded whether or not the engine's queue exists, so playing_ring() tells what
    // was asked for, not what the engine does.
    ringing() = path;
    // The extra byte sends the terminating zero along, so the receiver can read the data as a C
    // string.
    post(kRing, 1, 1, path.c_str(), static_cast<int>(path.size() + 1));
}
void stop_ring() {
    // Nothing was asked to ring, so there is nothing to stop and no message is posted.
    if (ringing().empty()) return;
    ringing().clear();
    post(kRing, 0, 0);
}
bool playing_ring() { return !ringing().empty(); }
int setup_network(int callId, void* voiceParam) {
    if (voiceParam == nullptr) return 0;
    post(kNetwork, callId, 1, voiceParam, kVoiceParamSize);
    // The 1 means that a record was given; post() has no result, so a missing engine queue does
    // not show here.
    return 1;
}
// The running media takes the new record through a network set-up.
void reset_talk(void* voiceParam, int callId) { setup_network(callId, voiceParam); }
void conf(int count, const int* callIds, bool start) {
    std::vector<int32_t> ids;
    // A null array, or a count of zero or less, leaves the list empty instead of being read.
    for (int i = 0; i < count && callIds != nullptr; ++i) ids.push_back(callIds[i]);
    // Three calls send 12 bytes of ids. With an empty list the data pointer is null, so post()
    // sends the plain message, which still carries `count` in wParam.
    post(kConf, count, start ? 1 : 0, ids.empty() ? nullptr : ids.data(), static_cast<int>(ids.size() * 4));
}
void start_conf(int count, int* callIds, int, bool) { conf(count, callIds, true); }
void stop_conf(int count, int* callIds, int) { conf(count, callIds, false); }
int no_adapter_port() { return -1; }
// The voice manager's start volume.
int start_volume(VOLUME_TYPE) { return 8; }

// The handset, hands-free and headset keys (going off and on the hook).
bool channel_key(int key) {
    for (int code : {0x1000039, 0x1000040, 0x2000080, 0x2000081, 0x2000084, 0x2000085})
        if (key == code) return true;
    return false;
}

// The order must follow the fields of voice_stub_hooks_t. Many fields share a signature (`off`
// alone answers four of the queries), so a misplaced entry can compile unnoticed.
constexpr voice_stub_hooks_t kPlaceholders = {placeholder_init, idle_channel, off,         off,        off,
                                              no_switch,        no_adapter,   start_talk,  stop_talk,  no_call,
                                              mute,             no_far_mute,  channel_key, reset_talk, hold,
                                              play_tone,        stop_tone,    remote_dtmf, no_key_tone,
                                              play_tone_in_talk, stop_tone,   play_ring,   stop_ring,  off,
                                              start_volume,     setup_network, no_call,    no_adapter, start_conf,
                                              stop_conf,        playing_ring, no_video_mute, no_resize,
                                              no_adapter_port};
// A changeable copy, so that the constant stays intact for voice_stub_reset_hooks(). It is filled
// at compile time, so the voice functions work even during the start-up of other statics.
voice_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

// This is the live table, not a copy: an entry replaced through it takes effect from the next call
// until the reset. Entries must not be null, because the functions below call them unchecked.
voice_stub_hooks_t* voice_stub_hooks() { return &g_hooks; }
// Only the functions are put back. The path held by ringing() stays, so a ring started through the
// placeholders has to be stopped separately.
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
// The last two arguments reach a replaced hook, but the placeholder start_conf drops them.
void voice_StartConf(int count, int* callIds, int channel, bool video) { g_hooks.start_conf(count, callIds, channel, video); }
void voice_StopConf(int count, int* callIds, int channel) { g_hooks.stop_conf(count, callIds, channel); }
int voice_GetEHSIndex() { return g_hooks.get_ehs_index(); }
