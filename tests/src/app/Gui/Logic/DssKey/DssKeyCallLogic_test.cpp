// What the keys do through the real call logic (on the scripted driver with its virtual clock): a
// session-bound key's press through the sessions, and the long-press timer of a key module.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "DsskeyBindManager.h"
#include "DssKeyFixture.h"
#include "DssKeyModule.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "orvmsghandler.h"
#include "support/talk_driver.h"

namespace dsskey_test {
namespace {

using support::TestKeys;

class DssKeyCallLogicTest : public DssKeyTest {
protected:
    void SetUp() override {
        DssKeyTest::SetUp();
        driver_ = std::make_unique<support::TalkDriver>(root_);
        driver_->add_account(0);
    }
    void TearDown() override {
        keys_.reset();
        driver_.reset();
        DssKeyTest::TearDown();
    }

    support::TalkDriver& driver() { return *driver_; }
    static CSessionManager* sessions() { return CSessionManager::GetInstance(); }

    // The targets of the INVITE requests of account 0's worker.
    std::vector<std::string> Invites() {
        std::vector<std::string> targets;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient0"))
            if (msg.id == SIP_MSG_CALL_INVITE) targets.push_back(msg.extra.substr(0, msg.extra.find('\0')));
        return targets;
    }
    int Posted(MSGID id) {
        int count = 0;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient0")) count += msg.id == id ? 1 : 0;
        return count;
    }
    // The window manager's return to idle and the talk window's redraws, in order.
    static std::vector<std::string> Screens() {
        std::vector<std::string> calls;
        for (const stubjournal::Entry& e : stubjournal::entries("uistub"))
            if (e.call == "UIManager_ReturnToIdle" || e.call == "talkUI_UpdateWnd")
                calls.push_back(e.call == "UIManager_ReturnToIdle" ? "idle " + e.field("flag") : "redraw");
        return calls;
    }
    bool Press(CDssKeyBindSession* key) {
        driver().clear();
        return driver().run([&] { return key->CallOutByDsskey(); });
    }
    CSingleSession* Focus(CSingleSession* session) {
        driver().run([&] { sessions()->SetFocusSession(session); });
        return session;
    }
    void Bind(CBaseSession* session, CDssKeyBindSession* key) {
        driver().run([&] { CDsskeyBindManager::GetInstance()->AddBinder(session, key, false); });
    }

    std::unique_ptr<support::TalkDriver> driver_;
    std::unique_ptr<TestKeys> keys_;
};

TEST_F(DssKeyCallLogicTest, WithoutAFocusedSessionAKeyPlacesItsCall) {
    keys_ = std::make_unique<TestKeys>(root_, std::vector<support::KeyItem>{{13, DT_SPEEDDIAL, "400", "", 0}});
    CDssKeyBindSession* key = keys_->bound(13);
    EXPECT_TRUE(Press(key));
    EXPECT_EQ(Invites(), std::vector<std::string>{"sip:400@pbx0"});
    CBaseSession* placed = driver().run([] { return sessions()->GetFocusedSession(); });
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(key); }), placed);
    const std::vector<std::string> screens = Screens();
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(screens.end() - 2, screens.end()), (std::vector<std::string>{"idle 0", "redraw"}));
}

TEST_F(DssKeyCallLogicTest, AFocusedSessionGetsTheKeyAsItsBindingSays) {
    keys_ = std::make_unique<TestKeys>(
        root_, std::vector<support::KeyItem>{{13, DT_SPEEDDIAL, "400", "", 0}, {21, DT_BLA, "1", "", 0}});
    CDssKeyBindSession* speedDial = keys_->bound(13);
    CDssKeyBindSession* appearance = keys_->bound(21);

    // Not bound, and a call being placed allows no new one: refused, nothing redrawn.
    CSingleSession* placing = Focus(driver().start_session(ROUTINE_CONNECTING, 6, 0));
    EXPECT_FALSE(Press(speedDial));
    EXPECT_TRUE(Invites().empty());
    EXPECT_TRUE(Screens().empty());
    driver().run([&] { placing->ExitSession(false, true); });

    CSingleSession* call = Focus(driver().start_session(ROUTINE_TALKING, 7, 0));

    // Bound to the focused call: the call decides (a speed-dial key ends it; a shared-line key is refused).
    Bind(call, appearance);
    EXPECT_FALSE(Press(appearance));
    EXPECT_TRUE(Screens().empty());
    driver().run([&] { CDsskeyBindManager::GetInstance()->DeleteBindByDsskey(appearance); });
    Bind(call, speedDial);
    EXPECT_TRUE(Press(speedDial));
    EXPECT_EQ(Posted(SIP_MSG_CALL_HANGUP), 1);
    EXPECT_EQ(Screens().front(), "idle 0");

    // Bound to a call in the background: that call is brought forward.
    CSingleSession* bound = driver().start_session(ROUTINE_TALKING, 8, 0);
    Bind(bound, speedDial);
    Focus(driver().start_session(ROUTINE_TALKING, 9, 0));
    EXPECT_TRUE(Press(speedDial));
    EXPECT_EQ(driver().run([] { return sessions()->GetFocusedSession(); }), bound);
    EXPECT_EQ(Posted(SIP_MSG_CALL_HANGUP), 0);
    EXPECT_EQ(Screens().front(), "idle 0");

    // Not bound, with a dialling screen in front that allows a new call: the screen takes the key.
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    Focus(driver().start_session(ROUTINE_DIALING, -1, 0));
    EXPECT_TRUE(Press(keys_->bound(13)));
    EXPECT_EQ(Invites(), std::vector<std::string>{"sip:400@pbx0"});
}

// The long-press timer's expiries, offered to the module on the main thread.
std::atomic<CDssKeyModule*> g_module{nullptr};
std::atomic<int> g_expiries{0};

int OnModuleTimer(ORV_MsgQueueHelper::msgObject& msg) {
    CDssKeyModule* module = g_module.load();
    if (msg.message != TM_TIMER || module == nullptr || !module->OnTimer(static_cast<uintptr_t>(msg.wParam))) return 0;
    ++g_expiries;
    return 1;
}

TEST_F(DssKeyCallLogicTest, ALongPressOpensTheKeysConfigurationPageOnceAndOnlyWithoutACall) {
    TestKeys keys(root_, {{5, DT_BLF, "500"}}, DMT_EXP_PAVO, 1);
    CDssKeyModule& module = keys.module();
    const auto timer = reinterpret_cast<uintptr_t>(&module.m_LongPressKey);
    g_module = &module;
    g_expiries = 0;
    ASSERT_TRUE(driver().run([] { return OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, OnModuleTimer); }));
    for (bool inCall : {false, true}) {
        SCOPED_TRACE(inCall);
        if (inCall) driver().start_session(ROUTINE_TALKING, 7, 0);
        g_expiries = 0;
        driver().run([&] {
            module.m_LongPressKey = DSSKEYINFO(DMT_EXP_PAVO, 5, 1);
            module.SetEXPLPTimerStatus(true);
            timerSetThreadTimer(timer, 3000);
        });
        stubjournal::clear();
        driver().advance(2999);
        EXPECT_EQ(g_expiries.load(), 0);
        driver().advance(1);
        EXPECT_EQ(g_expiries.load(), 1);
        EXPECT_EQ(Panel(), inCall ? std::vector<std::string>{} : std::vector<std::string>{"config 38 5 1"});
        EXPECT_FALSE(driver().timer_running(timer));
        driver().advance(9000);
        EXPECT_EQ(g_expiries.load(), 1);  // never again
        EXPECT_FALSE(driver().run([&] { return module.GetEXPLPTimerStatus(); }));
        EXPECT_FALSE(driver().run([&] { return module.m_LongPressKey.valid(); }));
    }
    EXPECT_FALSE(driver().run([&] { return module.OnTimer(timer + 1); }));  // no key's timer
    driver().run([] { OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, OnModuleTimer); });
    g_module = nullptr;
}

}  // namespace
}  // namespace dsskey_test
