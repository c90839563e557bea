// The voice channel's flat functions and message handlers (see VoiceChannelInterface.h).
#include "VoiceChannelInterface.h"

#include "VoiceLog.h"
#include "VoiceManager.h"
#include "orv_msg.h"

namespace {

// Forwards the voice channel's flat functions to the instance that CVoiceManager::GetInstance()
// returns, so callers need not know that class. Requests arrive in two ways: as direct calls of
// the voice functions, or as queue messages that the handlers at the end unpack into manager
// calls. Media records come in as untyped pointers and are turned back into VOICE_PARAM before
// they are handed on. The functions keep no state of their own.
CVoiceManager* Manager() { return CVoiceManager::GetInstance(); }
// The cast checks nothing: the caller's pointer must really address a VOICE_PARAM. Null stays null
// and is handed to the manager as such.
VOICE_PARAM* Record(void* voiceParam) { return static_cast<VOICE_PARAM*>(voiceParam); }

}  // namespace

// ---- Start-up and channels ----

void voice_Init() { Manager()->Init(); }
void voice_SwitchChannel(CHANNEL_MODE channel) { Manager()->SwitchChannel(channel); }
CHANNEL_MODE voice_GetCurrentChannel() { return Manager()->GetCurrentChannel(); }
bool voice_GetHandsetStatus() { return Manager()->GetHandsetStatus(); }
bool voice_GetHandfreeStatus() { return Manager()->GetHandfreeStatus(); }
bool voice_GetHeadsetStatus() { return Manager()->GetHeadsetStatus(); }
// Asked of the class, not of the instance, so the answer does not go through Manager();
// voice_IsCallCenterMode does the same.
bool voice_IsChannelKey(int key) { return CVoiceManager::IsChannelKey(key); }
bool voice_OnChannelKeyPress(int key) { return Manager()->OnChannelKeyPress(key); }
bool voice_IsCallCenterMode() { return CVoiceManager::IsCallCenterMode(); }
bool voice_IsBluetoothMode() { return Manager()->IsBluetoothMode(); }

// ---- Rings, tones, key tones, volumes ----

void voice_PlayRing(const std::string& path) { Manager()->PlayRing(path); }
void voice_PlayDefaultRing() { Manager()->PlayDefaultRing(); }
// The flag tells the manager which of the two stops was asked for: false here, true from
// voice_StopRingInMenu.
void voice_StopRing() { Manager()->StopRing(false); }
void voice_StopRingInMenu() { Manager()->StopRing(true); }
bool voice_IsPlayingRing() { return Manager()->IsPlayingRing(); }
bool voiceIsRingHeadset() { return Manager()->IsRingHeadset(); }
void voice_PlayTone(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel, int strategy) {
    Manager()->PlayTone(tone, durationMs, channel, strategy);
}
void voice_StopTone(TONE_TYPE tone) { Manager()->StopTone(tone); }
void voice_PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel) {
    Manager()->PlayToneInTalk(tone, durationMs, channel);
}
void voice_StopToneInTalk(TONE_TYPE tone) { Manager()->StopToneInTalk(tone); }
void voice_PlayDTMF(int key, bool force) { Manager()->PlayDTMF(key, force); }
int voice_GetVolume(VOLUME_TYPE type) { return Manager()->GetVolume(type); }
void voice_SetVolume(int volume, VOLUME_TYPE type, bool save) { Manager()->SetVolume(volume, type, save); }

// ---- Calls ----

void voice_StartTalk(int callId, void* voiceParam, bool videoOff, int accountId) {
    Manager()->StartTalk(callId, Record(voiceParam), videoOff, accountId);
}
void voice_StopTalk(int callId) { Manager()->StopTalk(callId); }
void voice_Hold(int callId) { Manager()->SetCallHold(callId); }
void voice_ResetTalk(void* voiceParam, int callId) {
    VOICE_LOG(6, "[voice_ResetTalk] iCallID=%d\n", callId);
    // The record comes first and the call second, the reverse of voice_StartTalk, and the
    // manager's method keeps that order. The record is untyped here, so take care when copying a
    // call from one function to the other.
    Manager()->ResetTalk(Record(voiceParam), callId);
}
bool voice_SetupNetwork(int callId, void* voiceParam) { return Manager()->SetupNetwork(callId, Record(voiceParam)); }
void voice_SetdownNetwork(int callId) { Manager()->SetdownNetwork(callId); }
void voice_SetFarMute(int callId, void* voiceParam, bool farMute) {
    // Logged before the manager runs, so the request is in the log whatever the manager then does
    // with it.
    VOICE_LOG(6, "[voice_SetFarMute] iCallID=%d bFarMute=%d\n", callId, farMute ? 1 : 0);
    Manager()->SetFarMute(callId, Record(voiceParam), farMute);
}
void voice_SetMuteVoice(int id, bool mute) { Manager()->SetMuteVoice(id, mute); }
void voice_StartConf(int count, int* callIds, int channel, bool video) {
    Manager()->StartConf(count, callIds, channel, video);
}
void voice_StopConf(int count, int* callIds, int channel) { Manager()->StopConf(count, callIds, channel); }
void voice_SendRemoteDTMF(int callId, int digit, DTMF_DIR dir) { Manager()->SendRemoteDTMF(callId, digit, dir); }
void voice_SetMute(MUTE_TYPE type, int value) { Manager()->SetMute(type, value); }
// The setter takes an int but this returns a bool, so a caller can read back only on or off, not
// the number that was set.
bool voice_GetMute(MUTE_TYPE type) { return Manager()->GetMute(type); }

// ---- Echo test, wireless headset and the rest ----

void voice_EnterEchoTest() { Manager()->EnterEchoTest(); }
void voice_ExitEchoTest() { Manager()->ExitEchoTest(); }
void voice_RecordEchoTest() { Manager()->RecordEchoTest(); }
void voice_PlayEchoTest() { Manager()->PlayEchoTest(); }
// Also reached through voice_OnEXPStatusChange, which passes the message's wParam as the index.
void voice_EHSInsert(int index) { Manager()->EHSInsert(index); }
void voice_EHSRemove(int index) { Manager()->EHSRemove(index); }
void voice_CloseEHS() { Manager()->CloseEHS(); }
void voice_SwitchEHSStatus() { Manager()->SwitchEHSStatus(); }
void voice_EHSOnKeyPressed() { Manager()->EHSOnKeyPressed(); }
int voice_GetEHSIndex() { return Manager()->GetEHSIndex(); }
void voice_SetPSTNMode(bool on) { Manager()->SetPSTNMode(on); }
void voice_SetPSTNBusy(bool busy) { Manager()->SetPSTNBusy(busy); }
int voice_PreviewVideo(int preview, ORV_BaseHelper::chRect rect) { return Manager()->PreviewVideo(preview, rect); }
int voice_ResizeVideoRect(int callId, void* voiceParam) { return Manager()->ResizeVideoRect(callId, voiceParam); }
void voice_SetMuteVideo(int callId, bool on) { Manager()->SetMuteVideo(callId, on); }
void voice_SetConfMode(bool on) { Manager()->SetConfMode(on); }
void voice_ResendIFrame(int callId) { Manager()->ResendIFrame(callId); }
void voice_PlayVideo(const std::string& path) { Manager()->PlayVideo(path); }
void voice_PauseVideo() { Manager()->PauseVideo(); }
void voice_StopVideo() { Manager()->StopVideo(); }

// ---- Message handlers ----

int voice_ProcessTimer(ORV_MsgQueueHelper::msgObject& msg) {
    // wParam carries the timer's id. The manager's bool becomes the handler's int result, 1 for
    // true and 0 for false.
    return Manager()->OnTimer(static_cast<uintptr_t>(msg.wParam)) ? 1 : 0;
}

int voice_OnEXPStatusChange(ORV_MsgQueueHelper::msgObject& msg) {
    // Both messages carry the index in wParam. Any other message matches neither branch and
    // changes nothing.
    if (msg.message == VOICE_MSG_EHS_INSERT)
        voice_EHSInsert(static_cast<int>(msg.wParam));
    else if (msg.message == VOICE_MSG_EHS_REMOVE)
        voice_EHSRemove(static_cast<int>(msg.wParam));
    // The result is 0 for handled and ignored messages alike, unlike voice_ProcessTimer, whose
    // result depends on the manager.
    return 0;
}

int voice_OnBTHSMSG(ORV_MsgQueueHelper::msgObject& msg) {
    // Only a wParam of exactly 1 counts as on; 0, 2 or another value is passed on as false.
    Manager()->SetBTHSStatus(msg.wParam == 1);
    return 0;
}
