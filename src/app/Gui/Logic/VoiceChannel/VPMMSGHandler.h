#pragma once
// The voice engine's messages: the sender of every request to the voice engine, the outside
// program reached by the queue "voRerizi". Each request is one asynchronous post; nothing is
// answered. The sender keeps only the audio path last requested and whether the engine plays a
// ring. Main thread only.
//
// The engine's messages (wParam, lParam, extra data):
//   0x70001 talk       call id (-2: every call), 1 start with the 1124-byte VOICE_PARAM / 0 stop
//   0x70002 mute       call id or -1 (every call), 1 mute / 0 unmute
//   0x70003 hold       call id, 1
//   0x70004 conference the number n of call ids, 1 start / 0 stop, the n ids (4 bytes each)
//   0x70005 far DTMF   call id or -1, the digit's event code, the DTMF_DIR (4 bytes)
//   0x70006 key tone   0, the key's tone code
//   0x70007 tone       the engine's tone number and the strategy; 0, 0 stops
//   0x70008 ring       1, 1 with the ring file's path and its NUL; 0, 0 stops
//   0x7000C handset, 0x7000D speaker, 0x7000E headset, 0x70015 second speaker,
//   0x70017 Bluetooth headset: 1, 0
//   0x7000F echo test  0 leave, 1 enter, 2 record, 3 play back; 0
//   0x70011 group      1; 0 handset and speaker, 1 headset and speaker, 2 handset and headset
//   0x70014 volume     1, the engine's volume 0-15 (for the path open now)
//   0x70016 network    call id, 1 with a VOICE_PARAM
// A missing queue or a failed post is not retried: the request is lost and the stored state
// follows the request all the same.
#include <atomic>
#include <cstdint>
#include <string>

#include "ORVLib/_chBaseClass.h"
#include "VoiceChannelInterface.h"
#include "orv_msg.h"

struct VOICE_PARAM;

constexpr char VPM_QUEUE[] = "voRerizi";

constexpr MSGID VPM_MSG_TALK = 0x70001;
constexpr MSGID VPM_MSG_MUTE = 0x70002;
constexpr MSGID VPM_MSG_HOLD = 0x70003;
constexpr MSGID VPM_MSG_CONF = 0x70004;
constexpr MSGID VPM_MSG_REMOTE_DTMF = 0x70005;
constexpr MSGID VPM_MSG_LOCAL_DTMF = 0x70006;
constexpr MSGID VPM_MSG_TONE = 0x70007;
constexpr MSGID VPM_MSG_RING = 0x70008;
constexpr MSGID VPM_MSG_OPEN_HANDSET = 0x7000C;
constexpr MSGID VPM_MSG_OPEN_HANDFREE = 0x7000D;
constexpr MSGID VPM_MSG_OPEN_HEADSET = 0x7000E;
constexpr MSGID VPM_MSG_ECHO_TEST = 0x7000F;
constexpr MSGID VPM_MSG_OPEN_GROUP = 0x70011;
constexpr MSGID VPM_MSG_VOLUME = 0x70014;
constexpr MSGID VPM_MSG_OPEN_HANDFREE2 = 0x70015;
constexpr MSGID VPM_MSG_NETWORK = 0x70016;
constexpr MSGID VPM_MSG_OPEN_BT_HEADSET = 0x70017;

// The sender of one kind of phone.
class CVPMMSGHandler {
public:
    CVPMMSGHandler() = default;
    virtual ~CVPMMSGHandler() = default;
    CVPMMSGHandler(const CVPMMSGHandler&) = delete;
    CVPMMSGHandler& operator=(const CVPMMSGHandler&) = delete;

    // The audio path last requested (REAL_NONE before the first); setting it posts nothing. Read
    // from any thread (the Bluetooth manager asks whether the headset carries the call).
    REAL_CHANNEL GetRealChannel() const { return m_eRealChannel; }
    void SetRealChannel(REAL_CHANNEL channel) { m_eRealChannel = channel; }
    // The engine plays a ring: from the ring request to its stop.
    bool IsRealPlayRing() const { return m_bRealPlayRing; }

    // Handles none of the timers.
    virtual bool OnTimer(uintptr_t timerId);
    // Opens the path; the path stored already: nothing.
    virtual void OpenChannel(REAL_CHANNEL channel) = 0;
    virtual void OpenGroup(GROUP_TYPE group) = 0;
    virtual void PlayTone(TONE_TYPE tone, int strategy) = 0;
    virtual void StopTone() = 0;
    virtual void PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel) = 0;
    virtual void StopToneInTalk(TONE_TYPE tone) = 0;
    virtual void PlayRing(const std::string& path) = 0;
    virtual void StopRing() = 0;
    virtual void PlayDTMF(int key) = 0;
    virtual void SendRemoteDTMF(int callId, int key, DTMF_DIR dir) = 0;
    virtual void StartTalk(int callId, const VOICE_PARAM* param, bool flag, int accountId) = 0;
    virtual void StopTalk(int callId) = 0;
    virtual void SetCallHold(int callId) = 0;
    virtual void StartConf(int count, const int* callIds, int channel, bool video) = 0;
    virtual void StopConf(int count, const int* callIds, int channel) = 0;
    virtual void SetConfMode(bool on, ORV_BaseHelper::chRect rect) = 0;
    virtual void SetMuteVoice(int callId, bool mute) = 0;
    virtual void SetMuteVideo(int callId, bool mute) = 0;
    virtual void SetMute(MUTE_TYPE type, int value) = 0;
    // False without a record.
    virtual bool SetupNetwork(int callId, const VOICE_PARAM* param) = 0;
    virtual void SetdownNetwork(int callId) = 0;
    virtual int ResizeVideoRect(int callId, void* param) = 0;
    virtual int PreviewVideo(bool preview, ORV_BaseHelper::chRect rect) = 0;
    virtual void ResendIFrame(int callId) = 0;
    virtual void EnterEchoTest() = 0;
    virtual void ExitEchoTest() = 0;
    // Nothing.
    virtual void RecordEchoTest();
    virtual void PlayEchoTest();
    virtual void ResetVPM() = 0;
    virtual void SetVolumeToVPM(VOLUME_TYPE type, int volume) = 0;
    virtual int GetMinLogicVolume() = 0;
    virtual int GetMaxLogicVolume() = 0;
    // The input device of the keys and the key codes of the hook switch and the headset jack (-1:
    // none).
    virtual const char* GetKeyboardDeviceName() = 0;
    virtual int GetHandsetCode() = 0;
    virtual int GetHeadsetCode() = 0;
    // Sends a copy of the call's record, with the audio direction "send only" when farMute.
    virtual void SetFarMute(int callId, const VOICE_PARAM* param, bool farMute) = 0;

protected:
    std::atomic<REAL_CHANNEL> m_eRealChannel{REAL_NONE};
    bool m_bRealPlayRing = false;
};

// The sender of the SIP phone.
class CVPMMSGHandlerSIP : public CVPMMSGHandler {
public:
    void OpenChannel(REAL_CHANNEL channel) override;
    void OpenGroup(GROUP_TYPE group) override;
    void PlayTone(TONE_TYPE tone, int strategy) override;
    void StopTone() override;
    // Handed back to the voice channel manager as PlayTone(tone, durationMs, channel, 1) and
    // StopTone(tone): a tone in a call is a tone like any other.
    void PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel) override;
    void StopToneInTalk(TONE_TYPE tone) override;
    // An empty path: nothing. The stop only while a ring plays.
    void PlayRing(const std::string& path) override;
    void StopRing() override;
    void PlayDTMF(int key) override;
    void SendRemoteDTMF(int callId, int key, DTMF_DIR dir) override;
    // The flag and the account are not sent.
    void StartTalk(int callId, const VOICE_PARAM* param, bool flag, int accountId) override;
    void StopTalk(int callId) override;
    void SetCallHold(int callId) override;
    // The count is wParam and the number of ids sent; none for a count of 0 or less. A count above
    // 0 without ids posts nothing and warns. The other arguments are not sent.
    void StartConf(int count, const int* callIds, int channel, bool video) override;
    void StopConf(int count, const int* callIds, int channel) override;
    void SetMuteVoice(int callId, bool mute) override;
    // No video or mute kinds on a SIP phone: a warning, no message (the two results 0).
    void SetConfMode(bool on, ORV_BaseHelper::chRect rect) override;
    void SetMuteVideo(int callId, bool mute) override;
    void SetMute(MUTE_TYPE type, int value) override;
    int ResizeVideoRect(int callId, void* param) override;
    int PreviewVideo(bool preview, ORV_BaseHelper::chRect rect) override;
    void ResendIFrame(int callId) override;
    bool SetupNetwork(int callId, const VOICE_PARAM* param) override;
    void SetdownNetwork(int callId) override;
    void EnterEchoTest() override;
    void ExitEchoTest() override;
    void RecordEchoTest() override;
    void PlayEchoTest() override;
    void ResetVPM() override;
    // Sends volume + (mid volume - 8), kept within 0 to 15, for the path open now.
    void SetVolumeToVPM(VOLUME_TYPE type, int volume) override;
    int GetMinLogicVolume() override { return 0; }
    int GetMaxLogicVolume() override { return 15; }
    const char* GetKeyboardDeviceName() override { return "/dev/keypad0"; }
    int GetHandsetCode() override { return 89; }
    int GetHeadsetCode() override { return -1; }
    void SetFarMute(int callId, const VOICE_PARAM* param, bool farMute) override;

    // Post to the engine; whether the post succeeded.
    static bool PostMSGToVPM(MSGID id, WPARAM wParam, LPARAM lParam);
    static bool PostMSGToVPMEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data);
    // The engine's tone number of a tone; -1 for any other value.
    static int MapToneType(int tone);
    // The engine's code of a far-end DTMF digit ('0'-'9' 64-73, 'A'-'D' 74-77, '*' 78, '#' 79;
    // else 0) and of a key tone ('0'-'9' 0-9, 'A'-'D' 10-13, '*' 14, '#' 15; else 10).
    static int MapRemoteDTMF(int key);
    static int MapKeyTone(int key);
    // The volume within 0 to 15.
    static int ValidVolumeToVPM(int volume);
    // Mid volumes of the speaker and the microphone: 8 for every kind.
    static int GetSpkMidVolume(VOLUME_TYPE type);
    static int GetMicMidVolume(VOLUME_TYPE type);

private:
    void PostConf(int count, const int* callIds, bool start);
};
