// The wireless-headset adapter on the expansion-module port: its state at insertion, its ring with
// the repeat and the stop delay, its key, its removal during a ring, and the key-scan thread's
// calls beside the main thread's insertions and removals.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VoiceFixture.h"

namespace voice_test {
namespace {

// The adapter's key comes back as an ordinary key event: the outside key path hands it to the
// voice channel.
int KeyToChannel(ORV_MsgQueueHelper::msgObject& msg) {
    voice_OnChannelKeyPress(static_cast<int>(msg.wParam));
    return 0;
}

class HeadsetTest : public VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        driver().open_expansion_device();
        start();
    }
    // The commands the adapter was sent since the last clear: {port, command}.
    std::vector<std::pair<int, int>> Commands() { return driver().headset_commands(); }
    using Commands_t = std::vector<std::pair<int, int>>;
    void Plug(int index) { driver().post(VOICE_MSG_EHS_INSERT, index, 0); }
    void Unplug(int index) { driver().post(VOICE_MSG_EHS_REMOVE, index, 0); }
    // A ringing call (every session rings) and the ring of the file.
    void RingingCall() {
        call(ROUTINE_RINGING, 20);
        on_main([] { voice_PlayRing("/phone/resource/ring.wav"); });
    }
    // The timer expiries delivered on the main thread since the last clear.
    std::vector<WPARAM> Expiries() {
        std::vector<WPARAM> ids;
        for (const support::QueueMessage& expiry : driver().dispatched(TM_TIMER)) ids.push_back(expiry.wparam);
        return ids;
    }
};

TEST_F(HeadsetTest, AnAdapterOpensInHeadsetModeAtIdleAndClosesOtherwiseAndItsPortIsKnownUntilItGoes) {
    EXPECT_EQ(voice_GetEHSIndex(), -1);
    Plug(2);
    EXPECT_EQ(Commands(), (Commands_t{{2, 1}})) << "the handset at idle: closed";
    EXPECT_EQ(voice_GetEHSIndex(), 2);
    EXPECT_TRUE(logged("CWirelessHeadset::InitStatus Close\n"));

    on_main([] { voice_OnChannelKeyPress(VOICE_KEY_HEADSET); });  // headset mode at idle
    ASSERT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);
    clear();
    Plug(2);  // reported again: a new adapter
    EXPECT_EQ(Commands(), (Commands_t{{2, 0}}));
    EXPECT_TRUE(logged("CWirelessHeadset::InitStatus Open\n"));
    Unplug(5);  // the port is not compared
    EXPECT_EQ(voice_GetEHSIndex(), -1);
    EXPECT_TRUE(logged("[voice_EHSRemove]\n"));

    // A negative port sends no close and no ring.
    clear();
    on_main([] { voice_OnChannelKeyPress(VOICE_KEY_HEADSET); });  // back to the handset
    clear();
    Plug(-1);
    RingingCall();
    driver().advance(7000);
    on_main([] { voice_StopRing(); });
    driver().advance(500);
    EXPECT_EQ(Commands(), Commands_t{});
}

TEST_F(HeadsetTest, ASevenSecondRingRepeatsEveryThreeSecondsAndTheStateReturnsHalfASecondAfterIt) {
    Plug(2);
    RingingCall();
    EXPECT_EQ(Commands(), (Commands_t{{2, 2}})) << "0 s";
    EXPECT_TRUE(logged("[VOICE] EHS Ring...\n"));
    driver().advance(2999);
    EXPECT_EQ(Commands().size(), 1u);
    driver().advance(1);
    EXPECT_EQ(Commands(), (Commands_t{{2, 2}, {2, 2}})) << "3 s";
    driver().advance(3000);
    EXPECT_EQ(Commands(), (Commands_t{{2, 2}, {2, 2}, {2, 2}})) << "6 s";
    driver().advance(1000);
    on_main([] { voice_StopRing(); });  // 7 s
    EXPECT_TRUE(logged("EHS StopRing...\n"));
    driver().advance(499);
    EXPECT_EQ(Commands().size(), 3u);
    driver().advance(1);
    EXPECT_EQ(Commands().back(), (std::pair<int, int>{2, 1})) << "closed again, as the phone is";
    EXPECT_TRUE(logged("time out to stop ring...\n"));
    driver().advance(10000);
    EXPECT_EQ(Commands().size(), 4u) << "nothing after the stop";
}

TEST_F(HeadsetTest, TheAdaptersKeyComesBackAsAChannelKeyAndOpensTheHeadset) {
    ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(VOICE_MSG_EXP_KEY, VOICE_MSG_EXP_KEY, KeyToChannel));
    Plug(2);
    clear();
    voice_EHSOnKeyPressed();  // from the key-scan thread (here the test's)
    driver().run([] {});
    const auto keys = driver().dispatched(VOICE_MSG_EXP_KEY);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].wparam, VOICE_KEY_EHS_OPEN);
    EXPECT_EQ(keys[0].lparam, 0);
    EXPECT_EQ(sent(), (SentList{{0x7000E, 1, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_HEADSET);
    EXPECT_TRUE(logged("CWirelessHeadset OnKeyPressed: 0\n"));

    voice_EHSOnKeyPressed();
    driver().run([] {});
    const auto again = driver().dispatched(VOICE_MSG_EXP_KEY);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].wparam, VOICE_KEY_EHS_CLOSE);
    ASSERT_TRUE(OrvMsgHandler_UnregisterMsgHandle(VOICE_MSG_EXP_KEY, VOICE_MSG_EXP_KEY, KeyToChannel));
}

TEST_F(HeadsetTest, AnAdapterRemovedDuringItsRingLeavesNoTimerAndTheNextStartsClean) {
    Plug(2);
    RingingCall();
    clear();
    driver().advance(3000);
    ASSERT_EQ(Commands(), (Commands_t{{2, 2}}));
    const std::vector<WPARAM> ringing = Expiries();
    ASSERT_FALSE(ringing.empty());
    const WPARAM repeat = ringing.back();  // the expiry that rang it
    EXPECT_TRUE(driver().timer_running(repeat));

    Unplug(2);
    EXPECT_FALSE(driver().timer_running(repeat)) << "the adapter's timers end with it";
    clear();
    driver().advance(30000);
    EXPECT_EQ(Commands(), Commands_t{});
    for (WPARAM id : Expiries()) EXPECT_NE(id, repeat);

    Plug(2);  // a new adapter, maybe at the old one's address
    EXPECT_EQ(Commands(), (Commands_t{{2, 1}}));
    EXPECT_FALSE(driver().timer_running(repeat));
    driver().advance(10000);
    EXPECT_EQ(Commands(), (Commands_t{{2, 1}})) << "it does not ring";
}

// The key-scan thread calls voice_EHSOnKeyPressed and voice_GetEHSIndex while the main thread
// plugs and unplugs the adapter: every call into it is guarded.
TEST_F(HeadsetTest, TheKeyScanThreadsCallsMeetInsertionsAndRemovalsSafely) {
    std::thread keyScan([] {
        for (int n = 0; n < 500; ++n) {
            voice_EHSOnKeyPressed();
            const int index = voice_GetEHSIndex();
            EXPECT_TRUE(index == -1 || index == 4) << index;
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 100; ++round) {
        Plug(4);
        Unplug(4);
    }
    keyScan.join();
    EXPECT_EQ(voice_GetEHSIndex(), -1);
}

}  // namespace
}  // namespace voice_test
