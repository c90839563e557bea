// The channel before a ring or a tone (see ChannelForResume.h).
#include "ChannelForResume.h"

#include "VoiceChannelSeam.h"
#include "VoiceLog.h"
#include "VoiceManager.h"

// Holds one channel for rings and one for tones until the sound stops, with CHANNEL_AUTO meaning
// that nothing is stored. Each resume call takes its value, resets it and lets Resume turn it into
// a call on the voice manager. A channel key resets both, so the user's choice stands.
CChannelForResume* CChannelForResume::GetInstance() {
    static CChannelForResume* instance = new CChannelForResume;  // lives until the process ends
    return instance;
}

void CChannelForResume::ChannelKeyPress() {
    m_eChannelBeforeRing = CHANNEL_AUTO;
    m_eChannelBeforeTone = CHANNEL_AUTO;
}

void CChannelForResume::ResumeAfterRing() {
    VOICE_LOG(6, "[VOICE] CChannelForResume::ResumeAfterRing() m_eChannelBeforeRing=%d\n", m_eChannelBeforeRing);
    const CHANNEL_MODE channel = m_eChannelBeforeRing;
    // Reset before Resume runs, so a channel stored during the switch is not wiped afterwards.
    m_eChannelBeforeRing = CHANNEL_AUTO;
    Resume(channel);
}

void CChannelForResume::ResumeAfterTone() {
    VOICE_LOG(6, "[VOICE] CChannelForResume::ResumeAfterTone() m_eChannelBeforeTone=%d\n", m_eChannelBeforeTone);
    const CHANNEL_MODE channel = m_eChannelBeforeTone;
    m_eChannelBeforeTone = CHANNEL_AUTO;
    Resume(channel);
}

void CChannelForResume::Resume(CHANNEL_MODE channel) {
    CVoiceManager* manager = CVoiceManager::GetInstance();
    switch (channel) {
        case CHANNEL_GROUP: manager->SetGroup(true); return;
        case CHANNEL_AUTO:
        case CHANNEL_RING: return;
        case CHANNEL_IDLE:
            // A call may have begun since the idle channel was stored, and it needs its audio
            // path.
            if (voice_call::SessionExist()) return;
            break;
        default: break;
    }
    manager->SwitchChannel(channel);
}
