// The voice engine's sender: the path table, the tone and DTMF maps, and every request's message.
#include <gtest/gtest.h>

#include <cstring>

#include "VoiceFixture.h"
#include "support/sip_records.h"
#include "ua/core/sipua_records.h"

namespace voice_test {
namespace {

TEST_F(VoiceTest, EachPathOpensWithItsMessageOnceAndTheMutedSpeakerUnmutesWhenLeft) {
    struct Case {
        int channel;
        bool bluetooth;
        SentList opened;
    };
    const Case cases[] = {
        {REAL_NONE, false, {}},
        {REAL_HANDSET, false, {{0x7000C, 1, 0}}},
        {REAL_HEADSET, false, {{0x7000E, 1, 0}}},
        {REAL_HEADSET, true, {{0x70017, 1, 0}}},
        {REAL_HANDFREE, false, {{0x7000D, 1, 0}}},
        {REAL_GROUP_HEADSET, false, {{0x70011, 1, 1}}},
        {REAL_GROUP_HANDSET, false, {{0x70011, 1, 0}}},
        {REAL_2HEADSET, false, {{0x70011, 1, 2}}},
        {REAL_HANDFREE2, false, {{0x70015, 1, 0}}},
        {REAL_HANDFREE_MUTE, false, {{0x7000D, 1, 0}, {0x70002, 1, 1}}},
        {9, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " bluetooth " << c.bluetooth);
        CVPMMSGHandlerSIP sender;
        const auto channel = static_cast<REAL_CHANNEL>(c.channel);
        on_main([&] {
            manager()->SetBTHSStatus(c.bluetooth);
            sender.OpenChannel(channel);
            sender.OpenChannel(channel);
        });
        EXPECT_EQ(sent(), c.opened) << "the stored path again posts nothing";
        EXPECT_EQ(sender.GetRealChannel(), channel);
        clear();

        // Leaving the muted speaker lifts its mute first.
        sender.SetRealChannel(REAL_HANDFREE_MUTE);
        on_main([&] { sender.OpenChannel(REAL_HANDSET); });
        EXPECT_EQ(sent(), (SentList{{0x70002, 1, 0}, {0x7000C, 1, 0}}));
        on_main([] { manager()->SetBTHSStatus(false); });
        clear();
    }
}

TEST_F(VoiceTest, TonesDigitsAndKeyTonesMapToTheEngineCodes) {
    const int tones[] = {18, 32, 80, 20, 40, 41, 42, 43, 38, 38, 82, 38, 38, 19, 46, 83};
    for (int tone = 0; tone < 16; ++tone) EXPECT_EQ(CVPMMSGHandlerSIP::MapToneType(tone), tones[tone]) << tone;
    for (int other : {-1, 16, 99}) EXPECT_EQ(CVPMMSGHandlerSIP::MapToneType(other), -1) << other;

    struct Key {
        int key;
        int remote;
        int local;
    };
    const Key keys[] = {{'0', 64, 0}, {'9', 73, 9},  {'A', 74, 10}, {'D', 77, 13}, {'*', 78, 14},
                        {'#', 79, 15}, {'E', 0, 10}, {'a', 0, 10},  {0x1000039, 0, 10}};
    for (const Key& k : keys) {
        EXPECT_EQ(CVPMMSGHandlerSIP::MapRemoteDTMF(k.key), k.remote) << k.key;
        EXPECT_EQ(CVPMMSGHandlerSIP::MapKeyTone(k.key), k.local) << k.key;
    }

    CVPMMSGHandlerSIP sender;
    on_main([&] {
        sender.PlayTone(TONE_BUSY, 2);
        sender.PlayTone(static_cast<TONE_TYPE>(40), 1);
        sender.StopTone();
        sender.SendRemoteDTMF(-1, '#', DTMF_DIR_REMOTE_AND_LOCAL);
        sender.SendRemoteDTMF(7, '5', DTMF_DIR_REMOTE);
        sender.PlayDTMF('A');
    });
    const auto posted = requests();
    ASSERT_EQ(posted.size(), 6u);
    EXPECT_EQ(sent(), (SentList{{0x70007, 20, 2},
                                {0x70007, -1, 1},
                                {0x70007, 0, 0},
                                {0x70005, -1, 79},
                                {0x70005, 7, 69},
                                {0x70006, 0, 10}}));
    EXPECT_EQ(posted[3].extra, std::string("\x03\0\0\0", 4)) << "the direction as 4 bytes";
    EXPECT_EQ(posted[4].extra, std::string("\x02\0\0\0", 4));
    EXPECT_TRUE(logged("CVPMMSGHandlerSIP::PlayTone(3)\n"));
}

TEST_F(VoiceTest, RingsGoWithTheirPathAndStopOnlyWhilePlaying) {
    CVPMMSGHandlerSIP sender;
    on_main([&] {
        sender.StopRing();
        sender.PlayRing("");
    });
    EXPECT_EQ(sent(), SentList{}) << "no stop without a ring, no ring without a path";
    EXPECT_FALSE(sender.IsRealPlayRing());

    on_main([&] {
        sender.PlayRing("/phone/resource/ring.wav");
        sender.PlayRing("");
        sender.StopRing();
        sender.StopRing();
    });
    const auto posted = requests();
    EXPECT_EQ(sent(), (SentList{{0x70008, 1, 1}, {0x70008, 0, 0}}));
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].extra, std::string("/phone/resource/ring.wav") + '\0');
    EXPECT_FALSE(sender.IsRealPlayRing());
}

TEST_F(VoiceTest, MediaRequestsCarryTheRecordAndFarMuteChangesOnlyTheCopy) {
    support::VoiceParamFields fields;
    fields.audio_remote_ip = "127.0.1.1";
    fields.audio_remote_port = 6000;
    fields.audio_send_recv = 2;
    const std::string bytes = support::encode_voice_param(fields);
    VOICE_PARAM media;
    std::memcpy(&media, bytes.data(), sizeof media);

    CVPMMSGHandlerSIP sender;
    bool setUp = false;
    bool setUpWithout = true;
    on_main([&] {
        sender.StartTalk(7, &media, true, 3);
        sender.SetFarMute(7, &media, true);
        sender.SetFarMute(7, &media, false);
        sender.SetFarMute(-1, &media, true);
        sender.SetFarMute(7, nullptr, true);
        setUp = sender.SetupNetwork(7, &media);
        setUpWithout = sender.SetupNetwork(7, nullptr);
        sender.SetdownNetwork(7);
        sender.SetCallHold(7);
        sender.SetMuteVoice(-1, true);
        sender.SetMuteVoice(7, false);
        sender.StopTalk(7);
        sender.ResetVPM();
    });
    EXPECT_TRUE(setUp);
    EXPECT_FALSE(setUpWithout);
    EXPECT_EQ(sent(), (SentList{{0x70001, 7, 1},
                                {0x70016, 7, 1},
                                {0x70016, 7, 1},
                                {0x70016, 7, 1},
                                {0x70003, 7, 1},
                                {0x70002, -1, 1},
                                {0x70002, 7, 0},
                                {0x70001, 7, 0},
                                {0x70001, -2, 0}}));
    const auto posted = requests();
    ASSERT_GE(posted.size(), 4u);
    EXPECT_EQ(posted[0].extra, bytes);
    EXPECT_EQ(support::decode_voice_param(posted[1].extra.data(), posted[1].extra.size()).audio_send_recv, 1)
        << "far mute: send only";
    EXPECT_EQ(support::decode_voice_param(posted[2].extra.data(), posted[2].extra.size()).audio_send_recv, 2)
        << "without far mute the field goes as it is";
    EXPECT_EQ(posted[3].extra, bytes);
    EXPECT_EQ(media.iAudioSendRecv, 2) << "the caller's record is never changed";
}

TEST_F(VoiceTest, ConferencesCarryTheirIdsAndAMissingArrayPostsNothing) {
    int ids[] = {101, 102, 103};
    CVPMMSGHandlerSIP sender;
    on_main([&] {
        sender.StartConf(3, ids, -1, false);
        sender.StartConf(0, ids, -1, false);
        sender.StopConf(-2, ids, -1);
        sender.StopConf(2, ids, -1);
        sender.StartConf(2, nullptr, -1, false);
        sender.StopConf(1, nullptr, -1);
    });
    const auto posted = requests();
    EXPECT_EQ(sent(), (SentList{{0x70004, 3, 1}, {0x70004, 0, 1}, {0x70004, -2, 0}, {0x70004, 2, 0}}));
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].extra, std::string(reinterpret_cast<const char*>(ids), 12));
    EXPECT_EQ(posted[1].extra, "");
    EXPECT_EQ(posted[2].extra, "");
    EXPECT_EQ(posted[3].extra, std::string(reinterpret_cast<const char*>(ids), 8));
    EXPECT_EQ(warnings("[VOICE] StartConf without call ids!"), 1);
    EXPECT_EQ(warnings("[VOICE] StopConf without call ids!"), 1);
}

TEST_F(VoiceTest, VolumesAreKeptWithinTheEngineRangeAndEchoTestsAndVideoAsTheTableSays) {
    CVPMMSGHandlerSIP sender;
    int preview = -1;
    int resized = -1;
    on_main([&] {
        for (int volume : {20, -3, 7, 15, 0}) sender.SetVolumeToVPM(VOLUME_TYPE_RING, volume);
        sender.EnterEchoTest();
        sender.ExitEchoTest();
        sender.RecordEchoTest();
        sender.PlayEchoTest();
        sender.SetConfMode(true, ORV_BaseHelper::chRect{0, 0, 640, 480});
        sender.SetMuteVideo(7, true);
        sender.SetMute(MUTE_TYPE{}, 1);
        resized = sender.ResizeVideoRect(7, nullptr);
        preview = sender.PreviewVideo(true, ORV_BaseHelper::chRect{});
        sender.ResendIFrame(7);
    });
    EXPECT_EQ(sent(true), (SentList{{0x70014, 1, 15},
                                    {0x70014, 1, 0},
                                    {0x70014, 1, 7},
                                    {0x70014, 1, 15},
                                    {0x70014, 1, 0},
                                    {0x7000F, 1, 0},
                                    {0x7000F, 0, 0},
                                    {0x7000F, 2, 0},
                                    {0x7000F, 3, 0}}));
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(preview, 0);
    for (const char* what : {"SetConfMode", "SetMuteVideo", "SetMute", "ResizeVideoRect", "PreviewVideo", "ResendIFrame"})
        EXPECT_EQ(warnings(("[VOICE] " + std::string(what) + " can not used for SIP Phone!").c_str()), 1) << what;
    EXPECT_EQ(sender.GetKeyboardDeviceName(), std::string("/dev/keypad0"));
    EXPECT_EQ(sender.GetHandsetCode(), 89);
    EXPECT_EQ(sender.GetHeadsetCode(), -1);
    EXPECT_EQ(sender.GetMinLogicVolume(), 0);
    EXPECT_EQ(sender.GetMaxLogicVolume(), 15);
}

// Without the engine's queue every post fails, and the stored state follows the requests all the
// same.
TEST(VoiceSender, WithoutTheEngineNothingIsDeliveredAndTheStateStillFollows) {
    support::PhoneRoot root;
    CVPMMSGHandlerSIP sender;
    EXPECT_FALSE(CVPMMSGHandlerSIP::PostMSGToVPM(VPM_MSG_TONE, 0, 0));
    EXPECT_FALSE(CVPMMSGHandlerSIP::PostMSGToVPMEx(VPM_MSG_RING, 1, 1, 2, "x"));
    sender.OpenChannel(REAL_HANDSET);
    sender.PlayRing("/phone/resource/ring.wav");
    EXPECT_EQ(sender.GetRealChannel(), REAL_HANDSET);
    EXPECT_TRUE(sender.IsRealPlayRing());
    sender.StopRing();
    EXPECT_FALSE(sender.IsRealPlayRing());
}

}  // namespace
}  // namespace voice_test
