// The voice channel manager's channels: the idle path and start, the channel keys in ordinary and
// call-centre mode, group listening, the Bluetooth headset and the hook switch.
#include <gtest/gtest.h>

#include <functional>

#include "ChannelForResume.h"
#include "VoiceFixture.h"
#include "uistub_state.h"

namespace voice_test {
namespace {

// With no call up, CHANNEL_AUTO resolves to the idle channel. The four rows run through both
// settings and show that the headset path (0x7000E) opens only when HeadsetPriorSwitch and
// LastHeadSet are both 1; one of them alone still gives the handset (0x7000C).
TEST_F(VoiceTest, TheIdleChannelIsTheHandsetOrWithHeadsetPriorityTheHeadsetAndStartReadsTheJack) {
    struct Case {
        int prior;
        int last;
        SentList opened;
        bool headset;
    };
    const Case cases[] = {{0, 0, {{0x7000C, 1, 0}}, false},
                          {1, 0, {{0x7000C, 1, 0}}, false},
                          {0, 1, {{0x7000C, 1, 0}}, false},
                          {1, 1, {{0x7000E, 1, 0}}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "prior " << c.prior << " last " << c.last);
        // The headset status is removed by hand beside the reset, so that a status shown
        // afterwards can only come from the switch of this row.
        on_main([] {
            voicex_reset();
            CommonUnits_RemoveStatus(VOICE_HEADSET_STATUS);
        });
        set("HeadsetPriorSwitch", c.prior);
        set("LastHeadSet", c.last);
        // Forgets what the set-up sent and logged, so the list compared below holds the messages
        // of the switch alone.
        clear();
        on_main([] { manager()->SwitchChannel(CHANNEL_AUTO); });
        EXPECT_EQ(sent(), c.opened);
        EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);
        EXPECT_EQ(manager()->GetHeadsetStatus(), c.headset);
        EXPECT_EQ(HeadsetStatusShown(), c.headset);
        EXPECT_TRUE(logged("[CVoiceManager::OpenIdleChannel] [0][" + std::to_string(c.prior) + "][" +
                           std::to_string(c.last) + "]\n"));

        // The start resets the engine; the jack's reading (no headset on this phone) then clears the
        // headset mode while the path and the status stay.
        clear();
        on_main([] { manager()->Init(); });
        EXPECT_EQ(sent(), (SentList{{0x70001, -2, 0}}));
        EXPECT_FALSE(manager()->GetHeadsetStatus());
        // The mode and the real path are separate state. In the row {1, 1} Init turns
        // GetHeadsetStatus false while the handler still reports REAL_HEADSET, so neither can be
        // derived from the other.
        EXPECT_EQ(manager()->GetVPMHandler()->GetRealChannel(), c.headset ? REAL_HEADSET : REAL_HANDSET);
        EXPECT_EQ(HeadsetStatusShown(), c.headset) << "the status stays";
        EXPECT_FALSE(manager()->GetHandsetStatus()) << "on the hook";
    }
    // Init also takes the handset status from the hook. The loop ran with the handset down, so the
    // hook has to change before this second Init for the status to become true.
    set_hook(false);
    on_main([] { manager()->Init(); });
    EXPECT_TRUE(manager()->GetHandsetStatus()) << "off the hook";
}

// The channel keys from the idle handset path, on the hook.
TEST_F(VoiceTest, ChannelKeysMoveThePathAsTheirStateSays) {
    using Manager = CVoiceManager;
    // Gives back a closure instead of pressing at once, because the table is built before the
    // row's reset. The key is captured by value, as the closure outlives this call.
    const auto press = [](int key) { return [key] { manager()->OnChannelKeyPress(key); }; };
    // Joins two preparations in a fixed order, and the order matters: the handset must be up
    // before hands-free is pressed, and the headset path open before group listening is asked for.
    const auto both = [](std::function<void()> a, std::function<void()> b) {
        return [a, b] {
            a();
            b();
        };
    };
    // One key press: the state it starts from, the key, and everything expected after it. The
    // posted list covers the key alone, since the messages of the preparation are cleared first.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int key;
        bool taken;
        SentList posted;
        CHANNEL_MODE channel;
        bool handset, handfree, headset;
    };
    const std::function<void()> none = [] {};
    // The same key gives different results by state. Hands-free pressed twice on the hook only
    // drops its flag and leaves CHANNEL_HANDFREE with nothing posted; with the handset up the
    // second press returns to the handset and posts 0x7000C. Lifting at idle posts nothing, as the
    // idle path is the handset already. The key '5' is not taken, yet still posts its digit as
    // {0x70006, 0, 5}.
    const Case cases[] = {
        {"handset lifted", none, VOICE_KEY_OFF_HOOK, true, {}, CHANNEL_HANDSET, true, false, false},
        {"handset put down", press(VOICE_KEY_OFF_HOOK), VOICE_KEY_ON_HOOK, true, {}, CHANNEL_HANDSET, false, false,
         false},
        {"hands-free", none, VOICE_KEY_HANDFREE, true, {{0x7000D, 1, 0}}, CHANNEL_HANDFREE, false, true, false},
        {"hands-free again on the hook", press(VOICE_KEY_HANDFREE), VOICE_KEY_HANDFREE, true, {}, CHANNEL_HANDFREE,
         false, false, false},
        {"hands-free again off the hook", both(press(VOICE_KEY_OFF_HOOK), press(VOICE_KEY_HANDFREE)),
         VOICE_KEY_HANDFREE, true, {{0x7000C, 1, 0}}, CHANNEL_HANDSET, true, false, false},
        {"hands-free in group with the headset",
         both([] { manager()->SwitchChannel(CHANNEL_HEADSET); }, [] { manager()->SwitchChannel(CHANNEL_GROUP); }),
         VOICE_KEY_HANDFREE, true, {{0x7000D, 1, 0}}, CHANNEL_HANDFREE, false, true, false},
        {"headset at idle", none, VOICE_KEY_HEADSET, true, {{0x7000E, 1, 0}, {0x70001, -2, 0}}, CHANNEL_IDLE, false,
         false, true},
        {"headset again at idle", press(VOICE_KEY_HEADSET), VOICE_KEY_HEADSET, true, {{0x7000C, 1, 0}}, CHANNEL_IDLE,
         false, false, false},
        {"headset on the headset path", [] { manager()->SwitchChannel(CHANNEL_HEADSET); }, VOICE_KEY_HEADSET, true,
         {{0x7000D, 1, 0}}, CHANNEL_HANDFREE, false, true, false},
        {"wireless headset opened", none, VOICE_KEY_EHS_OPEN, true, {{0x7000E, 1, 0}}, CHANNEL_HEADSET, false, false,
         true},
        {"wireless headset closed", none, VOICE_KEY_EHS_CLOSE, true, {}, CHANNEL_IDLE, false, false, false},
        {"any other key", [] { uistub::mutable_state().top_window = "none"; }, '5', false, {{0x70006, 0, 5}},
         CHANNEL_IDLE, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row begins from a reset manager with LastHeadSet at 0, so a headset or speaker left
        // on by the row before cannot change the path this key takes.
        on_main([] { voicex_reset(); });
        set("LastHeadSet", 0);
        start();
        // The preparation runs on the main thread like the key itself, and before the clear, so
        // its own path changes stay out of the expected list.
        on_main(c.prepare);
        clear();
        EXPECT_EQ(on_main([&] { return manager()->OnChannelKeyPress(c.key); }), c.taken);
        EXPECT_EQ(sent(), c.posted);
        EXPECT_EQ(manager()->GetCurrentChannel(), c.channel);
        EXPECT_EQ(manager()->GetHandsetStatus(), c.handset);
        EXPECT_EQ(manager()->GetHandfreeStatus(), c.handfree);
        EXPECT_EQ(manager()->GetHeadsetStatus(), c.headset);
    }
    for (int key : {VOICE_KEY_HANDFREE, VOICE_KEY_HEADSET, VOICE_KEY_ON_HOOK, VOICE_KEY_OFF_HOOK, VOICE_KEY_EHS_OPEN,
                    VOICE_KEY_EHS_CLOSE})
        EXPECT_TRUE(Manager::IsChannelKey(key)) << key;
    // A digit and zero must be refused along with the two large codes, so the check cannot be a
    // simple test for a non-zero or a large value.
    for (int key : {int{'5'}, 0x1000038, 0x2000082, 0}) EXPECT_FALSE(Manager::IsChannelKey(key)) << key;
}

// Group listening adds the speaker to a path already in use, so it needs a handset or headset to
// start from. Asking for it a second time cancels it and reopens the path it came from.
TEST_F(VoiceTest, GroupListeningNeedsTheHandsetOrTheHeadsetAndClosesBackToIt) {
    start();
    // At idle on the hook there is nothing to add the speaker to: the request is dropped with one
    // warning, no message goes out and the channel stays idle.
    on_main([] { manager()->SwitchChannel(CHANNEL_GROUP); });
    EXPECT_EQ(sent(), SentList{});
    EXPECT_EQ(warnings("[VOICE] Invalid to open group!"), 1);
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);

    on_main([] {
        manager()->OnChannelKeyPress(VOICE_KEY_OFF_HOOK);
        manager()->SwitchChannel(CHANNEL_GROUP);
    });
    // The last number of 0x70011 follows the companion path: 0 with the handset here, 1 with the
    // headset further down, 2 when both headsets open in call-centre mode. No clear is needed
    // before this check, because the refused request sent nothing.
    EXPECT_EQ(sent(), (SentList{{0x70011, 1, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_GROUP);
    EXPECT_TRUE(manager()->GetHandfreeStatus());
    clear();
    // The second request acts as a toggle: the log shows bCancel=1 and the handset path is opened
    // again.
    on_main([] { manager()->SwitchChannel(CHANNEL_GROUP); });
    EXPECT_EQ(sent(), (SentList{{0x7000C, 1, 0}})) << "cancelled: back to the handset";
    EXPECT_TRUE(logged("[CVoiceManager::SetGroup] bForceToOpen=0, bCancel=1\n"));

    clear();
    // The handset is still lifted from above, yet cancelling goes back to the headset: the path in
    // use before the group decides, not the hook.
    on_main([] {
        manager()->SwitchChannel(CHANNEL_HEADSET);
        manager()->SwitchChannel(CHANNEL_GROUP);
        manager()->SwitchChannel(CHANNEL_GROUP);
    });
    EXPECT_EQ(sent(), (SentList{{0x7000E, 1, 0}, {0x70011, 1, 1}, {0x7000E, 1, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_HEADSET);
}

// With HeadsetTrainingSwitch on, lifting the handset during a headset talk does not move the talk
// to the handset. It joins the headset path as CHANNEL_2HEADSET, and putting the handset down
// undoes just that.
TEST_F(VoiceTest, InCallCentreModeLiftingTheHandsetInAHeadsetTalkOpensBothHeadsets) {
    set("HeadsetTrainingSwitch", 1);
    start();
    call(ROUTINE_TALKING, 30);
    on_main([] { manager()->SwitchChannel(CHANNEL_HEADSET); });
    clear();
    EXPECT_TRUE(on_main([] { return manager()->OnChannelKeyPress(VOICE_KEY_OFF_HOOK); }));
    EXPECT_EQ(sent(), (SentList{{0x70011, 1, 2}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_2HEADSET);
    EXPECT_TRUE(logged("[VOICE] CVoiceManager::OnKeyPressForCallCenter m_bHeadset=1\n"));

    // Put down again: back to the headset alone; the headset key leaves for the speaker.
    clear();
    // Two keys, two path messages in order: the hook brings 0x7000E for the headset alone, then
    // the headset key, pressed on the headset path, brings 0x7000D for the speaker.
    on_main([] {
        manager()->OnChannelKeyPress(VOICE_KEY_ON_HOOK);
        manager()->OnChannelKeyPress(VOICE_KEY_HEADSET);
    });
    EXPECT_EQ(sent(), (SentList{{0x7000E, 1, 0}, {0x7000D, 1, 0}}));
    EXPECT_FALSE(manager()->GetHeadsetStatus());
    EXPECT_FALSE(HeadsetStatusShown()) << "the headset key and the speaker remove it";

    // The automatic talk channel in call-centre mode: speaker without headset mode.
    clear();
    // The call of 30 is still talking, so CHANNEL_AUTO resolves to the speaker here, where without
    // a call it would give the idle channel.
    on_main([] { manager()->SwitchChannel(CHANNEL_AUTO); });
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_HANDFREE);
}

TEST_F(VoiceTest, ABluetoothHeadsetTakesTheHeadsetPathAndItsLossInHeadsetModeReturnsToIdle) {
    start();
    on_main([] { manager()->SetBTHSStatus(true); });
    EXPECT_EQ(sent(), SentList{}) << "not on the headset path";
    // The connection is taken back before the headset path opens, so that the next one arrives
    // while that path is already in use.
    on_main([] { manager()->SetBTHSStatus(false); });
    on_main([] { manager()->SwitchChannel(CHANNEL_HEADSET); });
    clear();

    on_main([] { manager()->SetBTHSStatus(true); });
    EXPECT_EQ(sent(), (SentList{{0x70017, 1, 0}}));
    EXPECT_TRUE(manager()->IsBluetoothMode());
    EXPECT_TRUE(logged("~~~~~~~~~~~~~BlueTooth headset connected!\n"));
    // Group listening is refused while Bluetooth carries the headset path: there is a log line and
    // the channel does not move.
    on_main([] { manager()->SwitchChannel(CHANNEL_GROUP); });
    EXPECT_TRUE(logged("Not support group mode while channel is bluetooth headset\n"));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_HEADSET);

    clear();
    // Checked before the loss as well, otherwise a status that was never shown would pass the
    // check after it.
    EXPECT_TRUE(HeadsetStatusShown());
    on_main([] { manager()->SetBTHSStatus(false); });
    EXPECT_FALSE(HeadsetStatusShown());
    // The order counts: the engine is reset first and the idle handset path is opened after it.
    EXPECT_EQ(sent(), (SentList{{0x70001, -2, 0}, {0x7000C, 1, 0}}));
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_IDLE);
    EXPECT_FALSE(manager()->GetHeadsetStatus());
    EXPECT_FALSE(manager()->IsBluetoothMode());
}

TEST_F(VoiceTest, TheHookIsTheBitOfKey89AndAnUnreadableKeypadCountsAsOnTheHook) {
    // A baseline is taken because the keypad may have been read before this point. The later count
    // of 4 is two hook positions times two reads each; the key -1 and the headset jack add none.
    const std::size_t before = keypad().requests().size();
    for (const bool onHook : {true, false}) {
        set_hook(onHook);
        // The key bit is 1 while the handset is down, so GetHandsetState, which is true for a
        // lifted handset, is its inverse.
        EXPECT_EQ(on_main([] { return manager()->GetHandsetState(); }), !onHook) << onHook;
        EXPECT_EQ(GetKeyState("/dev/keypad0", kHookKey), onHook ? 1 : 0);
    }
    EXPECT_EQ(GetKeyState("/dev/keypad0", -1), -1) << "no key";
    EXPECT_FALSE(on_main([] { return manager()->GetHeadsetState(); })) << "no headset jack";
    EXPECT_EQ(keypad().requests().size() - before, 4u) << "the key code -1 opens nothing";

    // Makes the key-state request itself fail while the device still opens. The raw reader reports
    // -1 and the manager turns that into "on the hook".
    keypad().answer(EVIOCGKEY(256), -5);
    EXPECT_EQ(GetKeyState("/dev/keypad0", kHookKey), -1) << "a keypad that does not answer";
    EXPECT_FALSE(on_main([] { return manager()->GetHandsetState(); }));

    // Now the open fails, which gives the same answer but also a warning, exactly one for the
    // single read made after unplugging.
    driver().unplug_keypad();
    EXPECT_FALSE(on_main([] { return manager()->GetHandsetState(); }));
    EXPECT_EQ(warnings("Fail Open Keyboad Device(/dev/keypad0)"), 1);
}

TEST_F(VoiceTest, MediaRequestsPassToTheEngineWithTheTalkVolume) {
    start();
    set("VolumeTalkOutputHandset", 11);
    VOICE_PARAM media{};
    int ids[] = {7, 8};
    // Starts as true so that the false expected later proves SetupNetwork's own answer.
    bool setUp = true;
    on_main([&] {
        manager()->OnChannelKeyPress(VOICE_KEY_OFF_HOOK);
        manager()->StartTalk(7, &media, false, 0);
        manager()->SetCallHold(7);
        manager()->StartConf(2, ids, -1, false);
        manager()->StopConf(2, ids, -1);
        manager()->SendRemoteDTMF(7, '1', DTMF_DIR_REMOTE);
        manager()->SetFarMute(7, &media, true);
        manager()->ResetTalk(&media, 7);
        setUp = manager()->SetupNetwork(7, nullptr);
        manager()->StopTalk(7);
    });
    EXPECT_FALSE(setUp);
    // The list follows the order of the calls. StartTalk gives two entries, the start and the
    // handset's talk level 11; SetupNetwork gives none; far mute and reset each give a 0x70016.
    // The conference entries carry the number of ids, 2, then 1 for start and 0 for stop.
    EXPECT_EQ(sent(true), (SentList{{0x70001, 7, 1},
                                    {0x70014, 1, 11},
                                    {0x70003, 7, 1},
                                    {0x70004, 2, 1},
                                    {0x70004, 2, 0},
                                    {0x70005, 7, 65},
                                    {0x70016, 7, 1},
                                    {0x70016, 7, 1},
                                    {0x70001, 7, 0}}));
    EXPECT_TRUE(logged("CVoiceManager::StartTalk iCallID=[0x7]\n"));
    EXPECT_TRUE(logged("CVoiceManager::ResetTalk iCallID=[0x7]\n"));
    EXPECT_TRUE(logged("CVoiceManager::StopTalk iCallID=[0x7]\n"));
    EXPECT_EQ(warnings("[VOICE] PreviewVideo can not used for SIP Phone!"), 0) << "the preview was off already";
    EXPECT_EQ(warnings("[VOICE] Volume is same as before!"), 2) << "the handset's tone volume, the reset's talk volume";

    // While a call talks the preview cannot be switched on; the echo test leaves headset mode.
    int preview = -1;
    on_main([&] {
        manager()->StartTalk(9, &media, false, 0);
        preview = manager()->PreviewVideo(1, ORV_BaseHelper::chRect{});
        manager()->SwitchChannel(CHANNEL_HEADSET);
        manager()->ExitEchoTest();
    });
    EXPECT_EQ(preview, 0);
    EXPECT_FALSE(manager()->GetHeadsetStatus());
    clear();
    // Talk 9 was never stopped, so the engine reset is what ends it and lets the next preview
    // request get past the talk check.
    on_main([] { manager()->ResetVPM(); });
    EXPECT_EQ(sent(), (SentList{{0x70001, -2, 0}}));
    EXPECT_EQ(on_main([] { return manager()->PreviewVideo(1, ORV_BaseHelper::chRect{}); }), 0)
        << "no talk left: the sender answers (a SIP phone has no video)";
    // Two preview requests were made but one warning is counted, as the request during the talk
    // was turned away before reaching the sender.
    EXPECT_EQ(warnings("[VOICE] PreviewVideo can not used for SIP Phone!"), 1);
}

}  // namespace
}  // namespace voice_test
