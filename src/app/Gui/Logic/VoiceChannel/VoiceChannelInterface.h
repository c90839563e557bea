#pragma once
// Flat functions of the voice channel for the other libraries.
#include <string>

// The logical audio channel that callers ask for and that the voice channel reports as current.
enum CHANNEL_MODE : int {
    CHANNEL_AUTO = 0,  // resolve: the talk channel while a session exists, else the idle channel
    CHANNEL_IDLE = 1,
    CHANNEL_RING = 2,
    CHANNEL_HANDSET = 4,
    CHANNEL_HANDFREE = 5,
    CHANNEL_HEADSET = 6,
    CHANNEL_GROUP = 7,
    CHANNEL_AUTO_TALK = 8,
    CHANNEL_2HEADSET = 9,
    CHANNEL_HANDFREE_MUTE = 10,
    CHANNEL_HANDFREE2 = 11,
};

// The tones the voice channel plays (the values the other libraries name here).
enum TONE_TYPE : int {
    TONE_ANY = -1,                 // stopping: whatever tone plays
    TONE_DIAL = 0,
    TONE_RINGBACK = 1,
    TONE_AUTO_ANSWER = 2,          // intercom and auto answer
    TONE_BUSY = 3,
    TONE_CALL_WAITING = 4,         // distinctive alert 1, or no alert
    TONE_CALL_WAITING2 = 5,        // distinctive alert 2; the start of a received page
    TONE_CALL_WAITING3 = 6,
    TONE_CALL_WAITING4 = 7,
    TONE_VOICE_MAIL = 9,           // a voice message waits
    TONE_TEXT_MESSAGE = 10,        // an unread text message
    TONE_HOLD_ALERT = 12,          // a held call's reminder (the park reminder's engine tone)
    TONE_NO_ACCOUNT = 13,          // the dial tone of an account that cannot place calls
    TONE_RINGBACK_QUEUED = 14,     // the far end queues the call
    TONE_CALL_WAITING_ALERT = 15,  // call waiting with alert-info tones configured
};

// The volume kinds of voice_GetVolume.
enum VOLUME_TYPE : int {
    VOLUME_TYPE_RING = 1,
};

// How a DTMF digit goes to the voice engine: to the far end only, or played locally as well.
enum DTMF_DIR : int {
    DTMF_DIR_REMOTE = 2,
    DTMF_DIR_REMOTE_AND_LOCAL = 3,
};

// Starts the voice manager: voice engine, audio channel and headset states.
void voice_Init();

// Starts the media of a call with its media record (VOICE_PARAM; the flag: local video is off).
void voice_StartTalk(int callId, void* voiceParam, bool videoOff, int accountId);
// Stops the media of the call.
void voice_StopTalk(int callId);
// The media already running for the call takes the new record.
void voice_ResetTalk(void* voiceParam, int callId);
// Holds the call's media without releasing it.
void voice_Hold(int callId);
// Sets the voice engine's network path up for the call with its media record; nonzero when
// posted, 0 without a record.
int voice_SetupNetwork(int callId, void* voiceParam);
// Hands the call's network set-up to the voice engine, which ends it.
void voice_SetdownNetwork(int callId);
// Asks the far end's video for a new key frame (not used by a SIP phone: only logged).
void voice_ResendIFrame(int callId);
// Starts (true) or stops the local camera of the call; moves the call's video windows to those of
// its media record (VOICE_PARAM). Neither is used by a SIP phone: only logged.
void voice_SetMuteVideo(int callId, bool on);
void voice_ResizeVideoRect(int callId, void* voiceParam);
// Mutes (true) or unmutes the microphone for the call.
void voice_SetMuteVoice(int id, bool mute);
// Mutes (true) or unmutes what the far end hears of the call; nothing for -1 or without a record.
void voice_SetFarMute(int callId, void* voiceParam, bool farMute);
// Plays a tone (duration 0: until stopped; channel CHANNEL_AUTO keeps the current one) with the
// voice engine's strategy; stops a tone (TONE_ANY: whatever plays).
void voice_PlayTone(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel, int strategy);
void voice_StopTone(TONE_TYPE tone);
// The same in a call: strategy 1; stopping restores the channel used before the tone.
void voice_PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel);
void voice_StopToneInTalk(TONE_TYPE tone);
// Rings the file (an empty path: nothing; the file that rings already: no change); stops the ring;
// a ring plays.
void voice_PlayRing(const std::string& path);
void voice_StopRing();
bool voice_IsPlayingRing();
// Sends a digit ('0'-'9', '*', '#', 'A'-'D') in the call's media (-1: the current call).
void voice_SendRemoteDTMF(int callId, int digit, DTMF_DIR dir);
// Plays the local key tone of a digit (force: regardless of the channel's own rule).
void voice_PlayDTMF(int key, bool force);
// The key is one of the keys that change the audio channel (handset, hands-free, headset).
bool voice_IsChannelKey(int key);

// Changes the audio channel (CHANNEL_AUTO: chosen anew); the current channel.
void voice_SwitchChannel(CHANNEL_MODE channel);
CHANNEL_MODE voice_GetCurrentChannel();
// The handset is off the hook.
bool voice_GetHandsetStatus();
// A headset is connected.
bool voice_GetHeadsetStatus();
// The current volume of the kind.
int voice_GetVolume(VOLUME_TYPE type);
// Hands-free (the loudspeaker channel) is on.
bool voice_GetHandfreeStatus();
// Call-centre (headset training) mode is on.
bool voice_IsCallCenterMode();
// With a wireless-headset adapter on the headset channel, opens the adapter's audio link.
void voice_SwitchEHSStatus();
// Mixes the calls (count ids) into one local conference, or ends that mix; the trailing arguments
// are -1 and false.
void voice_StartConf(int count, int* callIds, int, bool);
void voice_StopConf(int count, int* callIds, int);
// Closes the wireless-headset adapter when there is one.
void voice_CloseEHS();
// The expansion port that carries a wireless-headset adapter; -1 when there is none.
int voice_GetEHSIndex();
