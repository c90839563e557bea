#pragma once
// The voice channel manager: the single owner of the phone's audio path. It chooses the device
// that carries sound (handset, hands-free speaker, headset, a Bluetooth headset, or a group of two),
// follows the hook switch and the channel keys, plays and stops rings, tones and key tones, and
// hands the media requests of calls to the voice engine's sender (VPMMSGHandler.h). A process-wide
// singleton of the main thread, created at first use and living until the process ends. The
// wireless-headset adapter (WirelessHeadset.h) is also reached from the expansion-module key-scan
// thread (EHSOnKeyPressed, GetEHSIndex): the adapter's pointer and every call into it are guarded
// by one mutex of the manager.
//
// Configuration keys, read at each use: "HeadsetPriorSwitch" with "LastHeadSet" (the idle channel
// opens the headset; "LastHeadSet" becomes 1 when the headset opens), "RingerDevice" (1: ring on
// the headset in headset mode; 2: on the headset and the speaker), "HeadSetKeyInTalkSwitch" (0:
// channel keys are not taken in a talk while the jack reports a headset), "HeadsetTrainingSwitch"
// (call-centre mode), "VolumeButtonSoundOn" (0: no key tones) and "CurrentRing" (the default ring).
//
// The channel keys: HANDFREE 0x1000039, HEADSET 0x1000040, ON_HOOK 0x2000080, OFF_HOOK 0x2000081,
// and the wireless headset's 0x2000084 (opened) and 0x2000085 (closed).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ORVLib/_chBaseClass.h"
#include "VoiceChannelInterface.h"
#include "VolumeManager.h"

class CVPMMSGHandler;
class CWirelessHeadset;
struct VOICE_PARAM;

constexpr int VOICE_KEY_HANDFREE = 0x1000039;
constexpr int VOICE_KEY_HEADSET = 0x1000040;
constexpr int VOICE_KEY_ON_HOOK = 0x2000080;
constexpr int VOICE_KEY_OFF_HOOK = 0x2000081;
constexpr int VOICE_KEY_EHS_OPEN = 0x2000084;
constexpr int VOICE_KEY_EHS_CLOSE = 0x2000085;

// The messages of the phone application's queue that the manager's handlers take: a wireless-headset
// adapter plugged in or gone (wParam its port), a Bluetooth headset's state (wParam 1 connected).
constexpr uint32_t VOICE_MSG_EHS_INSERT = 0x40004;
constexpr uint32_t VOICE_MSG_EHS_REMOVE = 0x40005;
constexpr uint32_t VOICE_MSG_BT_HEADSET_STATUS = 0xA56;
// The expansion-module key message that brings the wireless headset's key back as a channel key.
constexpr uint32_t VOICE_MSG_EXP_KEY = 0xA8006;

// The status-bar entry of the headset.
constexpr int VOICE_HEADSET_STATUS = 17;
// A ring file's path of this length or longer is not sent: the default ring plays instead.
constexpr std::size_t VOICE_RING_PATH_LIMIT = 100;
constexpr char VOICE_DEFAULT_RING_FILE[] = "/phone/resource/sys-res/sound/default-ring.wav";

// Reads the key bitmap of the input device (EVIOCGKEY) and gives 1 when the key is down, 0 when it
// is up; -1 for the key code -1 (none), a device that does not open (with a warning) or does not
// answer.
int GetKeyState(const char* device, int keyCode);

class CVoiceManager {
public:
    static CVoiceManager* GetInstance();

    // Resets the engine, opens the idle channel, reads the hook and the headset and registers the
    // message handlers (once).
    void Init();

    // ---- Channels ----
    void SwitchChannel(CHANNEL_MODE mode);
    void OpenHandset();
    // mode 5, 10 (muted) or 11 (the second speaker).
    void OpenHandfree(CHANNEL_MODE mode);
    void OpenHeadset(bool bOpenEHS, bool b2HeadsetMode);
    void OpenRingChannel();
    void OpenIdleChannel();
    // Opens group listening, or with the group open and not bForceToOpen, closes it.
    void SetGroup(bool bForceToOpen);
    void SwitchChannelToPlayToneOnIdle();
    void CloseHeadsetOnIdle();
    // Opens the engine's path and gives it the volume of the new channel.
    void OpenRealChannel(REAL_CHANNEL real);
    void SetCurrentChannel(CHANNEL_MODE mode) { m_eCurrentChannel = mode; }
    CHANNEL_MODE GetCurrentChannel() const { return m_eCurrentChannel; }
    void SetHandfreeStatus(bool on);
    // The handset is off the hook; the speaker is in use; headset mode.
    bool GetHandsetStatus() const { return m_bHandset; }
    bool GetHandfreeStatus() const { return m_bHandfree; }
    bool GetHeadsetStatus() const { return m_bHeadset; }
    static bool IsChannelKey(int key);
    // True when the key was taken.
    bool OnChannelKeyPress(int key);
    bool OnKeyPressForCallCenter(int key);
    // "HeadsetTrainingSwitch" is nonzero.
    static bool IsCallCenterMode();

    // ---- Rings, tones, key tones, volumes ----
    void PlayRing(const std::string& path);
    // With bInMenu, not while every session rings.
    void StopRing(bool bInMenu);
    void PlayDefaultRing();
    bool IsPlayingRing() const { return m_bRing; }
    const std::string& GetRingFile() const { return m_strRingFile; }
    // "RingerDevice" is 1 or 2 in headset mode.
    bool IsRingHeadset() const;
    // A file that begins as a G.711 mu-law WAVE file of one channel at 8000 Hz.
    static bool IsRingFile(const char* path);
    bool IsRingInMenu() const { return false; }
    // "CurrentRing", else the default ring file; and the path given, unless it is too long.
    static std::string DefaultRingFile();
    static std::string PlayableRingFile(const std::string& path);
    // durationMs 0: until stopped; channel 0 keeps the current channel while a session exists.
    void PlayTone(int tone, int durationMs, CHANNEL_MODE channel, int strategy);
    // -1: whatever tone plays.
    void StopTone(int tone);
    bool IsPlayingTone() const { return m_bTone; }
    // The tone timer's id (it runs while a tone with a duration plays).
    uintptr_t GetToneTimerId() const { return reinterpret_cast<uintptr_t>(&m_iToneTimer); }
    void PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel);
    void StopToneInTalk(TONE_TYPE tone);
    void PlayDTMF(int key, bool bForce);
    int GetVolume(VOLUME_TYPE type) { return m_volume.GetVolume(type); }
    void SetVolume(int volume, VOLUME_TYPE type, bool bSave) { m_volume.SetVolume(volume, type, bSave); }

    // ---- Call media ----
    void StartTalk(int callId, VOICE_PARAM* param, bool flag, int accountId);
    void StopTalk(int callId);
    void ResetTalk(VOICE_PARAM* param, int callId);
    void ResetVPM();
    void SetCallHold(int callId);
    void StartConf(int count, int* callIds, int channel, bool video);
    void StopConf(int count, int* callIds, int channel);
    void SetMuteVoice(int callId, bool mute);
    void SetFarMute(int callId, VOICE_PARAM* param, bool farMute);
    bool SetupNetwork(int callId, VOICE_PARAM* param);
    void SetdownNetwork(int callId);
    void SendRemoteDTMF(int callId, int key, DTMF_DIR dir);
    void EnterEchoTest();
    void ExitEchoTest();
    void RecordEchoTest();
    void PlayEchoTest();
    int PreviewVideo(int iPreview, ORV_BaseHelper::chRect rect);
    void SetConfMode(bool on);
    int ResizeVideoRect(int callId, void* param);
    void SetMuteVideo(int callId, bool mute);
    void ResendIFrame(int callId);
    // Nothing on this phone.
    void PlayVideo(const std::string&) {}
    void PauseVideo() {}
    void StopVideo() {}
    void SetMute(MUTE_TYPE, int) {}
    bool GetMute(MUTE_TYPE) const { return false; }
    void SetPSTNMode(bool) {}
    void SetPSTNBusy(bool) {}

    // ---- Devices ----
    // The handset is off the hook (a device that cannot be read: on the hook).
    bool GetHandsetState();
    // The jack reports a headset.
    bool GetHeadsetState();
    void SetBTHSStatus(bool connected);
    bool GetBTHSStatus() const { return m_bBTHeadset; }
    // A Bluetooth headset is connected and the headset path is open.
    bool IsBluetoothMode() const;
    // True for the tone timer and the wireless headset's ring repeat.
    bool OnTimer(uintptr_t timerId);

    // ---- The wireless-headset adapter ----
    // A new adapter on the port (replacing any); the adapter goes (whatever the port).
    void EHSInsert(int index);
    void EHSRemove(int index);
    void CloseEHS();
    void SwitchEHSStatus();
    // The adapter's port, -1 without one; its key (both from any thread).
    int GetEHSIndex();
    void EHSOnKeyPressed();

    CVPMMSGHandler* GetVPMHandler() const { return m_pVPMHandler; }
    CVolumeManager& GetVolumeManager() { return m_volume; }

    ~CVoiceManager();
    CVoiceManager(const CVoiceManager&) = delete;
    CVoiceManager& operator=(const CVoiceManager&) = delete;

private:
    CVoiceManager();
    // Lamp event 32 (the headset lamp), unless the factory test runs.
    static void HeadsetLamp(bool on);

    CVolumeManager m_volume;
    CVPMMSGHandler* m_pVPMHandler = nullptr;
    bool m_bHandset = false;
    bool m_bHeadset = false;
    bool m_bHandfree = false;
    int m_iGroupWithHeadset = 0;
    CHANNEL_MODE m_eCurrentChannel = CHANNEL_IDLE;
    bool m_bTone = false;
    int m_iToneTimer = -1;  // its address is the tone timer's id; -1 while it does not run
    int m_iCurrentTone = -1;
    bool m_bRing = false;
    std::string m_strRingFile;
    bool m_bPreview = false;
    std::map<int, VOICE_PARAM*> m_talks;
    std::atomic<bool> m_bBTHeadset{false};  // also read by the Bluetooth manager's thread
    std::recursive_mutex m_ehsMutex;  // guards m_pWirelessHeadset and every call into it
    CWirelessHeadset* m_pWirelessHeadset = nullptr;
    bool m_bHandlersRegistered = false;
};

// Tests: the manager back to its start (a new instance; nothing remembered for resumption).
void voicex_reset();
