// The channel resumed after a ring or a tone.
#include <gtest/gtest.h>

#include "ChannelForResume.h"
#include "VoiceFixture.h"

namespace voice_test {
namespace {

// From the ring channel, with the handset off the hook.
TEST_F(VoiceTest, TheStoredChannelIsResumedOnceByItsRule) {
    struct Case {
        const char* name;
        CHANNEL_MODE stored;
        SentList posted;
        CHANNEL_MODE channel;
    };
    const Case cases[] = {
        {"group listening again", CHANNEL_GROUP, {{0x70011, 1, 0}}, CHANNEL_GROUP},
        {"nothing stored", CHANNEL_AUTO, {}, CHANNEL_RING},
        {"the ring channel", CHANNEL_RING, {}, CHANNEL_RING},
        {"idle", CHANNEL_IDLE, {{0x70001, -2, 0}, {0x7000C, 1, 0}}, CHANNEL_IDLE},
        {"the headset", CHANNEL_HEADSET, {{0x7000E, 1, 0}}, CHANNEL_HEADSET},
        {"idle during a call", CHANNEL_IDLE, {}, CHANNEL_RING},
    };
    set_hook(false);
    CChannelForResume* resume = CChannelForResume::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_main([] { voicex_reset(); });
        start();
        if (c.stored == CHANNEL_IDLE && c.channel == CHANNEL_RING) call(ROUTINE_TALKING, 30);
        for (const bool ring : {true, false}) {
            on_main([] { manager()->SwitchChannel(CHANNEL_RING); });
            clear();
            on_main([&] {
                if (ring) {
                    resume->SetChannelBeforeRing(c.stored);
                    resume->ResumeAfterRing();
                } else {
                    resume->SetChannelBeforeTone(c.stored);
                    resume->ResumeAfterTone();
                }
            });
            EXPECT_EQ(sent(), c.posted) << (ring ? "after a ring" : "after a tone");
            EXPECT_TRUE(logged(std::string("[VOICE] CChannelForResume::") +
                               (ring ? "ResumeAfterRing() m_eChannelBeforeRing=" : "ResumeAfterTone() m_eChannelBeforeTone=") +
                               std::to_string(c.stored) + "\n"));
            EXPECT_EQ(manager()->GetCurrentChannel(), c.channel);
            EXPECT_EQ(resume->GetChannelBeforeRing(), CHANNEL_AUTO);
            EXPECT_EQ(resume->GetChannelBeforeTone(), CHANNEL_AUTO);
        }
    }
}

}  // namespace
}  // namespace voice_test
