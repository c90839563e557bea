#pragma once
// Flat functions of the voice channel for the other libraries, each on the voice channel manager's
// singleton (VoiceManager.h). Main thread only, but for voice_EHSOnKeyPressed and
// voice_GetEHSIndex, which the expansion-module key-scan thread calls.
#include <string>

#include "ORVLib/_chBaseClass.h"

namespace ORV_MsgQueueHelper {
class msgObject;
}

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
    TONE_CALL_COMPLETION = 8,      // the called party of a call-completion request is free
    TONE_VOICE_MAIL = 9,           // a voice message waits
    TONE_TEXT_MESSAGE = 10,        // an unread text message
    TONE_TRANSFER_FAILED = 11,     // a transfer failed
    TONE_HOLD_ALERT = 12,          // a held call's reminder (the park reminder's engine tone)
    TONE_NO_ACCOUNT = 13,          // the dial tone of an account that cannot place calls
    TONE_RINGBACK_QUEUED = 14,     // the far end queues the call
    TONE_CALL_WAITING_ALERT = 15,  // call waiting with alert-info tones configured
};

// The volume kinds, each stored under its own configuration key.
enum VOLUME_TYPE : int {
    VOLUME_TYPE_AUTO = 0,             // the kind that fits the current channel
    VOLUME_TYPE_RING = 1,
    VOLUME_TYPE_COLOR_RINGBACK = 2,   // early media (only where a caller names it)
    VOLUME_TYPE_TALK_HANDFREE = 3,
    VOLUME_TYPE_TALK_HANDSET = 4,
    VOLUME_TYPE_TALK_HEADSET = 5,
    VOLUME_TYPE_TONE_HANDFREE = 6,
    VOLUME_TYPE_TONE_HANDSET = 7,
    VOLUME_TYPE_TONE_HEADSET = 8,
    VOLUME_TYPE_GROUP = 9,            // group listening
};

// The audio paths of the voice engine.
enum REAL_CHANNEL : int {
    REAL_NONE = 0,
    REAL_HANDSET = 1,
    REAL_HEADSET = 2,         // the Bluetooth headset while one is connected
    REAL_HANDFREE = 3,
    REAL_GROUP_HEADSET = 4,   // headset and speaker
    REAL_GROUP_HANDSET = 5,   // handset and speaker
    REAL_2HEADSET = 6,        // handset and headset
    REAL_HANDFREE2 = 7,
    REAL_HANDFREE_MUTE = 8,   // the speaker with every call's voice muted
};

// Group listening: the handset or the headset together with the speaker.
enum GROUP_TYPE : int {
    GROUP_HANDSET = 0,
    GROUP_HEADSET = 1,
};

// The kind of voice_SetMute and voice_GetMute; no value of it is interpreted on this phone.
enum MUTE_TYPE : int {};

// How a DTMF digit goes to the voice engine: to the far end only, or played locally as well.
enum DTMF_DIR : int {
    DTMF_DIR_REMOTE = 2,
    DTMF_DIR_REMOTE_AND_LOCAL = 3,
};

// ---- Start-up and channels ----
// Resets the voice engine, opens the idle channel, reads the hook and registers the handlers
// below; called once by the phone application's start-up.
void voice_Init();
// Changes the audio channel (CHANNEL_AUTO: chosen anew); the current channel.
void voice_SwitchChannel(CHANNEL_MODE channel);
CHANNEL_MODE voice_GetCurrentChannel();
// The handset is off the hook.
bool voice_GetHandsetStatus();
// Hands-free (the loudspeaker channel) is on.
bool voice_GetHandfreeStatus();
// Headset mode is on.
bool voice_GetHeadsetStatus();
// The key is one of the keys that change the audio channel (handset, hands-free, headset).
bool voice_IsChannelKey(int key);
// A channel key or any other key pressed; true when the voice channel took it.
bool voice_OnChannelKeyPress(int key);
// Call-centre (headset training) mode is on ("HeadsetTrainingSwitch", read at each call).
bool voice_IsCallCenterMode();
// A Bluetooth headset is connected and the headset path is open.
bool voice_IsBluetoothMode();

// ---- Rings, tones, key tones, volumes ----
// Rings the file (an empty path: nothing; the file that rings already: no change); rings the
// default ring ("CurrentRing"); stops the ring; stops it unless an incoming call rings (a menu's
// stop); a ring plays; it plays on the headset.
void voice_PlayRing(const std::string& path);
void voice_PlayDefaultRing();
void voice_StopRing();
void voice_StopRingInMenu();
bool voice_IsPlayingRing();
bool voiceIsRingHeadset();
// Plays a tone (duration 0: until stopped; channel CHANNEL_AUTO keeps the current one during a
// call) with the voice engine's strategy; stops a tone (TONE_ANY: whatever plays).
void voice_PlayTone(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel, int strategy);
void voice_StopTone(TONE_TYPE tone);
// The same in a call: strategy 1; stopping restores the channel used before the tone.
void voice_PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel);
void voice_StopToneInTalk(TONE_TYPE tone);
// Plays the local key tone of a key (force: regardless of the key-tone rule).
void voice_PlayDTMF(int key, bool force);
// The volume of the kind (VOLUME_TYPE_AUTO: of the current channel); sets it (stored with save).
int voice_GetVolume(VOLUME_TYPE type);
void voice_SetVolume(int volume, VOLUME_TYPE type, bool save);

// ---- Calls ----
// Starts the media of a call with its media record (VOICE_PARAM; the flag: local video is off).
void voice_StartTalk(int callId, void* voiceParam, bool videoOff, int accountId);
// Stops the media of the call.
void voice_StopTalk(int callId);
// Holds the call's media without releasing it.
void voice_Hold(int callId);
// The media already running for the call takes the new record.
void voice_ResetTalk(void* voiceParam, int callId);
// Sets the voice engine's network path up for the call with its media record; false without a
// record.
bool voice_SetupNetwork(int callId, void* voiceParam);
// Nothing reaches the voice engine.
void voice_SetdownNetwork(int callId);
// Mutes (true) or unmutes what the far end hears of the call; nothing for -1 or without a record.
void voice_SetFarMute(int callId, void* voiceParam, bool farMute);
// Mutes (true) or unmutes the microphone for the call (-1: every call).
void voice_SetMuteVoice(int id, bool mute);
// Mixes the calls (count ids) into one local conference, or ends that mix; the trailing arguments
// are -1 and false.
void voice_StartConf(int count, int* callIds, int, bool);
void voice_StopConf(int count, int* callIds, int);
// Sends a digit ('0'-'9', '*', '#', 'A'-'D') in the call's media (-1: the current call).
void voice_SendRemoteDTMF(int callId, int digit, DTMF_DIR dir);
// Nothing on this phone; false.
void voice_SetMute(MUTE_TYPE type, int value);
bool voice_GetMute(MUTE_TYPE type);

// ---- Echo test, wireless headset and the rest ----
// The echo test: enter, leave (which also leaves headset mode), record, play back.
void voice_EnterEchoTest();
void voice_ExitEchoTest();
void voice_RecordEchoTest();
void voice_PlayEchoTest();
// The wireless-headset adapter on the expansion-module port `index` is plugged in / gone.
void voice_EHSInsert(int index);
void voice_EHSRemove(int index);
// Closes the adapter when there is one.
void voice_CloseEHS();
// With the adapter on the headset channel, opens the adapter's audio link.
void voice_SwitchEHSStatus();
// The adapter's own key was pressed (key-scan thread); the adapter's port, -1 without one.
void voice_EHSOnKeyPressed();
int voice_GetEHSIndex();
// Nothing on this phone.
void voice_SetPSTNMode(bool on);
void voice_SetPSTNBusy(bool busy);
// Video of the call; the SIP phone has none: each warns, the results are 0.
int voice_PreviewVideo(int preview, ORV_BaseHelper::chRect rect);
int voice_ResizeVideoRect(int callId, void* voiceParam);
void voice_SetMuteVideo(int callId, bool on);
void voice_SetConfMode(bool on);
void voice_ResendIFrame(int callId);
// Nothing on this phone.
void voice_PlayVideo(const std::string& path);
void voice_PauseVideo();
void voice_StopVideo();

// ---- Message handlers, registered by voice_Init ----
// TM_TIMER (0x8113): whether the timer was the tone timer or the wireless headset's ring repeat.
int voice_ProcessTimer(ORV_MsgQueueHelper::msgObject& msg);
// PHONE_MSG_EHS_INSERT (0x40004) and PHONE_MSG_EHS_REMOVE (0x40005), wParam the port; 0.
int voice_OnEXPStatusChange(ORV_MsgQueueHelper::msgObject& msg);
// BT_HEADSET_STATUS (0xA56), wParam 1 connected; 0.
int voice_OnBTHSMSG(ORV_MsgQueueHelper::msgObject& msg);
