// The voice engine's messages (see VPMMSGHandler.h).
#include "VPMMSGHandler.h"

#include <cstring>
#include <vector>

#include "VoiceLog.h"
#include "VoiceManager.h"
#include "ua/core/sipua_records.h"

namespace {

// Turns each request into posts to the engine's queue: tones, digits and paths are first mapped to
// the engine's numbers, then sent as two plain values or with a block of data behind them. The
// stored path suppresses repeated open requests and decides when the hands-free mute is set or
// lifted, while the ring flag lets a stop through only after a ring. Tones during a call take the
// other direction, back to CVoiceManager.
constexpr int kEngineTones[] = {18, 32, 80, 20, 40, 41, 42, 43, 38, 38, 82, 38, 38, 19, 46, 83};
constexpr int kMaxEngineVolume = 15;
constexpr int kSendOnly = 1;  // VOICE_PARAM's audio direction

// The message that opens a path: {id, lParam}; id 0 for none.
struct OpenMessage {
    MSGID id;
    LPARAM lParam;
};
OpenMessage OpenMessageOf(REAL_CHANNEL channel) {
    switch (channel) {
        case REAL_HANDSET: return {VPM_MSG_OPEN_HANDSET, 0};
        case REAL_HEADSET:
            // Bluetooth is looked at only when the path is opened. If its state changes later,
            // another OpenChannel(REAL_HEADSET) posts nothing as long as that path is the stored
            // one.
            return {CVoiceManager::GetInstance()->GetBTHSStatus() ? VPM_MSG_OPEN_BT_HEADSET : VPM_MSG_OPEN_HEADSET, 0};
        // Both open the same speaker path; OpenChannel adds the mute as a message of its own.
        case REAL_HANDFREE:
        case REAL_HANDFREE_MUTE: return {VPM_MSG_OPEN_HANDFREE, 0};
        case REAL_GROUP_HEADSET: return {VPM_MSG_OPEN_GROUP, 1};
        case REAL_GROUP_HANDSET: return {VPM_MSG_OPEN_GROUP, 0};
        case REAL_2HEADSET: return {VPM_MSG_OPEN_GROUP, 2};
        case REAL_HANDFREE2: return {VPM_MSG_OPEN_HANDFREE2, 0};
        // Id 0 makes OpenChannel store the path without posting an open message.
        default: return {0, 0};
    }
}

}  // namespace

bool CVPMMSGHandler::OnTimer(uintptr_t) { return false; }
void CVPMMSGHandler::RecordEchoTest() {}
void CVPMMSGHandler::PlayEchoTest() {}

// ---- Posting ----

bool CVPMMSGHandlerSIP::PostMSGToVPM(MSGID id, WPARAM wParam, LPARAM lParam) {
    VOICE_LOG(6, "PostMSGToVPM: Post Msg[%x] to VPM[%d][%d]!\n", id, static_cast<int>(wParam), static_cast<int>(lParam));
    // The queue is looked up by name for each post, so no handle is kept between posts.
    return msgPostMsgToThread(msgGetThreadByName(VPM_QUEUE), id, wParam, lParam) == 1;
}

bool CVPMMSGHandlerSIP::PostMSGToVPMEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data) {
    VOICE_LOG(6, "PostMSGToVPMEx: Post Msg[%x] to VPM[%d][%d]!\n", id, static_cast<int>(wParam), static_cast<int>(lParam));
    return msgPostMsgToThreadEx(msgGetThreadByName(VPM_QUEUE), id, wParam, lParam, size, data) == 1;
}

// ---- Paths ----

void CVPMMSGHandlerSIP::OpenChannel(REAL_CHANNEL channel) {
    if (channel == m_eRealChannel) return;
    // The mute was set by a separate message, so leaving this path has to lift it the same way,
    // even when the new path has no open message. Going from REAL_HANDFREE_MUTE to REAL_HANDFREE
    // sends mute (1, 0), then open speaker (1, 0).
    if (m_eRealChannel == REAL_HANDFREE_MUTE) SetMuteVoice(1, false);
    // Stored before the early return below, so a path without an open message still replaces the
    // old one, and going back to the old one is posted again.
    m_eRealChannel = channel;
    const OpenMessage open = OpenMessageOf(channel);
    if (open.id == 0) return;
    PostMSGToVPM(open.id, 1, open.lParam);
    if (channel == REAL_HANDFREE_MUTE) SetMuteVoice(1, true);
}

void CVPMMSGHandlerSIP::OpenGroup(GROUP_TYPE group) {
    // The enum value goes out unchanged as lParam, so it has to equal the engine's number for the
    // pair. The stored path is not touched, so OpenChannel does not take this request into
    // account.
    if (group == GROUP_HANDSET || group == GROUP_HEADSET) PostMSGToVPM(VPM_MSG_OPEN_GROUP, 1, group);
}

// ---- Tones, rings and key tones ----

int CVPMMSGHandlerSIP::MapToneType(int tone) {
    // The table is indexed by the tone's value, so its entries must follow the order of TONE_TYPE.
    // Tone 2 becomes 80, tones 8, 9, 11 and 12 share 38, and 16 is already outside.
    constexpr int count = static_cast<int>(sizeof kEngineTones / sizeof kEngineTones[0]);
    return tone >= 0 && tone < count ? kEngineTones[tone] : -1;
}

void CVPMMSGHandlerSIP::PlayTone(TONE_TYPE tone, int strategy) {
    VOICE_LOG(6, "CVPMMSGHandlerSIP::PlayTone(%d)\n", tone);
    PostMSGToVPM(VPM_MSG_TONE, MapToneType(tone), strategy);
}

void CVPMMSGHandlerSIP::StopTone() { PostMSGToVPM(VPM_MSG_TONE, 0, 0); }

void CVPMMSGHandlerSIP::PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel) {
    CVoiceManager::GetInstance()->PlayTone(tone, durationMs, channel, 1);
}

void CVPMMSGHandlerSIP::StopToneInTalk(TONE_TYPE tone) { CVoiceManager::GetInstance()->StopTone(tone); }

void CVPMMSGHandlerSIP::PlayRing(const std::string& path) {
    if (path.empty()) return;
    m_bRealPlayRing = true;
    // The size counts the closing NUL, so the data can be read as a C string: a path of 10
    // characters sends 11 bytes.
    PostMSGToVPMEx(VPM_MSG_RING, 1, 1, static_cast<int>(path.size() + 1), path.c_str());
}

void CVPMMSGHandlerSIP::StopRing() {
    if (!m_bRealPlayRing) return;
    m_bRealPlayRing = false;
    PostMSGToVPM(VPM_MSG_RING, 0, 0);
}

int CVPMMSGHandlerSIP::MapRemoteDTMF(int key) {
    // For example, '7' gives 64 + 7 = 71. Only capital letters are mapped below; 'a' falls through
    // to 0, which is no digit's code.
    if (key >= '0' && key <= '9') return 64 + key - '0';
    if (key >= 'A' && key <= 'D') return 74 + key - 'A';
    if (key == '*') return 78;
    if (key == '#') return 79;
    return 0;
}

int CVPMMSGHandlerSIP::MapKeyTone(int key) {
    if (key >= '0' && key <= '9') return key - '0';
    if (key >= 'A' && key <= 'D') return 10 + key - 'A';
    if (key == '*') return 14;
    if (key == '#') return 15;
    // Unlike in MapRemoteDTMF, the fallback is a real code: an unknown key sounds like 'A'.
    return 10;
}

void CVPMMSGHandlerSIP::PlayDTMF(int key) { PostMSGToVPM(VPM_MSG_LOCAL_DTMF, 0, MapKeyTone(key)); }

void CVPMMSGHandlerSIP::SendRemoteDTMF(int callId, int key, DTMF_DIR dir) {
    // Copied into a 4-byte integer so that the size sent does not depend on how the enum is
    // stored.
    const int32_t direction = dir;
    PostMSGToVPMEx(VPM_MSG_REMOTE_DTMF, callId, MapRemoteDTMF(key), sizeof direction, &direction);
}

// ---- Call media ----

void CVPMMSGHandlerSIP::StartTalk(int callId, const VOICE_PARAM* param, bool, int) {
    // A start without a record is still posted, with no extra data.
    PostMSGToVPMEx(VPM_MSG_TALK, callId, 1, param != nullptr ? static_cast<int>(sizeof(VOICE_PARAM)) : 0, param);
}

void CVPMMSGHandlerSIP::StopTalk(int callId) { PostMSGToVPM(VPM_MSG_TALK, callId, 0); }
void CVPMMSGHandlerSIP::ResetVPM() { PostMSGToVPM(VPM_MSG_TALK, -2, 0); }
void CVPMMSGHandlerSIP::SetCallHold(int callId) { PostMSGToVPM(VPM_MSG_HOLD, callId, 1); }
void CVPMMSGHandlerSIP::SetMuteVoice(int callId, bool mute) { PostMSGToVPM(VPM_MSG_MUTE, callId, mute ? 1 : 0); }

void CVPMMSGHandlerSIP::PostConf(int count, const int* callIds, bool start) {
    // Ids are required only for a positive count; without this test the vector below would be
    // built from a null pointer.
    if (count > 0 && callIds == nullptr) {
        VoiceWarning(start ? "[VOICE] StartConf without call ids!" : "[VOICE] StopConf without call ids!");
        return;
    }
    if (count <= 0) {
        PostMSGToVPM(VPM_MSG_CONF, count, start ? 1 : 0);
        return;
    }
    // Copying fixes the width of each id at 4 bytes whatever the size of int, so three ids make 12
    // bytes of data.
    const std::vector<int32_t> ids(callIds, callIds + count);
    PostMSGToVPMEx(VPM_MSG_CONF, count, start ? 1 : 0, static_cast<int>(ids.size() * sizeof(int32_t)), ids.data());
}

void CVPMMSGHandlerSIP::StartConf(int count, const int* callIds, int, bool) { PostConf(count, callIds, true); }
void CVPMMSGHandlerSIP::StopConf(int count, const int* callIds, int) { PostConf(count, callIds, false); }

bool CVPMMSGHandlerSIP::SetupNetwork(int callId, const VOICE_PARAM* param) {
    if (param == nullptr) return false;
    PostMSGToVPMEx(VPM_MSG_NETWORK, callId, 1, sizeof(VOICE_PARAM), param);
    // True means that a record was given, not that the queue took the message.
    return true;
}

void CVPMMSGHandlerSIP::SetdownNetwork(int) {}

void CVPMMSGHandlerSIP::SetFarMute(int callId, const VOICE_PARAM* param, bool farMute) {
    // In mute requests -1 addresses every call, but a record belongs to a single call, so it is
    // refused here.
    if (callId == -1 || param == nullptr) return;
    VOICE_PARAM copy;
    std::memcpy(&copy, param, sizeof copy);
    // Only the copy is changed. The caller's record keeps its own direction, and a later call with
    // farMute false sends that direction again.
    if (farMute) copy.iAudioSendRecv = kSendOnly;
    PostMSGToVPMEx(VPM_MSG_NETWORK, callId, 1, sizeof copy, &copy);
}

// ---- What a SIP phone does not have ----

void CVPMMSGHandlerSIP::SetConfMode(bool, ORV_BaseHelper::chRect) {
    VoiceWarning("[VOICE] SetConfMode can not used for SIP Phone!");
}
void CVPMMSGHandlerSIP::SetMuteVideo(int, bool) { VoiceWarning("[VOICE] SetMuteVideo can not used for SIP Phone!"); }
void CVPMMSGHandlerSIP::SetMute(MUTE_TYPE, int) { VoiceWarning("[VOICE] SetMute can not used for SIP Phone!"); }
int CVPMMSGHandlerSIP::ResizeVideoRect(int, void*) {
    VoiceWarning("[VOICE] ResizeVideoRect can not used for SIP Phone!");
    return 0;
}
int CVPMMSGHandlerSIP::PreviewVideo(bool, ORV_BaseHelper::chRect) {
    VoiceWarning("[VOICE] PreviewVideo can not used for SIP Phone!");
    return 0;
}
void CVPMMSGHandlerSIP::ResendIFrame(int) { VoiceWarning("[VOICE] ResendIFrame can not used for SIP Phone!"); }

// ---- Echo test ----

void CVPMMSGHandlerSIP::ExitEchoTest() { PostMSGToVPM(VPM_MSG_ECHO_TEST, 0, 0); }
void CVPMMSGHandlerSIP::EnterEchoTest() { PostMSGToVPM(VPM_MSG_ECHO_TEST, 1, 0); }
void CVPMMSGHandlerSIP::RecordEchoTest() { PostMSGToVPM(VPM_MSG_ECHO_TEST, 2, 0); }
void CVPMMSGHandlerSIP::PlayEchoTest() { PostMSGToVPM(VPM_MSG_ECHO_TEST, 3, 0); }

// ---- Volume ----

int CVPMMSGHandlerSIP::GetSpkMidVolume(VOLUME_TYPE) { return 8; }
int CVPMMSGHandlerSIP::GetMicMidVolume(VOLUME_TYPE) { return 8; }

int CVPMMSGHandlerSIP::ValidVolumeToVPM(int volume) {
    if (volume < 0) return 0;
    return volume > kMaxEngineVolume ? kMaxEngineVolume : volume;
}

void CVPMMSGHandlerSIP::SetVolumeToVPM(VOLUME_TYPE type, int volume) {
    // The limits apply after the shift, so the result stays in range whatever the mid volume. With
    // a mid volume of 8 the shift is 0: 12 stays 12, 17 becomes 15 and -3 becomes 0.
    PostMSGToVPM(VPM_MSG_VOLUME, 1, ValidVolumeToVPM(volume + (GetSpkMidVolume(type) - 8)));
}
