// The volume levels (see VolumeManager.h).
#include "VolumeManager.h"

#include "VPMMSGHandler.h"
#include "VoiceChannelSeam.h"
#include "VoiceLog.h"
#include "VoiceManager.h"
#include "knobstore.h"

namespace {

// Turns a kind of sound into its configuration key, picks the kind that fits the current channel,
// and hands the resulting level to the voice engine's sender. Both SetVolume forms bring the level
// into range and meet in SetVolumeToVPM, which drops a repeat of the last kind and level. Channel,
// hook, headset, tone and ring state are read from the manager singleton at the moment of the
// call, so the manager's state has to be up to date before a volume is applied.
const char* VolumeKey(VOLUME_TYPE type) {
    // Indexed by the enum value itself, so the order of the entries must follow VOLUME_TYPE; kind
    // 1 is "VolumeRing" and kind 9 is "VolumeOutputGroup".
    static const char* const keys[] = {"",
                                       "VolumeRing",
                                       "VolumeColorRingback",
                                       "VolumeTalkOutputHandfree",
                                       "VolumeTalkOutputHandset",
                                       "VolumeTalkOutputHeadset",
                                       "VolumeToneHandfree",
                                       "VolumeToneHandset",
                                       "VolumeToneHeadset",
                                       "VolumeOutputGroup"};
    return type >= VOLUME_TYPE_RING && type <= VOLUME_TYPE_GROUP ? keys[type] : "";
}

// {talk, tone} kinds of a device.
struct Kinds {
    VOLUME_TYPE talk;
    VOLUME_TYPE tone;
};
constexpr Kinds kHandfree = {VOLUME_TYPE_TALK_HANDFREE, VOLUME_TYPE_TONE_HANDFREE};
constexpr Kinds kHandset = {VOLUME_TYPE_TALK_HANDSET, VOLUME_TYPE_TONE_HANDSET};
constexpr Kinds kHeadset = {VOLUME_TYPE_TALK_HEADSET, VOLUME_TYPE_TONE_HEADSET};

}  // namespace

void CVolumeManager::SetSpkVolume(VOLUME_TYPE type, int volume) { configParser_SetConfigInt(VolumeKey(type), volume); }

int CVolumeManager::GetSpkVolume(VOLUME_TYPE type) { return configParser_GetConfigInt(VolumeKey(type)); }

// Clamps in place. With a range of 0 to 15, a stored 20 becomes 15 and -3 becomes 0; without a
// sender there are no bounds to ask for and the level stays as it came.
void CVolumeManager::ValidLogicVolume(int& volume) {
    CVPMMSGHandler* sender = CVoiceManager::GetInstance()->GetVPMHandler();
    if (sender == nullptr) return;
    const int before = volume;
    if (volume < sender->GetMinLogicVolume()) volume = sender->GetMinLogicVolume();
    if (volume > sender->GetMaxLogicVolume()) volume = sender->GetMaxLogicVolume();
    VOICE_LOG(7, "%d, %d\n", before, volume);
}

VOLUME_TYPE CVolumeManager::GetVolumeTypeByChannel(bool bTalk, bool) {
    const CVoiceManager* manager = CVoiceManager::GetInstance();
    const auto pick = [bTalk](Kinds kinds) { return bTalk ? kinds.talk : kinds.tone; };
    switch (manager->GetCurrentChannel()) {
        // Headset mode wins over a lifted handset, and the speaker is what remains when neither is
        // in use.
        case CHANNEL_AUTO:
            if (manager->GetHeadsetStatus()) return pick(kHeadset);
            return pick(manager->GetHandsetStatus() ? kHandset : kHandfree);
        // The idle channel has no talk kind, so bTalk is ignored here. Outside headset mode a
        // playing tone selects the speaker's tone level, otherwise the handset's.
        case CHANNEL_IDLE:
            if (manager->GetHeadsetStatus()) return VOLUME_TYPE_TONE_HEADSET;
            return manager->IsPlayingTone() ? VOLUME_TYPE_TONE_HANDFREE : VOLUME_TYPE_TONE_HANDSET;
        case CHANNEL_RING: return VOLUME_TYPE_RING;
        case CHANNEL_HANDSET: return pick(kHandset);
        case CHANNEL_HANDFREE:
        case CHANNEL_HANDFREE_MUTE:
        case CHANNEL_HANDFREE2: return pick(kHandfree);
        case CHANNEL_HEADSET:
        case CHANNEL_2HEADSET: return pick(kHeadset);
        // Group listening has a single level for talk and tone alike.
        case CHANNEL_GROUP: return VOLUME_TYPE_GROUP;
        default:
            VoiceWarning("[VOICE] GetVolumeTypeByChannel, can't get correct channel!");
            return VOLUME_TYPE_TONE_HANDSET;
    }
}

// The call logic can only turn a tone request into a talk request, never the reverse: with a call
// talking, false still gives the talk kind.
VOLUME_TYPE CVolumeManager::GetVolumeType(bool bTalk) {
    return GetVolumeTypeByChannel(voice_call::IsTalk() || bTalk, false);
}

void CVolumeManager::SetVolume(int volume, VOLUME_TYPE type, bool bSave) {
    // Resolved before anything is stored, so that a level set for "the current channel" is saved
    // under the key of a real kind.
    if (type == VOLUME_TYPE_AUTO) type = GetVolumeType(false);
    ValidLogicVolume(volume);
    if (bSave) SetSpkVolume(type, volume);
    SetVolumeToVPM(type, volume);
}

void CVolumeManager::SetVolume(bool bTalk) {
    const VOLUME_TYPE type = GetVolumeType(bTalk);
    int volume = GetSpkVolume(type);
    ValidLogicVolume(volume);
    VOICE_LOG(6, "[VOICE] CVolumeManager::SetVolume iVolume=%d eType=%d\n", volume, type);
    SetVolumeToVPM(type, volume);
}

int CVolumeManager::GetVolume(VOLUME_TYPE type) {
    if (type == VOLUME_TYPE_AUTO) type = GetVolumeType(false);
    int volume = GetSpkVolume(type);
    ValidLogicVolume(volume);
    return volume;
}

void CVolumeManager::SetVolumeToVPM(VOLUME_TYPE type, int volume) {
    // Comes before the test for a repeated pair, because the engine's ring may have to stop or
    // start again even when this kind and level were the last ones sent.
    if (type == VOLUME_TYPE_RING) ProcessZeroVolumeOfRing(volume);
    if (type == m_eLastType && volume == m_iLastVolume) {
        VoiceWarning("[VOICE] Volume is same as before!");
        return;
    }
    m_eLastType = type;
    m_iLastVolume = volume;
    if (type != VOLUME_TYPE_RING && volume < 1) volume = 0;
    CVPMMSGHandler* sender = CVoiceManager::GetInstance()->GetVPMHandler();
    if (sender == nullptr) return;
    VOICE_LOG(6, "[CVolumeManager::SetVolumeToVPM] eType=%d, Logic Volume=%d\n", type, volume);
    sender->SetVolumeToVPM(type, volume);
}

// Compares two states: the manager's ring, which goes on at level 0, and the sender's real ring.
// Going from 5 to 0 stops only the sender; going on to 3 finds the manager still ringing and, if
// the sender reports no real ring, plays the file again.
void CVolumeManager::ProcessZeroVolumeOfRing(int volume) {
    CVoiceManager* manager = CVoiceManager::GetInstance();
    CVPMMSGHandler* sender = manager->GetVPMHandler();
    if (sender == nullptr || !manager->IsPlayingRing()) return;
    if (volume == 0) {
        VOICE_LOG(6, "CVolumeManager::ProcessZeroVolumeOfRing StopRing\n");
        sender->StopRing();
    } else if (!sender->IsRealPlayRing()) {
        VOICE_LOG(6, "CVolumeManager::ProcessZeroVolumeOfRing PlayRing\n");
        // A default ring whose own path is too long is not sent either, as when the ring began.
        const std::string ring = CVoiceManager::PlayableRingFile(manager->GetRingFile());
        if (ring.size() < VOICE_RING_PATH_LIMIT) sender->PlayRing(ring);
    }
}
