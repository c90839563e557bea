// The pre-dial routine on the scripted call-logic driver: its first key, the provisioning and
// factory-test codes, its timers and its keys.
#include <gtest/gtest.h>

#include "CommonUnitsInterface.h"
#include "DialFixture.h"
#include "PredialRoutine.h"
#include "benchcheck.h"
#include "support/logic_stub_recorder.h"
#include "uistub_state.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

class PredialTest : public DialTest {
protected:
    void TearDown() override {
        benchcheckx_reset();
        DialTest::TearDown();
    }
    // On the main thread: a new focused session entering the pre-dial state with the key on the
    // account (none for -1).
    CSingleSession* Predial(int key, int account = 0) {
        return driver().run([&]() -> CSingleSession* {
            auto* session = new CSingleSession;
            if (!sessions()->AddSession(session, nullptr)) return nullptr;
            auto* callInfo = new CCallInfo;
            callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(account);
            int code = key;
            session->EnterRoutine(ROUTINE_PREDIAL, callInfo, &code, false);
            sessions()->SetFocusSession(session);
            return session;
        });
    }
    DataDial PredialScreen(CSingleSession* session) {
        return driver().run([&] { return *static_cast<DataDial*>(session->GetRoutine()->GetDataToUI()); });
    }
    ROUTINE_STATE StateOf(CSingleSession* session) {
        return driver().run([&] { return session->GetRoutine()->GetRoutineState(); });
    }
    bool Press(CSingleSession* session, int key) {
        return driver().run([&] { return dynamic_cast<CDialRoutine*>(session->GetRoutine())->OnKeyPress(key); });
    }
};

TEST_F(PredialTest, TheOpeningKeyIsTheEntryAndItsToneFollowsAtOnce) {
    CSingleSession* call = Predial('5');
    DataDial screen = PredialScreen(call);
    EXPECT_EQ(screen.eDialType, 1u);
    EXPECT_EQ(screen.strNumber, "5");
    EXPECT_EQ(screen.iPredialKey, '5');
    EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), SESSION_PREDIAL);
    driver().run([] { uistub::mutable_state().top_window = uistub::kTalkWindow; });  // the screen is up
    driver().clear();
    driver().advance(1);
    EXPECT_EQ(PredialScreen(call).iPredialKey, 255);
    // The opening key's tone, as the key-tone rule lets it sound on the dialling screen.
    EXPECT_EQ(Engine(VPM_MSG_LOCAL_DTMF), (EngineRequests{{VPM_MSG_LOCAL_DTMF, 0, CVPMMSGHandlerSIP::MapKeyTone('5')}}));

    // "PredialAutodial" 0: nothing is dialled and the screen closes 15 s after it opened.
    driver().advance(14998);
    EXPECT_TRUE(IsListed(call));
    driver().advance(1);
    EXPECT_FALSE(IsListed(call));
    EXPECT_TRUE(Targets().empty());

    // The manager opens it the same way.
    EXPECT_TRUE(driver().run([] { return manager()->EnterPredialUI('7', 0); }));
    EXPECT_EQ(driver().run([] { return sessions()->GetFocusedSession()->GetSessionState(); }), SESSION_PREDIAL);
    EXPECT_EQ(FocusedEntry(), "7");
}

TEST_F(PredialTest, TheFactoryTestPrefixIsTheBeginningOfItsCode) {
    const struct {
        const char* text;
        bool prefix;
    } cases[] = {{"", false}, {"*", true}, {"*#", true}, {"*#4", true}, {"*#45", false}, {"#", false}, {"5", false}};
    for (const auto& c : cases) EXPECT_EQ(CPredialRoutine::IsTestModePrefix(c.text), c.prefix) << c.text;
}

TEST_F(PredialTest, AProvisioningCodeOrTheFactoryTestCodeClosesTheScreen) {
    // The built-in entry code: it counts with usable accounts too.
    CSingleSession* call = Predial('*');
    EXPECT_FALSE(Type(call, "**31").result);
    EXPECT_TRUE(IsListed(call));
    driver().clear();
    EXPECT_TRUE(Type(call, "**318**").result);
    EXPECT_FALSE(IsListed(call));
    const auto notes = driver().dispatched(TALK_PREDIAL_TEXT_CHANGED);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wparam, 0u);
    EXPECT_EQ(notes[0].lparam, 0);
    EXPECT_TRUE(Targets().empty());

    call = Predial('*');
    EXPECT_FALSE(Type(call, "*#").result);
    EXPECT_FALSE(TestMode_IsTestRunning());
    driver().clear();
    EXPECT_TRUE(Type(call, "*#4").result);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(driver().sleeps(), (std::vector<int>{100}));
    EXPECT_TRUE(logged("[CPredialRoutine::OnTextChanged] Enter TestMode!!\n"));
    EXPECT_TRUE(TestMode_IsTestRunning());
    EXPECT_EQ(LogicStubRecorder::count("TestMode_TestBegin"), 1);
}

TEST_F(PredialTest, AnAccountThatMayNotCallGivesTheFinishedScreen) {
    CSingleSession* call = Predial('*', -1);  // the factory-test prefix skips the account checks
    EXPECT_EQ(StateOf(call), ROUTINE_PREDIAL);
    EXPECT_FALSE(Type(call, "*#").result);  // still the test code's beginning
    EXPECT_EQ(StateOf(call), ROUTINE_PREDIAL);
    EXPECT_TRUE(Type(call, "*1").result);
    EXPECT_EQ(StateOf(call), ROUTINE_FINISHED);
    EXPECT_TRUE(logged("[CPredialRoutine::OnTextChanged] m_strDialedNumber=*1\n"));
    Leave(call);
}

TEST_F(PredialTest, DialNowAndAutoDialTimers) {
    LoadRules(DIAL_RULE_DIALNOW, "/config/data/DialNow.xml", R"(<dialnow><Data DialNowRule="100"/></dialnow>)");
    set("DialNowDelay", 1);
    set("InterDigitTime", 3);
    // A dial-now rule is checked at once: no half-second check first.
    CSingleSession* call = Predial('1');
    Type(call, "100");
    driver().advance(500);
    EXPECT_TRUE(Targets().empty());
    driver().advance(1);
    EXPECT_EQ(Targets(), Called({"100"}));
    Leave(call);

    for (int autodial : {1, 0}) {
        SCOPED_TRACE(autodial);
        set("PredialAutodial", autodial);
        driver().clear();
        call = Predial('1');
        Box("123");
        Type(call, "123");
        driver().advance(3000);
        EXPECT_TRUE(Targets().empty());
        driver().advance(1);
        EXPECT_EQ(Targets(), autodial != 0 ? Called({"123"}) : std::vector<std::string>{});
        if (autodial == 0) {
            driver().advance(15000 - 3002);
            EXPECT_TRUE(IsListed(call));
            driver().advance(1);
            EXPECT_FALSE(IsListed(call));
        }
        Leave(call);
    }
}

TEST_F(PredialTest, ThePoundKeyIsInputWhileItContinuesACodeAndHandsFreeDials) {
    set("KeyAsSendSwitch", 1);
    // A configured code holding the pound key; such codes count while no account is usable.
    root_.write("/config/system/autop_code.cfg", "[autoprovision1]\ncode=*9#1\n");
    driver().run([] { GetParserInstance()->Init(); });
    driver().add_account(0, LS_REGISTER_FAIL);
    driver().add_account(1, LS_REGISTER_FAIL);
    CSingleSession* call = Predial('*');
    Box("*9");
    EXPECT_FALSE(Press(call, '#'));
    EXPECT_TRUE(Targets().empty());
    Leave(call);
    driver().add_account(0);
    driver().add_account(1);
    call = Predial('*');
    Box("");
    EXPECT_FALSE(Press(call, '#'));  // nothing typed
    Box("123");
    EXPECT_TRUE(Press(call, '#'));
    EXPECT_EQ(Targets(), Called({"123"}));
    Leave(call);

    driver().clear();
    call = Predial('4');
    Box("456");
    EXPECT_TRUE(driver().run([&] {
        bool refresh = false;
        return call->GetRoutine()->ProcessChannelKey(PHONE_KEY_HANDFREE, refresh);
    }));
    EXPECT_EQ(Targets(), Called({"456"}));
    Leave(call);
}

}  // namespace
}  // namespace talk_test
