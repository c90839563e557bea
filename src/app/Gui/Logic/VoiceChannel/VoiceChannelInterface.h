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

// Starts the voice manager: voice engine, audio channel and headset states.
void voice_Init();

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
