// The voice channel manager's sounds: rings with their channel and mute, tones with their timer and
// the channel they return to, key tones, and which files count as ring files.
#include <gtest/gtest.h>

#include "benchcheck.h"
#include "glowctl.h"
#include "VoiceFixture.h"
#include "uistub_state.h"

namespace voice_test {
namespace {

const std::string kRingA = "/phone/resource/a.wav";
const std::string kRingB = "/phone/resource/b.wav";

// ---- Rings ----

TEST_F(VoiceTest, TheSameRingPlaysOnceAndAnotherFileReplacesIt) {
    start();
    on_main([] {
        manager()->PlayRing(kRingA);
        manager()->PlayRing(kRingA);
    });
    // Two calls give one set of requests: the speaker opens, all calls are muted (-1) and the ring
    // starts. The second call with the same file adds nothing.
    EXPECT_EQ(sent(), (SentList{{0x7000D, 1, 0}, {0x70002, -1, 1}, {0x70008, 1, 1}}))
        << "the ring on the speaker, every call muted";
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_RING);
    EXPECT_TRUE(logged("[VOICE]CVoiceManager::PlayRing: strRingFile=[" + kRingA + "]\n"));
    clear();
    on_main([] { manager()->PlayRing(kRingB); });
    // Another file stops the running ring before it starts the new one.
    EXPECT_EQ(sent_of(0x70008), (SentList{{0x70008, 0, 0}, {0x70008, 1, 1}}));
    EXPECT_EQ(manager()->GetRingFile(), kRingB);

    // The stop unmutes and returns to the channel before the ring.
    clear();
    on_main([] { manager()->StopRing(false); });
    // The order is unmute, ring stop, engine reset for the idle channel, then the handset path
    // that idle keeps open.
    EXPECT_EQ(sent(), (SentList{{0x70002, -1, 0}, {0x70008, 0, 0}, {0x70001, -2, 0}, {0x7000C, 1, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);
    EXPECT_FALSE(manager()->IsPlayingRing());
    EXPECT_EQ(manager()->GetRingFile(), "");
    clear();
    on_main([] {
        manager()->StopRing(false);
        manager()->PlayRing("");
    });
    // Neither a stop without a ring nor an empty path sends a request.
    EXPECT_EQ(sent(), SentList{});
}

TEST_F(VoiceTest, ATooLongRingPathPlaysTheDefaultRing) {
    struct Case {
        std::string current;
        std::string played;  // empty: none reaches the engine
    };
    // The requested path of 100 characters is too long in each case, so the CurrentRing setting
    // decides. A usable setting is played, an empty one gives the built-in default, and one that
    // is itself 100 characters long sends no ring to the engine.
    const Case cases[] = {{"/config/ring.wav", "/config/ring.wav"},
                          {"", VOICE_DEFAULT_RING_FILE},
                          {"/" + std::string(99, 'r'), ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // Each case gets a new manager, because the ring of the case before is still playing in
        // the old one.
        on_main([] { voicex_reset(); });
        set("CurrentRing", c.current.c_str());
        start();
        on_main([] { manager()->PlayRing("/" + std::string(99, 'x')); });
        std::vector<std::string> rings;
        for (const support::QueueMessage& message : requests())
            if (message.id == VPM_MSG_RING && message.wparam == 1) rings.push_back(message.extra);
        EXPECT_EQ(rings, c.played.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.played + '\0'});
        // The manager counts itself as ringing even in the last case, where no request reached the
        // engine, and it still reports the overlong file as its ring.
        EXPECT_TRUE(manager()->IsPlayingRing());
        EXPECT_EQ(manager()->GetRingFile(), c.current.empty() ? VOICE_DEFAULT_RING_FILE : c.current);
    }
}

TEST_F(VoiceTest, AMenuCannotStopTheRingOfAnIncomingCallAndAMutedCallStaysMuted) {
    start();
    call(ROUTINE_RINGING, 20);  // its automatic channel: the speaker
    on_main([] { CTalklogicManager::GetInstance()->SetMuteStatus(true); });
    on_main([] {
        manager()->PlayRing(kRingA);
        manager()->StopRing(true);
    });
    // One request shows three things: the call already has the speaker, so no path opens; the
    // user's mute suppresses the ring's own; and the menu's stop sends nothing.
    EXPECT_EQ(sent(), (SentList{{0x70008, 1, 1}})) << "no mute while the user muted";
    EXPECT_TRUE(manager()->IsPlayingRing());
    clear();
    on_main([] { manager()->StopRing(false); });
    EXPECT_EQ(sent_of(0x70008), (SentList{{0x70008, 0, 0}}));
    // As the ring did not mute, its stop must not unmute, or it would undo the mute that the user
    // chose.
    EXPECT_EQ(sent_of(0x70002), SentList{});
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_RING) << "the idle channel does not return during a call";
    on_main([] { CTalklogicManager::GetInstance()->SetMuteStatus(false); });
}

TEST_F(VoiceTest, InHeadsetModeTheRingerDeviceChoosesTheHeadsetAndItsLampLightsEvenInTestMode) {
    struct Case {
        int device;
        REAL_CHANNEL real;
        bool lamp;
    };
    // Device 0 rings on the speaker even in headset mode, 1 on the headset and 2 on the group
    // headset. Only the last two light the lamp and count as a headset ring.
    for (const Case& c : {Case{0, REAL_HANDFREE, false}, Case{1, REAL_HEADSET, true}, Case{2, REAL_GROUP_HEADSET, true}}) {
        SCOPED_TRACE(c.device);
        on_main([] { voicex_reset(); });
        set("RingerDevice", c.device);
        start();
        on_main([] { manager()->SwitchChannel(CHANNEL_HEADSET); });
        // The lamps are reset after the switch to the headset, so that a lit lamp can only come
        // from the ring.
        ledlampx_reset();
        TestMode_TestBegin();
        on_main([] { manager()->PlayRing(kRingA); });
        EXPECT_EQ(manager()->GetVPMHandler()->GetRealChannel(), c.real);
        EXPECT_EQ(ledlampx_is_on(32), c.lamp);
        EXPECT_EQ(manager()->IsRingHeadset(), c.device != 0);
        benchcheckx_reset();
    }
}

// ---- Tones ----

TEST_F(VoiceTest, AToneAtIdlePlaysOnTheSpeakerUntilStoppedOrItsTimeAndTheIdleChannelReturns) {
    start();
    on_main([] { manager()->PlayTone(TONE_DIAL, 0, CHANNEL_AUTO, 1); });
    EXPECT_EQ(sent(), (SentList{{0x7000D, 1, 0}, {0x70007, 18, 1}}));
    driver().advance(60000);
    EXPECT_TRUE(manager()->IsPlayingTone()) << "a duration of 0 plays until stopped";
    clear();
    on_main([] { manager()->StopTone(TONE_BUSY); });
    // StopTone with a specific tone acts only if that tone is playing; TONE_ANY below stops
    // whichever one it is.
    EXPECT_EQ(sent(), SentList{}) << "another tone is not stopped";
    on_main([] { manager()->StopTone(TONE_ANY); });
    EXPECT_EQ(sent(), (SentList{{0x70007, 0, 0}, {0x70001, -2, 0}, {0x7000C, 1, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);

    clear();
    on_main([] { manager()->PlayTone(TONE_BUSY, 300, CHANNEL_AUTO, 2); });
    EXPECT_EQ(sent(), (SentList{{0x7000D, 1, 0}, {0x70007, 20, 2}}));
    // The clock stops 1 ms short of the 300 ms, and the list is cleared before the last step, so
    // the requests below belong to the expiry itself and not to an earlier stop.
    driver().advance(299);
    EXPECT_TRUE(manager()->IsPlayingTone());
    clear();
    driver().advance(1);
    EXPECT_EQ(sent(), (SentList{{0x70007, 0, 0}, {0x70001, -2, 0}, {0x7000C, 1, 0}}));
    EXPECT_FALSE(manager()->IsPlayingTone());
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);
    EXPECT_TRUE(logged("[VOICE] CChannelForResume::ResumeAfterTone() m_eChannelBeforeTone=1\n"));
}

TEST_F(VoiceTest, TheSameToneOnlyMovesAndAnotherToneReplacesIt) {
    start();
    on_main([] {
        manager()->PlayTone(TONE_DIAL, 0, CHANNEL_HANDSET, 1);
        manager()->PlayTone(TONE_DIAL, 0, CHANNEL_AUTO, 1);
        manager()->PlayTone(TONE_DIAL, 0, CHANNEL_HANDSET, 1);
    });
    // Three calls give a single request: repeating the tone does not restart it, and neither
    // CHANNEL_AUTO nor the handset it already uses moves it.
    EXPECT_EQ(sent(), (SentList{{0x70007, 18, 1}})) << "the handset path is open already";
    clear();
    on_main([] { manager()->PlayTone(TONE_DIAL, 0, CHANNEL_HANDFREE, 1); });
    EXPECT_EQ(sent(), (SentList{{0x7000D, 1, 0}})) << "moved, not sent again";
    clear();
    on_main([] { manager()->PlayTone(TONE_RINGBACK, 0, CHANNEL_HANDFREE, 1); });
    // The return goes to the handset, where the tone was before it moved, so 0x7000C comes without
    // the 0x70001 reset of the idle channel. The speaker then has to be opened again for the
    // second tone.
    EXPECT_EQ(sent(), (SentList{{0x70007, 0, 0}, {0x7000C, 1, 0}, {0x7000D, 1, 0}, {0x70007, 32, 1}}))
        << "the first tone stops, its channel returns, the second takes the speaker";
}

TEST_F(VoiceTest, AChannelKeyDuringAToneKeepsItsChannelAndACallsToneResumesNothing) {
    start();
    on_main([] {
        manager()->PlayTone(TONE_BUSY, 300, CHANNEL_AUTO, 1);
        manager()->OnChannelKeyPress(VOICE_KEY_OFF_HOOK);
    });
    clear();
    driver().advance(300);
    // The off-hook key chose the handset while the tone played, so the expiry stops the tone
    // without going back to idle and overriding that choice.
    EXPECT_EQ(sent(), (SentList{{0x70007, 0, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_HANDSET);

    call(ROUTINE_TALKING, 30);
    on_main([] { manager()->PlayTone(TONE_HOLD_ALERT, 300, CHANNEL_AUTO, 1); });
    EXPECT_EQ(sent(), (SentList{{0x70007, 38, 1}})) << "channel 0 during a call: no switch";
    clear();
    driver().advance(300);
    EXPECT_EQ(sent(), (SentList{{0x70007, 0, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_HANDSET);
}

TEST_F(VoiceTest, TonesInATalkAreTonesLikeAnyOther) {
    start();
    on_main([] {
        manager()->PlayToneInTalk(TONE_CALL_WAITING, 0, CHANNEL_HANDSET);
        manager()->StopToneInTalk(TONE_CALL_WAITING);
    });
    // Only the reset 0x70001 marks the return to idle; no 0x7000C follows, because the handset
    // path never closed.
    EXPECT_EQ(sent(), (SentList{{0x70007, 40, 1}, {0x70007, 0, 0}, {0x70001, -2, 0}}))
        << "the handset path is open already; the idle channel resets the engine";
}

// ---- Key tones ----

TEST_F(VoiceTest, KeyTonesSoundUnlessSwitchedOffSilentOrADigitOnTheIdleScreen) {
    // A key that is neither a digit nor one of the silent arrow and volume keys in the table.
    constexpr int kOtherKey = 0x1000004;
    struct Case {
        const char* name;
        int soundOn;
        const char* top;
        int key;
        bool force;
        SentList posted;
    };
    // An empty list means silence. The first case is forced and still silent, so force lifts only
    // the idle-screen rule and not the switch. In the requests lparam names the key tone: 5 for
    // '5', 15 for '#' and 10 for the other key.
    const Case cases[] = {
        {"switched off", 0, "none", '5', true, {}},
        {"left", 1, "none", 0x1000012, false, {}},
        {"right", 1, "none", 0x1000014, false, {}},
        {"volume down", 1, "none", 0x100003D, false, {}},
        {"volume up", 1, "none", 0x100003E, false, {}},
        {"digit on the idle screen", 1, "idle", '5', false, {}},
        {"digit forced on the idle screen", 1, "idle", '#', true, {{0x70006, 0, 15}}},
        {"other key on the idle screen", 1, "idle", kOtherKey, false, {{0x70006, 0, 10}}},
        {"digit in a menu", 1, "CDlgMenu", '5', false, {{0x70006, 0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("VolumeButtonSoundOn", c.soundOn);
        // The name of the top window decides whether a digit counts as typed on the idle screen,
        // so it is set before the key is pressed.
        uistub::mutable_state().top_window = c.top;
        clear();
        on_main([&] { manager()->PlayDTMF(c.key, c.force); });
        EXPECT_EQ(sent(), c.posted);
    }

    // A ring silences them; a key tone ends a playing tone; in a talk without a dialling screen
    // they are silent.
    set("VolumeButtonSoundOn", 1);
    start();
    on_main([] {
        manager()->PlayRing(kRingA);
        manager()->PlayDTMF('5', false);
        manager()->StopRing(false);
        manager()->PlayTone(TONE_DIAL, 0, CHANNEL_IDLE, 1);
    });
    clear();
    on_main([] { manager()->PlayDTMF('5', true); });
    // The playing tone is stopped before the key tone is sent. No path request appears, since the
    // tone was started on the idle channel and has no other channel to return from.
    EXPECT_EQ(sent(), (SentList{{0x70007, 0, 0}, {0x70006, 0, 5}}));
    call(ROUTINE_TALKING, 30);
    uistub::mutable_state().top_window = uistub::kTalkWindow;
    on_main([] { manager()->PlayDTMF('5', false); });
    EXPECT_EQ(sent(), SentList{});
}

// ---- Ring files ----

// The start of a WAVE file: "RIFF", its size, then the 26 bytes that make a ring file.
std::string WaveHead(uint32_t riffSize, uint16_t format, uint16_t channels, uint32_t rate, uint32_t byteRate,
                     uint16_t align) {
    // The parts add up to 34 bytes: 4 for RIFF, 4 for the size, 8 for the two tags, 4 for the
    // chunk length, then 2, 2, 4, 4 and 2 for the format fields.
    std::string head = "RIFF";
    const auto put = [&head](uint32_t value, int bytes) {
        // Writes the lowest byte first, as WAVE files store numbers: 1000 is 0x3E8 and becomes E8
        // 03 00 00 in four bytes.
        for (int i = 0; i < bytes; ++i) head += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(riffSize, 4);
    head += "WAVEfmt ";
    put(18, 4);
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    put(byteRate, 4);
    put(align, 2);
    return head;
}

TEST_F(VoiceTest, ARingFileIsAMuLawWaveOfOneChannelAt8000Hz) {
    // Format 7 is mu-law. One byte per sample on one channel makes the byte rate equal to the
    // sample rate of 8000 and the alignment 1.
    const std::string valid = WaveHead(1000, 7, 1, 8000, 8000, 1);
    ASSERT_EQ(valid.size(), 34u);
    struct Case {
        const char* name;
        std::string content;
        bool ring;
    };
    // Each rejected header differs from the valid one in the property it is named after, with byte
    // rate and alignment adjusted to fit. The valid file declares a size of 1000 but holds 50
    // bytes, so the declared size is not compared with the real one. The size 0x0A0A puts newline
    // bytes into the header, which a reader working line by line would cut short.
    const Case cases[] = {
        {"valid", valid + std::string(16, '\x7f'), true},
        {"exactly the header", valid, true},
        {"a size holding a newline byte", WaveHead(0x0A0A, 7, 1, 8000, 8000, 1) + "data", true},
        {"format 6", WaveHead(1000, 6, 1, 8000, 8000, 1), false},
        {"16-bit", WaveHead(1000, 7, 1, 8000, 16000, 2), false},
        {"stereo", WaveHead(1000, 7, 2, 8000, 16000, 2), false},
        {"16000 Hz", WaveHead(1000, 7, 1, 16000, 16000, 1), false},
        {"shorter than 34 bytes", valid.substr(0, 33), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        // All cases reuse one path, so the answer has to come from the current content and not
        // from the name or an earlier result.
        root_.write("/phone/resource/ring.wav", c.content);
        EXPECT_EQ(CVoiceManager::IsRingFile("/phone/resource/ring.wav"), c.ring) << c.name;
    }
    EXPECT_FALSE(CVoiceManager::IsRingFile("/phone/resource/missing.wav"));
    EXPECT_FALSE(CVoiceManager::IsRingFile(nullptr));
}

}  // namespace
}  // namespace voice_test
