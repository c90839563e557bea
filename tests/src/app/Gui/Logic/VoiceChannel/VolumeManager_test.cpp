// The volume levels: the kind chosen from the channel, the stored levels within the engine's range,
// repeated levels, and the ring silenced and brought back by its volume.
#include <gtest/gtest.h>

#include "VoiceFixture.h"

namespace voice_test {
namespace {

const std::string kRing = "/phone/resource/a.wav";

// Silencing the ring at level 0 must not end it for the manager, which keeps the file, the ringing
// state and the ring channel. That kept file is what a later raise starts again.
TEST_F(VoiceTest, ARingVolumeOfZeroSilencesOnlyTheEngineAndARaisedOneRestartsTheSameFile) {
    start();
    on_main([] { manager()->PlayRing(kRing); });
    clear();
    on_main([] { manager()->SetVolume(0, VOLUME_TYPE_RING, false); });
    // The engine's ring is stopped before the level 0 is posted.
    EXPECT_EQ(sent(true), (SentList{{0x70008, 0, 0}, {0x70014, 1, 0}}));
    EXPECT_TRUE(manager()->IsPlayingRing()) << "the manager still rings";
    EXPECT_EQ(manager()->GetRingFile(), kRing);
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_RING);
    EXPECT_TRUE(logged("CVolumeManager::ProcessZeroVolumeOfRing StopRing\n"));

    clear();
    // Raising from 0 goes the same way round: the ring starts first, then level 3 is posted.
    on_main([] { manager()->SetVolume(3, VOLUME_TYPE_RING, false); });
    const auto posted = requests();
    EXPECT_EQ(sent(true), (SentList{{0x70008, 1, 1}, {0x70014, 1, 3}}));
    // Stops the test on an empty list, as the next line reads its first element.
    ASSERT_FALSE(posted.empty());
    // The file name travels as the message's extra data with its closing zero byte, which
    // std::string would not count by itself.
    EXPECT_EQ(posted[0].extra, kRing + '\0');
    EXPECT_EQ(configParser_GetConfigInt("VolumeRing"), 8) << "not saved";
}

TEST_F(VoiceTest, TheSameLevelTwiceIsSentOnceAndLevelsAreKeptInRangeAndSaved) {
    start();
    on_main([] {
        // Both calls pass false, so the levels go to the engine without being saved.
        manager()->SetVolume(5, VOLUME_TYPE_TONE_HANDSET, false);
        manager()->SetVolume(5, VOLUME_TYPE_TONE_HANDSET, false);
    });
    EXPECT_EQ(sent(true), (SentList{{0x70014, 1, 5}}));
    EXPECT_EQ(warnings("[VOICE] Volume is same as before!"), 1);

    struct Case {
        int stored;
        int level;
    };
    // Stored levels are held within 0 to 15: 40 is read as 15, -5 as 0, and 9 stays. Each row's
    // level also differs from the one sent before it (5, 15, 0, 9), so none is dropped as a
    // repeat.
    for (const Case& c : {Case{40, 15}, Case{-5, 0}, Case{9, 9}}) {
        clear();
        set("VolumeToneHandset", c.stored);
        // VOLUME_TYPE_AUTO at idle means the handset's tone level, which is why the rows store
        // VolumeToneHandset.
        EXPECT_EQ(on_main([] { return manager()->GetVolume(VOLUME_TYPE_AUTO); }), c.level) << c.stored;
        on_main([] { manager()->GetVolumeManager().SetVolume(false); });
        EXPECT_EQ(sent(true), (SentList{{0x70014, 1, c.level}})) << c.stored;
    }
    // Saving applies the range too: 21 is written to the settings as 15.
    on_main([] { manager()->SetVolume(21, VOLUME_TYPE_TALK_HANDFREE, true); });
    EXPECT_EQ(configParser_GetConfigInt("VolumeTalkOutputHandfree"), 15);
}

// Three different stored levels, 3, 4 and 5, let the returned number tell which kind was chosen
// while the channel stays idle throughout.
TEST_F(VoiceTest, AtIdleTheToneLevelIsTheHandsetsOrWhileAToneSoundsTheSpeakersOrInHeadsetModeTheHeadsets) {
    set("VolumeToneHandset", 3);
    set("VolumeToneHandfree", 4);
    set("VolumeToneHeadset", 5);
    start();
    EXPECT_EQ(on_main([] { return manager()->GetVolume(VOLUME_TYPE_AUTO); }), 3);
    on_main([] { manager()->PlayTone(TONE_DIAL, 0, CHANNEL_IDLE, 1); });
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);
    EXPECT_EQ(on_main([] { return manager()->GetVolume(VOLUME_TYPE_AUTO); }), 4);
    // The tone is stopped first, so that the sounding tone no longer decides the level and the
    // headset mode can.
    on_main([] {
        manager()->StopTone(TONE_ANY);
        manager()->OnChannelKeyPress(VOICE_KEY_HEADSET);
    });
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);
    EXPECT_EQ(on_main([] { return manager()->GetVolume(VOLUME_TYPE_AUTO); }), 5);
}

TEST_F(VoiceTest, TheKindFollowsTheChannelAndColourRingbackIsNeverChosen) {
    struct Case {
        CHANNEL_MODE channel;
        VOLUME_TYPE talk;
        VOLUME_TYPE tone;
    };
    // Channels 3 and 12 stand for values the choice does not handle; they fall back to the
    // handset's tone level, as idle does. Ring and group have one kind for talk and tone alike.
    const Case cases[] = {
        {CHANNEL_AUTO, VOLUME_TYPE_TALK_HANDFREE, VOLUME_TYPE_TONE_HANDFREE},
        {CHANNEL_RING, VOLUME_TYPE_RING, VOLUME_TYPE_RING},
        {CHANNEL_HANDSET, VOLUME_TYPE_TALK_HANDSET, VOLUME_TYPE_TONE_HANDSET},
        {CHANNEL_HANDFREE, VOLUME_TYPE_TALK_HANDFREE, VOLUME_TYPE_TONE_HANDFREE},
        {CHANNEL_HANDFREE_MUTE, VOLUME_TYPE_TALK_HANDFREE, VOLUME_TYPE_TONE_HANDFREE},
        {CHANNEL_HANDFREE2, VOLUME_TYPE_TALK_HANDFREE, VOLUME_TYPE_TONE_HANDFREE},
        {CHANNEL_HEADSET, VOLUME_TYPE_TALK_HEADSET, VOLUME_TYPE_TONE_HEADSET},
        {CHANNEL_2HEADSET, VOLUME_TYPE_TALK_HEADSET, VOLUME_TYPE_TONE_HEADSET},
        {CHANNEL_GROUP, VOLUME_TYPE_GROUP, VOLUME_TYPE_GROUP},
        {CHANNEL_IDLE, VOLUME_TYPE_TONE_HANDSET, VOLUME_TYPE_TONE_HANDSET},
        {static_cast<CHANNEL_MODE>(3), VOLUME_TYPE_TONE_HANDSET, VOLUME_TYPE_TONE_HANDSET},
        {static_cast<CHANNEL_MODE>(12), VOLUME_TYPE_TONE_HANDSET, VOLUME_TYPE_TONE_HANDSET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        const auto kinds = on_main([&] {
            // Sets the channel directly, so each row tests the choice of kind without opening a
            // path.
            manager()->SetCurrentChannel(c.channel);
            CVolumeManager& volumes = manager()->GetVolumeManager();
            return std::make_pair(volumes.GetVolumeTypeByChannel(true, true), volumes.GetVolumeTypeByChannel(false, true));
        });
        EXPECT_EQ(kinds.first, c.talk);
        EXPECT_EQ(kinds.second, c.tone);
    }
    // The two unhandled channels are each asked twice, for talk and for tone, which makes 4; idle
    // gives the same kind without a warning.
    EXPECT_EQ(warnings("[VOICE] GetVolumeTypeByChannel, can't get correct channel!"), 4);

    // Colour ringback only where a caller names it.
    set("VolumeColorRingback", 6);
    EXPECT_EQ(on_main([] { return manager()->GetVolume(VOLUME_TYPE_COLOR_RINGBACK); }), 6);
}

}  // namespace
}  // namespace voice_test
