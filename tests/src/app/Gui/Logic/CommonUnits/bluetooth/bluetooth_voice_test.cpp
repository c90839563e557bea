// The Bluetooth manager with the real call logic and voice channel on the scripted driver: a
// connected headset rings for an incoming call and stops when the call ends, carries the answered
// call in Bluetooth mode, and its buttons close the headset during that call; the call logic's and
// the voice channel's answers read on "bluetooththread" while the main thread adds and deletes
// sessions (label threads).
#include <atomic>
#include <functional>

#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkInterface.h"
#include "VoiceChannelInterface.h"
#include "VoiceManager.h"
#include "bluetooth_fixture.h"
#include "orv_thread.h"
#include "support/talk_driver.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace bluetooth_test {
namespace {

constexpr MSGID kVoiceBluetoothHeadset = 0x70017;

class VoiceTest : public BluetoothTest {
protected:
    void SetUp() override {
        driver_ = std::make_unique<support::TalkDriver>(root_);
        BluetoothTest::SetUp();
        driver_->add_account(0);
    }
    void TearDown() override {
        BluetoothTest::TearDown();
        driver_.reset();
    }

    // A paired headset connected, the voice channel told so.
    void connect_headset() {
        ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
        start(true);
        command(BT_CMD_CONNECT, 1, kHeadsetA);
        ASSERT_EQ(state_of(kHeadsetA), BT_STATE_CONNECTED);
        ASSERT_TRUE(driver_->run([] { return CVoiceManager::GetInstance()->GetBTHSStatus(); }));
    }
    std::vector<std::string> rings() {
        settle();
        std::vector<std::string> found;
        for (const stubjournal::Entry& ring : calls("bt_pf_hs_ring")) found.push_back(ring.field("on"));
        return found;
    }
    int incoming(int callId) {
        EXPECT_EQ(driver_->send(PHONE_MSG_CALL_INCOME, callId, 0, support::caller_record_bytes(support::CallerRecord())), 1);
        return driver_->run([] { return CSessionManager::GetInstance()->GetFocusedSessionID(); });
    }
    std::vector<long> keys() {
        std::vector<long> found;
        for (const support::QueueMessage& key : driver_->dispatched(BT_PHONE_MSG_EXP_KEY))
            found.push_back(static_cast<long>(key.wparam));
        return found;
    }
    void press_button() {
        ASSERT_TRUE(radiopairx_emit(radiopairx_event(BT_PF_HS_ANSWER_REQUEST, kHeadsetA)));
        settle();
        driver_->run([] {});
    }

    std::unique_ptr<support::TalkDriver> driver_;
};

TEST_F(VoiceTest, AConnectedHeadsetRingsCarriesTheAnsweredCallAndClosesWithItsButton) {
    connect_headset();
    press_button();
    EXPECT_EQ(keys(), std::vector<long>{0x2000084}) << "no call: the headset opens";

    // A call that the caller gives up while it rings.
    const int first = incoming(30);
    ASSERT_NE(first, -1);
    EXPECT_EQ(rings(), std::vector<std::string>{"1"});
    driver_->post(PHONE_MSG_CALL_FINISHED, 30, 0);
    EXPECT_EQ(rings(), (std::vector<std::string>{"1", "0"}));

    // A call answered on the headset path: the engine takes the Bluetooth headset.
    driver_->run([] { voice_OnChannelKeyPress(VOICE_KEY_HEADSET); });
    driver_->clear();  // the journal too
    const int second = incoming(31);
    ASSERT_NE(second, -1);
    driver_->action(second, 8);  // the user answers
    bool opened = false;
    for (const support::QueueMessage& request : driver_->posted("voRerizi"))
        opened = opened || (request.id == kVoiceBluetoothHeadset && request.wparam == 1);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(driver_->run([] { return voice_IsBluetoothMode(); }));
    EXPECT_EQ(rings(), (std::vector<std::string>{"1", "0"})) << "rung, and stopped by the answer";
    press_button();
    EXPECT_EQ(keys().back(), 0x2000085) << "a call in Bluetooth mode: the headset closes";
}

// The session answers on the Bluetooth thread while the main thread changes the sessions.
struct Phases {
    std::atomic<int> phase{0};  // odd while the main thread changes the sessions
    std::atomic<bool> expected{false};
    std::atomic<bool> stop{false};
    std::atomic<long> checked{0};
    std::atomic<long> wrong{0};
};

class LoopOnBluetoothThread : public ORV_MsgQueueHelper::chMsgProcesser {
public:
    explicit LoopOnBluetoothThread(Phases& phases) : phases_(phases) {}
    int Loop(ORV_MsgQueueHelper::msgObject&) {
        while (!phases_.stop) {
            const int before = phases_.phase;
            const bool expected = phases_.expected;
            const bool exists = talkLogic_SessionExist(false);
            const bool bluetooth = voice_IsBluetoothMode();
            if (before % 2 == 0 && phases_.phase == before) {
                ++phases_.checked;
                if (exists != expected || bluetooth) ++phases_.wrong;
            }
        }
        done_ = true;
        return 1;
    }
    std::atomic<bool> done_{false};

private:
    Phases& phases_;
};

TEST_F(VoiceTest, TheSessionAndBluetoothAnswersAreRightFromTheBluetoothThread) {
    launch(false);
    Phases phases;
    LoopOnBluetoothThread loop(phases);
    ASSERT_TRUE(CBlueToothManager::GetInstance()->SendProxyMessage(
        0x00FFFF03, 0, 0, &loop, static_cast<ORV_MsgQueueHelper::MsgHandler>(&LoopOnBluetoothThread::Loop)));
    const auto change = [&](bool exists, const std::function<void()>& step) {
        ++phases.phase;
        driver_->run(step);
        phases.expected = exists;
        ++phases.phase;
        const long seen = phases.checked;
        ASSERT_TRUE(support::wait_until([&] { return phases.checked >= seen + 20; }, std::chrono::seconds(10)));
    };
    for (int round = 0; round < 40; ++round) {
        CSingleSession* session = nullptr;
        change(true, [&] { session = driver_->start_session(ROUTINE_RINGING, 40 + round, 0); });
        ASSERT_NE(session, nullptr);
        change(false, [&] { CSessionManager::GetInstance()->DeleteSession(session, true); });
    }
    phases.stop = true;
    ASSERT_TRUE(support::wait_until([&] { return loop.done_.load(); }, std::chrono::seconds(10)));
    EXPECT_GT(phases.checked.load(), 0);
    EXPECT_EQ(phases.wrong.load(), 0);
}

}  // namespace
}  // namespace bluetooth_test
