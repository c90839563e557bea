#pragma once
// The channel in use before a ring or a tone took the audio path, resumed when the ring or tone
// stops unless a channel key was pressed in between. A process-wide singleton of the main thread.
#include "VoiceChannelInterface.h"

class CChannelForResume {
public:
    static CChannelForResume* GetInstance();

    void SetChannelBeforeRing(CHANNEL_MODE channel) { m_eChannelBeforeRing = channel; }
    void SetChannelBeforeTone(CHANNEL_MODE channel) { m_eChannelBeforeTone = channel; }
    CHANNEL_MODE GetChannelBeforeRing() const { return m_eChannelBeforeRing; }
    CHANNEL_MODE GetChannelBeforeTone() const { return m_eChannelBeforeTone; }
    // A channel key chose the channel: nothing to resume.
    void ChannelKeyPress();
    // Resume the channel stored (group listening again with SetGroup(true); nothing for 0 or the
    // ring channel, nor for the idle channel while a call exists), then forget it.
    void ResumeAfterRing();
    void ResumeAfterTone();

private:
    CChannelForResume() = default;
    static void Resume(CHANNEL_MODE channel);

    CHANNEL_MODE m_eChannelBeforeRing = CHANNEL_AUTO;
    CHANNEL_MODE m_eChannelBeforeTone = CHANNEL_AUTO;
};
