#pragma once
// The volume levels: one stored level per kind of sound and device (configuration keys
// "VolumeRing", "VolumeColorRingback", "VolumeTalkOutputHandfree", "VolumeTalkOutputHandset",
// "VolumeTalkOutputHeadset", "VolumeToneHandfree", "VolumeToneHandset", "VolumeToneHeadset",
// "VolumeOutputGroup", read at each use), the kind that fits the voice channel manager's current
// channel, and the level given to the voice engine. A ring volume of 0 silences the engine's ring
// while the manager keeps ringing; a level above 0 brings it back. Held by the voice channel
// manager; main thread only.
#include "VoiceChannelInterface.h"

class CVolumeManager {
public:
    // The level stored for the kind (a kind outside 1 to 9 has no key of its own).
    void SetSpkVolume(VOLUME_TYPE type, int volume);
    int GetSpkVolume(VOLUME_TYPE type);
    // Within the sender's logic range (0 to 15).
    void ValidLogicVolume(int& volume);
    // The kind for the current channel, of a talk or of a tone; the second argument has no
    // influence.
    VOLUME_TYPE GetVolumeTypeByChannel(bool bTalk, bool bColorRingback);
    // The same, talking when bTalk or when the call logic says a call talks.
    VOLUME_TYPE GetVolumeType(bool bTalk);
    // Sets the level of the kind (0: the kind of the current channel), stored with bSave, and
    // gives it to the engine.
    void SetVolume(int volume, VOLUME_TYPE type, bool bSave);
    // Gives the engine the stored level of the current kind.
    void SetVolume(bool bTalk);
    // The stored level of the kind (0: of the current channel), within the logic range.
    int GetVolume(VOLUME_TYPE type);
    // Gives the engine the level unless the pair is the one it has; a ring level of 0 stops the
    // engine's ring, one above 0 restarts it.
    void SetVolumeToVPM(VOLUME_TYPE type, int volume);
    void ProcessZeroVolumeOfRing(int volume);

private:
    VOLUME_TYPE m_eLastType = VOLUME_TYPE_AUTO;
    int m_iLastVolume = -1;
};
