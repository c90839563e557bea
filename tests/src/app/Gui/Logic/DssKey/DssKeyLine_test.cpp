// Line and shared-line keys against the real accounts library and the real call logic (on the
// scripted driver): labels and display statuses, lights, the call-park notice, presses on real
// sessions, the shared call appearance and the key of one appearance.
#include <string>
#include <vector>

#include "DssKeyCallFixture.h"

namespace dsskey_test {
namespace {

using support::KeyLight;
using support::LogicStubRecorder;

using DssKeyLineTest = DssKeyCallTest;

// ---- Labels and statuses ----

TEST_F(DssKeyLineTest, TheLabelAndStatusComeFromTheAccount) {
    Keys({{1, DT_LINE, "0", "stored", -1}});
    EXPECT_TRUE(logged("no found account\n"));
    EXPECT_EQ(Line(1).GetLabel(), "");  // the stored label is never the file's
    DssKeyLogicData record = Record(Line(1));
    EXPECT_EQ(record.strLabel, "Line 1");
    EXPECT_EQ(record.iStatus, -1);
    EXPECT_EQ(record.iLineID, -1);

    driver().add_account(0, LS_REGISTERED, "Label=Desk");
    driver().add_account(2, LS_DISABLE);
    Keys({{1, DT_LINE, "2", "", -1}, {2, DT_LINE, "0", "", 2}, {3, DT_LINE, "0", "", 5}});
    EXPECT_EQ(Line(1).GetRealBindAccount(), 0);  // the first usable account
    EXPECT_EQ(Line(1).GetLockType(), 2);
    record = Record(Line(1));
    EXPECT_EQ(record.strLabel, "Desk");
    EXPECT_EQ(record.iStatus, 2);
    EXPECT_EQ(record.iLineID, -1);  // the key's own field
    EXPECT_EQ(record.iLineKeyKind, 2);
    record = Record(Line(2));
    EXPECT_EQ(record.strLabel, "Line 3");
    EXPECT_EQ(record.iStatus, 4);
    EXPECT_EQ(Line(3).GetLabel(), "");
    EXPECT_EQ(Record(Line(3)).iStatus, -1);
}

TEST_F(DssKeyLineTest, LineStatesMapToDisplayStatuses) {
    driver().add_account(0);
    Keys({{1, DT_LINE, "0", "", 0}});
    const std::vector<std::pair<int, int>> cases = {
        {LS_UNKNOW, -1},          {LS_DISABLE, 4},     {LS_REGISTERING, 1},   {LS_REGISTERED, 2},
        {LS_REGISTER_FAIL, 0},    {LS_BE_UNREGISTERED, 0}, {LS_SYSTEM_DEFAULT_ACCOUNT, 2}, {LS_INEXISTENCE, -1},
        {LS_UNREGISTERING, 0},    {LS_EXIT, 1},        {LS_REGISTERED_ON_BOOT, 0}, {10, 3},
        {42, 0},
    };
    for (const auto& [state, status] : cases) {
        SCOPED_TRACE(state);
        stubjournal::clear();
        driver().run([&] { Line(1).UpdateLineStatus(static_cast<LINE_STATE>(state)); });
        EXPECT_EQ(Shown(), std::vector<int>{status});
    }
}

TEST_F(DssKeyLineTest, PerAccountForwardingWinsOverDoNotDisturb) {
    driver().add_account(0);
    Keys({{1, DT_LINE, "0", "", 0}});
    struct Case {
        bool forwardPerAccount, forwardOn, dndPerAccount, dndOn;
        int status;
    };
    const std::vector<Case> cases = {
        {true, true, true, true, 5}, {false, true, false, false, 2}, {false, false, true, true, 6},
        {true, false, true, false, 2}, {false, true, true, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LogicStubRecorder::ForwardState forward;
        forward.active = c.forwardOn;
        forward.always_on = c.forwardOn;
        forward.custom_mode = c.forwardPerAccount;
        LogicStubRecorder::set_forward(forward);
        LogicStubRecorder::DndState dnd;
        dnd.on = c.dndOn;
        dnd.custom_mode = c.dndPerAccount;
        LogicStubRecorder::set_dnd(dnd);
        stubjournal::clear();
        driver().run([&] { Line(1).UpdateLineDsskeyStatus(); });
        EXPECT_EQ(Shown(), std::vector<int>{c.status});
    }
}

// ---- Lights ----

TEST_F(DssKeyLineTest, ABoundSessionOwnsTheLightAndAFreeKeyGoesDark) {
    driver().add_account(0);
    Keys({{1, DT_LINE, "0", "", 0}});
    CSingleSession* call = driver().start_session(ROUTINE_TALKING, 7, 0);
    Bind(call, Line(1));
    for (int state : {static_cast<int>(LS_REGISTERED), static_cast<int>(LS_REGISTER_FAIL), 10}) {
        stubjournal::clear();
        driver().run([&] { Line(1).UpdateLineStatus(static_cast<LINE_STATE>(state)); });
        EXPECT_EQ(Shown(), std::vector<int>{3});
        EXPECT_TRUE(Lamps().empty());
    }
    EXPECT_EQ(Record(Line(1)).iStatus, 3);

    // An expansion key without a session: its page stops flashing, light and page button go off.
    Keys({{25, DT_LINE, "0", "", 0}}, DMT_EXP_PAVO, 1);
    stubjournal::clear();
    driver().run([&] { Line(25).UpdateLineStatus(LS_REGISTERED); });
    EXPECT_EQ(Lamps(), (std::vector<std::string>{"stop flash 1 1", "off 25 1", "page off"}));
}

TEST_F(DssKeyLineTest, TheCallParkNoticeKeepsTheLightThroughRefreshes) {
    driver().add_account(0);
    Keys({{1, DT_LINE, "0", "", 0}});
    CDssKeyLine& line = Line(1);
    driver().run([&] {
        line.SetLightStatus(CN_BLF_STATUS_PARKED, 1);
        line.ProcessSCALight();
    });
    EXPECT_EQ(support::key_lights().back(), (KeyLight{1, 7}));
    stubjournal::clear();
    driver().run([&] { line.UpdateLineDsskeyStatus(); });
    EXPECT_EQ(support::key_lights(), (std::vector<KeyLight>{{1, 7}}));  // relit, not turned off after
    stubjournal::clear();
    Record(line);
    EXPECT_EQ(support::key_lights(), (std::vector<KeyLight>{{1, 7}}));

    driver().run([&] { line.SetLightStatus(CN_BLF_STATUS_PARKED, 0); });
    stubjournal::clear();
    driver().run([&] { line.UpdateLineDsskeyStatus(); });
    EXPECT_EQ(support::key_lights().back(), (KeyLight{1, 0}));
    EXPECT_TRUE(logged("CDssKeyLine::SetLightStatus eStatus:[21] bOn:[0]\n"));

    // Another status leaves the light to the shared-line library.
    driver().run([&] { line.SetLightStatus(CN_BLA_STATUS_ACTIVE, 1); });
    stubjournal::clear();
    Record(line);
    EXPECT_TRUE(support::key_lights().empty());
}

// ---- Presses ----

TEST_F(DssKeyLineTest, APressActsOnTheCallOfItsLine) {
    driver().add_account(0);
    Keys({{1, DT_LINE, "0", "", 0}, {2, DT_LINE, "0", "", 0}});

    // No call: the dial screen opens on the key's line, then back to idle and a redraw.
    EXPECT_TRUE(Press(Line(1)));
    CBaseSession* dialing = Focused();
    ASSERT_NE(dialing, nullptr);
    EXPECT_EQ(StateOf(dialing), ROUTINE_DIALING);
    const std::vector<std::string> screens = Screens();
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(screens.end() - 2, screens.end()),
              (std::vector<std::string>{"idle 0", "redraw"}));
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    // The key's own ringing call is answered.
    CSingleSession* ringing = driver().start_session(ROUTINE_RINGING, 7, 0);
    driver().run([&] { sessions()->SetFocusSession(ringing); });
    Bind(ringing, Line(1));
    EXPECT_TRUE(Press(Line(1)));
    EXPECT_EQ(Posted(SIP_MSG_ANSWER_CALL).size(), 1u);

    // The key's own talking, focused call: hold toggles.
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    CSingleSession* talking = driver().start_session(ROUTINE_TALKING, 8, 0);
    driver().run([&] { sessions()->SetFocusSession(talking); });
    Bind(talking, Line(1));
    EXPECT_TRUE(Press(Line(1)));
    ASSERT_EQ(Posted(SIP_MSG_CALL_HOLD).size(), 1u);
    EXPECT_EQ(Posted(SIP_MSG_CALL_HOLD)[0].lparam, 1);

    // The key's own call in the background: focused, then resumed.
    CSingleSession* other = driver().start_session(ROUTINE_TALKING, 9, 0);
    driver().run([&] { sessions()->SetFocusSession(other); });
    EXPECT_TRUE(Press(Line(1)));
    EXPECT_EQ(Focused(), talking);
    ASSERT_FALSE(Posted(SIP_MSG_CALL_HOLD).empty());
    EXPECT_EQ(Posted(SIP_MSG_CALL_HOLD).back().wparam, 8u);
    EXPECT_EQ(Posted(SIP_MSG_CALL_HOLD).back().lparam, 0);

    // Another call focused, none on the key: the focused talking call takes the key and opens the
    // dial screen on the key's line.
    EXPECT_TRUE(Press(Line(2)));
    EXPECT_EQ(StateOf(Focused()), ROUTINE_DIALING);
    EXPECT_EQ(Screens().front(), "idle 0");
}

TEST_F(DssKeyLineTest, SharedLinesSeizeOrBridgeAndBridgedLinesIgnoreThePress) {
    driver().add_account(0, LS_REGISTERED, "ShareLine=2\nBLANumber=4100");
    driver().add_account(1, LS_REGISTERED, "ShareLine=1");
    Keys({{1, DT_LINE, "0", "", 0}, {2, DT_LINE, "0", "", 1}, {3, DT_LINE, "0", "", 4}});
    EXPECT_TRUE(Press(Line(1)));  // bridged line: handled, nothing done
    EXPECT_EQ(Focused(), nullptr);
    EXPECT_TRUE(Screens().empty());
    EXPECT_EQ(Line(1).GetCallOutNumber(), "4100");
    EXPECT_EQ(Line(2).GetCallOutNumber(), "");

    // Shared call appearance, held: a bridge onto the first held appearance.
    LogicStubRecorder::set_sca_index_by_status(CN_BLA_STATUS_HELD, 1, 2);
    driver().run([&] { Line(2).SetLightStatus(CN_BLA_STATUS_HELD, 1); });
    EXPECT_TRUE(Press(Line(2)));
    EXPECT_TRUE(logged("m_eSCAStatus (9)\n"));
    // Seized: nothing.
    driver().run([&] { Line(2).SetLightStatus(CN_BLA_STATUS_SEIZED, 1); });
    EXPECT_EQ(driver().run([&] { return Line(2).ProcessBSBlaKeyPress(); }), 0);
    // Idle: the dial screen while a new call is allowed.
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    driver().run([&] { Line(2).SetLightStatus(CN_BLA_STATUS_IDLE, 1); });
    EXPECT_EQ(driver().run([&] { return Line(2).ProcessBSBlaKeyPress(); }), 1);
    EXPECT_EQ(StateOf(Focused()), ROUTINE_DIALING);
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    driver().start_session(ROUTINE_CONNECTING, 6, 1);
    EXPECT_EQ(driver().run([&] { return Line(2).ProcessBSBlaKeyPress(); }), 0);

    // No such account.
    clear_log();
    EXPECT_EQ(driver().run([&] { return Line(3).ProcessBSBlaKeyPress(); }), 0);
    EXPECT_TRUE(logged("OnBLADssKeyPress:Not SCA Account. TYPE[-1] ---\n"));
}

TEST_F(DssKeyLineTest, UnbindingResetsTheSharedLineStatusAndRelightsOnlyAfterSomeStatuses) {
    driver().add_account(1, LS_REGISTERED, "ShareLine=1");
    Keys({{2, DT_LINE, "0", "", 1}});
    struct Case {
        BLF_STATUS_CODE before;
        bool relit;
    };
    for (const Case& c : {Case{CN_BLA_STATUS_ALERTING, true}, Case{CN_BLA_STATUS_IDLE, true},
                          Case{CN_BLF_STATUS_PARKED, true}, Case{CN_BLA_STATUS_ACTIVE, false},
                          Case{CN_BLA_STATUS_UNKOWN, false}}) {
        SCOPED_TRACE(c.before);
        driver().run([&] { Line(2).SetLightStatus(c.before, 1); });
        LogicStubRecorder::clear();
        stubjournal::clear();
        driver().run([&] { Line(2).ProcessUnbindDsskey(); });
        EXPECT_EQ(Shown(), std::vector<int>{2});
        EXPECT_EQ(LogicStubRecorder::count("bsSCA_UpdateLightInfo"), c.relit ? 1 : 0);
        EXPECT_TRUE(logged("CDssKeyLine::SetLightStatus eStatus:[13] bOn:[0]\n"));
    }
}

// ---- The key of one appearance ----

TEST_F(DssKeyLineTest, AnAppearanceKeyShowsItsStatus) {
    driver().add_account(1, LS_REGISTERED, "ShareLine=1");
    Keys({{4, DT_BLA, "1", "", 1}});
    CDssKey& key = *keys_->key(4);
    struct Case {
        int status;
        int shown;
        std::vector<std::string> lamps;
    };
    const std::vector<Case> cases = {
        {CN_BLA_STATUS_SEIZED, 5, {"on 4 0 0 1 -1"}},
        {CN_BLA_STATUS_ALERTING, 7, {"on 4 1 3 1 -1", "page on 1 3 1"}},
        {CN_BLA_STATUS_HELD, 9, {"on 4 0 0 3 -1", "page off"}},
        {CN_BLA_STATUS_BRIDGE_HELD, 12, {"on 4 2 2 1 -1", "page off"}},
        {CN_BLA_STATUS_IDLE, 4, {"off 4 -1", "page off"}},
        {2, 13, {"off 4 -1", "page off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        stubjournal::clear();
        driver().run([&] { key.UpdateRemoteStatus(static_cast<char>(c.status)); });
        EXPECT_EQ(Shown(), std::vector<int>{c.shown});
        EXPECT_EQ(Lamps(), c.lamps);
        stubjournal::clear();
        driver().run([&] { key.UpdateRemoteStatus(static_cast<char>(c.status)); });  // unchanged
        EXPECT_TRUE(stubjournal::entries("uistub").empty());
    }
    EXPECT_TRUE(logged("[DSSKEY]CDssKeyBLA: Key[4] RemoteStatus: default=2\n"));
    EXPECT_TRUE(logged("[DSSKEY]CDssKeyBLA: Key[4] RemoteStatus: CN_BLA_STATUS_ALERTING\n"));

    // On an expansion module the idle key's own light goes off.
    Keys({{4, DT_BLA, "1", "", 1}}, DMT_EXP_PAVO, 2);
    stubjournal::clear();
    driver().run([&] { keys_->key(4)->UpdateRemoteStatus(CN_BLA_STATUS_IDLE); });
    EXPECT_EQ(Lamps(), (std::vector<std::string>{"off 4 2", "page off"}));
}

TEST_F(DssKeyLineTest, AnAppearanceKeyPressFollowsTheAppearance) {
    driver().add_account(0);
    driver().add_account(1, LS_REGISTERED, "ShareLine=1");
    Keys({{4, DT_BLA, "1", "", 1}, {5, DT_BLA, "", "", 1}, {6, DT_BLA, "1", "", 0}});
    CDssKey& key = *keys_->key(4);
    EXPECT_FALSE(Press(*keys_->key(5)));  // no value
    EXPECT_FALSE(Press(*keys_->key(6)));  // not a shared call appearance
    EXPECT_TRUE(logged("GetBLAType = 0\n"));

    // Idle: no dial screen while a call is connecting; else one on the key.
    driver().run([&] { key.UpdateRemoteStatus(CN_BLA_STATUS_IDLE); });
    driver().start_session(ROUTINE_CONNECTING, 6, 0);
    EXPECT_FALSE(Press(key));
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    EXPECT_TRUE(Press(key));
    EXPECT_EQ(StateOf(Focused()), ROUTINE_DIALING);
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    // Bound in the background: the bound session decides (the call logic's ringing and talking
    // routines take only line keys from the background), whatever the appearance shows.
    CSingleSession* bound = driver().start_session(ROUTINE_RINGING, 7, 1);
    CSingleSession* focused = driver().start_session(ROUTINE_TALKING, 8, 0);
    driver().run([&] { sessions()->SetFocusSession(focused); });
    Bind(bound, *keys_->bound(4));
    driver().run([&] { key.UpdateRemoteStatus(CN_BLA_STATUS_IDLE); });
    EXPECT_FALSE(Press(key));
    EXPECT_EQ(Focused(), focused);
    EXPECT_TRUE(Screens().empty());
    EXPECT_TRUE(Posted(SIP_MSG_ANSWER_CALL).empty());

    // Seized, with the focused call bound: that call ends.
    driver().run([&] { CDsskeyBindManager::GetInstance()->DeleteBindByDsskey(keys_->bound(4)); });
    Bind(focused, *keys_->bound(4));
    driver().run([&] { key.UpdateRemoteStatus(CN_BLA_STATUS_SEIZED); });
    EXPECT_TRUE(Press(key));
    EXPECT_EQ(Posted(SIP_MSG_CALL_HANGUP).size(), 1u);
    EXPECT_EQ(Screens(), (std::vector<std::string>{"idle 0", "redraw"}));
}

}  // namespace
}  // namespace dsskey_test
