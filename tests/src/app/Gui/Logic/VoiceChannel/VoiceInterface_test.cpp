// The voice channel's flat functions and message handlers, and the call logic heard through them:
// an incoming call rings, is answered, held and ended by the far end.
#include <gtest/gtest.h>

#include <cstring>

#include "SessionManager.h"
#include "SingleSession.h"
#include "VoiceFixture.h"
#include "support/sip_records.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"

namespace voice_test {
namespace {

// Builds a message that carries only an id and wParam, so that a test can call a handler directly
// and see its return value, which posting through the driver does not show.
ORV_MsgQueueHelper::msgObject Message(MSGID id, WPARAM wParam) { return {id, wParam, 0, nullptr, 0, nullptr}; }

TEST_F(VoiceTest, TheFlatFunctionsReachTheManager) {
    start();
    // Call-centre mode follows its key at the next call.
    for (int on : {1, 0, 1}) {
        set("HeadsetTrainingSwitch", on);
        // Going 1, 0, 1 without a new Init shows that the key is read again on each call and that
        // the mode can change both ways.
        EXPECT_EQ(voice_IsCallCenterMode(), on != 0);
    }
    set("HeadsetTrainingSwitch", 0);

    // A Bluetooth headset's state: 1 connected, anything else disconnected.
    for (WPARAM state : {1, 2, 1, 0}) {
        // The value 2 shows that only 1 counts as connected, not just any nonzero state. The 1
        // between 2 and 0 makes each disconnect start from a connected headset.
        driver().post(VOICE_MSG_BT_HEADSET_STATUS, state, 0);
        EXPECT_EQ(manager()->GetBTHSStatus(), state == 1) << state;
    }

    VOICE_PARAM media{};
    std::strcpy(media.szAudioRemoteIP, "127.0.1.1");
    // Both flags start at the opposite of the expected result, so the checks below fail if the
    // calls do not set them.
    bool withoutRecord = true;
    bool withRecord = false;
    on_main([&] {
        withoutRecord = voice_SetupNetwork(7, nullptr);
        withRecord = voice_SetupNetwork(7, &media);
        voice_ResetTalk(&media, 8);
        voice_SwitchChannel(CHANNEL_HEADSET);
        voice_ExitEchoTest();
    });
    EXPECT_FALSE(withoutRecord);
    EXPECT_TRUE(withRecord);
    // The null record sends nothing, so the first 0x70016 for call 7 comes from the second
    // voice_SetupNetwork. The one for call 8 is voice_ResetTalk, 0x7000E is the headset path and
    // 0x7000F with 0 ends the echo test.
    EXPECT_EQ(sent(), (SentList{{0x70016, 7, 1}, {0x70016, 8, 1}, {0x7000E, 1, 0}, {0x7000F, 0, 0}}));
    EXPECT_TRUE(logged("[voice_ResetTalk] iCallID=8\n"));
    EXPECT_FALSE(voice_GetHeadsetStatus()) << "the echo test's end leaves headset mode";
    EXPECT_FALSE(voice_GetMute(MUTE_TYPE{}));
    // Only the headset status is dropped by the end of the echo test; the current channel remains
    // the headset.
    EXPECT_EQ(voice_GetCurrentChannel(), CHANNEL_HEADSET);

    clear();
    on_main([] {
        voice_EnterEchoTest();
        voice_RecordEchoTest();
        voice_PlayEchoTest();
        voice_SetVolume(4, VOLUME_TYPE_TALK_HEADSET, true);
    });
    // The echo test steps share one id and differ in wparam: 1 enters, 2 records, 3 plays, and 0
    // leaves as seen above. The volume request is part of this list only because sent is asked for
    // volumes.
    EXPECT_EQ(sent(true), (SentList{{0x7000F, 1, 0}, {0x7000F, 2, 0}, {0x7000F, 3, 0}, {0x70014, 1, 4}}));
    EXPECT_EQ(voice_GetVolume(VOLUME_TYPE_TALK_HEADSET), 4);
}

TEST_F(VoiceTest, TheTimerHandlerTakesOnlyTheToneTimerAndTheRingRepeatAndTheOthersReturnZero) {
    driver().open_expansion_device();
    start();
    on_main([] {
        // The tone needs a duration here, since it is the timer for these 300 ms whose id is
        // passed to the handler below.
        voice_PlayTone(TONE_BUSY, 300, CHANNEL_AUTO, 1);
        ORV_MsgQueueHelper::msgObject tone = Message(TM_TIMER, static_cast<WPARAM>(manager()->GetToneTimerId()));
        // A return of 1 means the handler took the timer. Taking it also ends the tone, which is
        // checked after this block without moving the clock.
        EXPECT_EQ(voice_ProcessTimer(tone), 1);
        EXPECT_FALSE(voice_IsPlayingRing());
        ORV_MsgQueueHelper::msgObject other = Message(TM_TIMER, 0x7777);
        EXPECT_EQ(voice_ProcessTimer(other), 0);
        ORV_MsgQueueHelper::msgObject plug = Message(VOICE_MSG_EHS_INSERT, 1);
        // The return of 0 does not mean that the message was ignored: the plugged index is 1 right
        // afterwards.
        EXPECT_EQ(voice_OnEXPStatusChange(plug), 0);
        EXPECT_EQ(voice_GetEHSIndex(), 1);
        ORV_MsgQueueHelper::msgObject bluetooth = Message(VOICE_MSG_BT_HEADSET_STATUS, 1);
        EXPECT_EQ(voice_OnBTHSMSG(bluetooth), 0);
    });
    EXPECT_FALSE(manager()->IsPlayingTone());
    // The ring repeat of the adapter: the expiry that rings it again.
    driver().add_account(0);
    ASSERT_NE(driver().start_session(ROUTINE_RINGING, 20, 0), nullptr);
    on_main([] { voice_PlayRing("/phone/resource/ring.wav"); });
    clear();
    driver().advance(3000);
    WPARAM repeat = 0;
    // The test does not know the id of the repeat timer, so it hands every timer id dispatched in
    // the last 3000 ms to the handler again. The repeat is the one that is both taken and adds
    // exactly one headset command; if none does, repeat stays 0 and the check below fails.
    for (const support::QueueMessage& expiry : driver().dispatched(TM_TIMER))
        if (on_main([&] {
                ORV_MsgQueueHelper::msgObject msg = Message(TM_TIMER, expiry.wparam);
                const std::size_t before = driver().headset_commands().size();
                const int taken = voice_ProcessTimer(msg);
                return taken == 1 && driver().headset_commands().size() == before + 1;
            }))
            repeat = expiry.wparam;
    EXPECT_NE(repeat, 0) << "the ring repeat is taken and rings again";
}

TEST_F(VoiceTest, AMenuStopsNoRingOfAnIncomingCallButTheCallLogicsStopDoes) {
    start();
    driver().add_account(0);
    ASSERT_NE(driver().start_session(ROUTINE_RINGING, 20, 0), nullptr);
    on_main([] { voice_PlayRing("/phone/resource/ring.wav"); });
    on_main([] { voice_StopRingInMenu(); });
    // The ring belongs to a ringing session, so the menu's stop leaves it playing; the plain stop
    // below ends it.
    EXPECT_TRUE(on_main([] { return voice_IsPlayingRing(); }));
    on_main([] { voice_StopRing(); });
    EXPECT_FALSE(on_main([] { return voice_IsPlayingRing(); }));
}

// The call logic through the real voice channel: an incoming call rings with its file, the answer
// opens the talk path and starts the call's media with its record, the hold holds it, and the far
// end's hang-up stops it and plays the busy tone.
TEST_F(VoiceTest, ACallIsHeardFromItsRingToItsBusyTone) {
    start();
    driver().add_account(0);
    set("BusytoneDelay", 3);
    clear();
    ASSERT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 30, 0, support::caller_record_bytes(support::CallerRecord())), 1);
    const int session = on_main([] { return CSessionManager::GetInstance()->GetFocusedSessionID(); });
    ASSERT_NE(session, -1);
    on_main([] { CSessionManager::GetInstance()->GetFocusedSession()->RefreshSession(); });
    std::vector<std::string> ringFiles;
    // wparam 1 starts a ring and 0 stops one, so this collects only the starts. The file name
    // travels as extra data with its terminating zero byte, which the comparison below has to add.
    for (const support::QueueMessage& ring : requests())
        if (ring.id == VPM_MSG_RING && ring.wparam == 1) ringFiles.push_back(ring.extra);
    ASSERT_EQ(ringFiles.size(), 1u);
    EXPECT_EQ(ringFiles[0], std::string(VOICE_DEFAULT_RING_FILE) + '\0');
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_RING);

    driver().action(session, 8);  // the user answers
    support::VoiceParamFields fields;
    fields.audio_remote_ip = "127.0.1.1";
    fields.audio_remote_port = 6000;
    fields.audio_enc_payload = 8;
    driver().post(PHONE_MSG_CALL_ESTABLISHED, 30, 0, support::encode_voice_param(fields));
    driver().advance(500);
    // The ring stops and the media starts on the speaker, the path the call opened (the handset
    // rests on the hook).
    const auto heard = requests();
    // The value heard.size() stands for not found. The loop ends at the first media start, so
    // ringStop is the first ring stop and opened the last path opened before the media. With a
    // stop at 1, paths opened at 2 and 3 and the media at 5, the result is 1, 3 and 5.
    std::size_t ringStop = heard.size(), opened = heard.size(), started = heard.size();
    for (std::size_t i = 0; i < heard.size() && started == heard.size(); ++i) {
        const support::QueueMessage& m = heard[i];
        if (m.id == VPM_MSG_RING && m.wparam == 0 && ringStop == heard.size()) ringStop = i;
        if (m.id == VPM_MSG_OPEN_HANDSET || m.id == VPM_MSG_OPEN_HANDFREE || m.id == VPM_MSG_OPEN_HEADSET ||
            m.id == VPM_MSG_OPEN_GROUP)
            opened = i;
        if (m.id == VPM_MSG_TALK && m.lparam == 1) started = i;
    }
    // This must hold before heard is indexed with started. A ring stop or a path that was not
    // found equals heard.size() and so fails the comparisons that follow.
    ASSERT_LT(started, heard.size());
    EXPECT_LT(ringStop, started);
    ASSERT_LT(opened, started);
    EXPECT_EQ(heard[opened].id, VPM_MSG_OPEN_HANDFREE);
    EXPECT_EQ(heard[started].wparam, 30);
    const support::VoiceParamFields media = support::decode_voice_param(heard[started].extra.data(), heard[started].extra.size());
    EXPECT_EQ(media.audio_remote_ip, "127.0.1.1");
    EXPECT_EQ(media.audio_remote_port, 6000);
    EXPECT_EQ(media.audio_enc_payload, 8);
    EXPECT_EQ(manager()->GetCurrentChannel(), CHANNEL_HANDFREE);

    clear();
    driver().action(session, 12);  // hold
    EXPECT_EQ(sent_of(VPM_MSG_HOLD), (SentList{{0x70003, 30, 1}}));
    driver().advance(400);
    // The media has to run again before the far end hangs up, because the last part expects a
    // request that stops it.
    driver().action(session, 13);  // resume: the media starts again

    clear();
    driver().post(PHONE_MSG_CALL_FINISHED, 30, 0);
    const SentList ended = sent();
    // Gives the position of a request, or ended.size() when it is absent. Both requests are
    // therefore checked for presence first: a missing busy tone would otherwise count as coming
    // after the media stop.
    const auto at = [&](const Sent& one) { return std::find(ended.begin(), ended.end(), one) - ended.begin(); };
    ASSERT_NE(at({0x70001, 30, 0}), static_cast<std::ptrdiff_t>(ended.size())) << "the media stops";
    ASSERT_NE(at({0x70007, 20, 1}), static_cast<std::ptrdiff_t>(ended.size())) << "the busy tone";
    EXPECT_LT(at({0x70001, 30, 0}), at({0x70007, 20, 1}));
}

}  // namespace
}  // namespace voice_test
