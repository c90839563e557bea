// Consent to remote control, with the real call logic on the scripted driver (its sessions, the
// main thread's queue that a consented request comes back to): which requests go ahead, which are
// held or dropped, the pop-up or the return to the idle screen, the answer, and the display name
// kept with a held call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AccessManager.h"
#include "CommonUnitsInterface.h"
#include "SessionManager.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "support/talk_driver.h"
#include "uistub_state.h"
#include "units_fixture.h"

namespace units_test {
namespace {

using support::LogicStubRecorder;
using support::QueueMessage;

constexpr MSGID kMakeCall = 0xA0002;
constexpr MSGID kActionUri = 0x30017;

class AccessManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = std::make_unique<UnitsLog>();
        driver_ = std::make_unique<support::TalkDriver>(root_);
        // Every call the test makes is refused by the call logic (no account): only the
        // request's way there counts.
        seen_ = std::make_unique<Notifications>(kActionUri, kActionUri);
        configParser_SetConfigInt("AURIShowMsgBoxEnable", 1);
        on_idle(true);
        driver_->clear();
        log_->clear();
    }
    void TearDown() override {
        driver_->run([] {
            accessCtr_SetPermissions(false);  // the manager lives for the process: nothing stays held
            accessCtr_ClearDelayNotifyFlag();
        });
        seen_.reset();
        driver_.reset();
        log_.reset();
    }

    void on_idle(bool idle) {
        driver_->run([idle] { uistub::mutable_state().top_window = idle ? uistub::kIdleWindow : "CDlgMenu"; });
    }
    // accessCtr_Process for a message on the main thread.
    bool process(MSGID id, WPARAM wparam = 0, LPARAM lparam = 0, const std::string& extra = {}) {
        return driver_->run([&] {
            ORV_MsgQueueHelper::msgObject msg(id, wparam, lparam, extra.empty() ? nullptr : extra.data(), extra.size(),
                                              nullptr);
            return accessCtr_Process(&msg);
        });
    }
    void answer(bool allow) {
        driver_->run([allow] { accessCtr_SetPermissions(allow); });
        driver_->run([] {});  // what the answer posted back has been handled
    }
    // The action-URI requests that reached the main thread's registry (posted back).
    std::vector<QueueMessage> reposted() const { return seen_->received(); }

    support::PhoneRoot root_;
    std::unique_ptr<UnitsLog> log_;
    std::unique_ptr<support::TalkDriver> driver_;
    std::unique_ptr<Notifications> seen_;
};

TEST_F(AccessManagerTest, WithoutTheQuestionEveryRequestGoesAheadAndOtherIdsAlways) {
    EXPECT_FALSE(driver_->run([] { return accessCtr_Process(nullptr); }));
    for (MSGID id : {0x30016u, 0x30018u, 0x30022u, 0xA0001u, 0xA0003u}) EXPECT_TRUE(process(id)) << std::hex << id;
    EXPECT_EQ(log_->count("CAccessManager"), 0);
    configParser_SetConfigInt("AURIShowMsgBoxEnable", 0);
    for (MSGID id : {kMakeCall, kActionUri, MSGID{0x30020}, MSGID{0x30021}}) {
        EXPECT_TRUE(process(id, 7, 8)) << std::hex << id;
        EXPECT_TRUE(process(id, 7, 8)) << std::hex << id;  // nothing held
    }
    EXPECT_EQ(log_->count("CAccessManager: Allow to Remote Control !\n"), 8);
    EXPECT_EQ(log_->count("CAccessManager::ProcessMsg:0Xa0002, wParam:7, lParam:8\n"), 2);
    EXPECT_EQ(LogicStubRecorder::count("IdleScreenUI_PopupRemoteControlMessage"), 0);
    EXPECT_FALSE(driver_->run([] { return accessCtr_NeedRequest(); }));
}

TEST_F(AccessManagerTest, TheFirstRequestIsHeldAndAskedAboutAndTheNextDropped) {
    EXPECT_FALSE(process(kActionUri, 1, 2, std::string("key=OK\0", 7)));
    EXPECT_EQ(LogicStubRecorder::count("IdleScreenUI_PopupRemoteControlMessage"), 1);
    EXPECT_TRUE(driver_->run([] { return accessCtr_NeedRequest(); }));
    EXPECT_FALSE(process(kActionUri, 3, 4, "key=CANCEL"));
    EXPECT_EQ(log_->count("CAccessManager: Ignore Request On Waiting Authorization !\n"), 1);
    EXPECT_EQ(LogicStubRecorder::count("IdleScreenUI_PopupRemoteControlMessage"), 1);

    // Allowed: the first one comes back as it was, and then goes ahead.
    configParser_SetConfigString("AURILimitIP", "");
    answer(true);
    const std::vector<QueueMessage> back = reposted();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].wparam, 1);
    EXPECT_EQ(back[0].lparam, 2);
    EXPECT_EQ(back[0].extra, std::string("key=OK\0", 7));
    EXPECT_EQ(configParser_GetConfigString("AURILimitIP"), "any");
    EXPECT_EQ(configParser_GetConfigInt("AURIShowMsgBoxEnable"), 0);
    EXPECT_TRUE(process(kActionUri, 1, 2, "key=OK"));
    // The held request is gone: a second answer posts nothing.
    answer(true);
    EXPECT_EQ(reposted().size(), 1u);
}

TEST_F(AccessManagerTest, ARefusalDropsTheRequestAndChangesNoSetting) {
    configParser_SetConfigString("AURILimitIP", "");
    EXPECT_FALSE(process(kActionUri, 1, 2, "key=OK"));
    answer(false);
    EXPECT_TRUE(reposted().empty());
    EXPECT_EQ(configParser_GetConfigString("AURILimitIP"), "");
    EXPECT_EQ(configParser_GetConfigInt("AURIShowMsgBoxEnable"), 1);
    // Nothing waits now: the next request is asked about again.
    EXPECT_FALSE(process(kActionUri, 5, 6, "key=OK"));
    EXPECT_EQ(LogicStubRecorder::count("IdleScreenUI_PopupRemoteControlMessage"), 2);
    // Allowed with an address list set: the list stays.
    configParser_SetConfigString("AURILimitIP", "10.0.0.*,192.168.1.7");
    answer(true);
    EXPECT_EQ(configParser_GetConfigString("AURILimitIP"), "10.0.0.*,192.168.1.7");
    ASSERT_EQ(reposted().size(), 1u);
    EXPECT_EQ(reposted()[0].wparam, 5);
}

TEST_F(AccessManagerTest, AwayFromTheIdleScreenOrDuringACallNothingIsAsked) {
    // During a call the request is dropped, although nothing waits.
    driver_->start_session(ROUTINE_TALKING, 9);
    EXPECT_FALSE(process(kActionUri, 1, 0, "key=OK"));
    EXPECT_EQ(log_->count("CAccessManager: Ignore Request On Waiting Authorization !\n"), 1);
    EXPECT_FALSE(driver_->run([] { return accessCtr_NeedRequest(); }));
    driver_->run([] { CSessionManager::GetInstance()->ExitAllSession(nullptr); });

    // Another screen: the screens return to idle, the request is held but nobody is asked yet.
    on_idle(false);
    driver_->clear();
    EXPECT_FALSE(process(kActionUri, 2, 0, "key=OK"));
    const auto idle = LogicStubRecorder::calls("UIManager_ReturnToIdle");
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].first, 0);
    EXPECT_EQ(LogicStubRecorder::count("IdleScreenUI_PopupRemoteControlMessage"), 0);
    EXPECT_TRUE(driver_->run([] { return accessCtr_NeedRequest(); }));
    driver_->run([] { accessCtr_ClearDelayNotifyFlag(); });
    EXPECT_FALSE(driver_->run([] { return accessCtr_NeedRequest(); }));
    // Not waiting: a new request takes its place, now on the idle screen.
    EXPECT_FALSE(process(kActionUri, 3, 0, "key=OK"));
    EXPECT_EQ(LogicStubRecorder::count("IdleScreenUI_PopupRemoteControlMessage"), 1);
    answer(true);
    ASSERT_EQ(reposted().size(), 1u);
    EXPECT_EQ(reposted()[0].wparam, 3);
}

TEST_F(AccessManagerTest, AHeldCallKeepsTheDisplayNameOfItsTime) {
    const struct {
        WPARAM wparam;
        bool kept;
    } cases[] = {{1500, true}, {91, true}, {999, true}, {1000, false}, {90, false}, {2000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wparam);
        configParser_SetConfigInt("AURIShowMsgBoxEnable", 1);
        configParser_SetConfigString("DisplayNameValue", "Reception");
        EXPECT_FALSE(process(kMakeCall, c.wparam, 0, std::string("100\0", 4)));
        configParser_SetConfigString("DisplayNameValue", "Later");
        answer(true);
        EXPECT_EQ(configParser_GetConfigString("DisplayNameValue"), c.kept ? "Reception" : "Later");
        // The refused call's session and its screen would drop the next request or skip the question.
        driver_->run([] { CSessionManager::GetInstance()->ExitAllSession(nullptr); });
        on_idle(true);
    }
}

}  // namespace
}  // namespace units_test
