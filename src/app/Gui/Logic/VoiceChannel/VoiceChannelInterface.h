#pragma once
// Flat functions of the voice channel for the other libraries.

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
    TONE_VOICE_MAIL = 9,      // a voice message waits
    TONE_TEXT_MESSAGE = 10,   // an unread text message
};

// Starts the voice manager: voice engine, audio channel and headset states.
void voice_Init();

// Starts the media of a call with its media record (VOICE_PARAM; the flag: local video is off).
void voice_StartTalk(int callId, void* voiceParam, bool videoOff, int accountId);
// Stops the media of the call.
void voice_StopTalk(int callId);
// Hands the call's network set-up to the voice engine, which ends it.
void voice_SetdownNetwork(int callId);
// Mutes (true) or unmutes the microphone for the call.
void voice_SetMuteVoice(int id, bool mute);
// Mutes (true) or unmutes what the far end hears of the call; nothing for -1 or without a record.
void voice_SetFarMute(int callId, void* voiceParam, bool farMute);
// The key is one of the keys that change the audio channel (handset, hands-free, headset).
bool voice_IsChannelKey(int key);

// Changes the audio channel (CHANNEL_AUTO: chosen anew); the current channel.
void voice_SwitchChannel(CHANNEL_MODE channel);
CHANNEL_MODE voice_GetCurrentChannel();
// The handset is off the hook.
bool voice_GetHandsetStatus();
// Hands-free (the loudspeaker channel) is on.
bool voice_GetHandfreeStatus();
// Call-centre (headset training) mode is on.
bool voice_IsCallCenterMode();
// Closes the wireless-headset adapter when there is one.
void voice_CloseEHS();
