// The in-call control keys against the real call logic (on the scripted driver): hold and private
// hold, transfer, conference, prefix, record and URL record, redial, retrieve park and the N/A key,
// and their records with the default labels.
#include <string>
#include <vector>

#include "DssKeyCallFixture.h"
#include "DialRoutine.h"
#include "DssKeyRetrievePark.h"
#include "TalkData.h"

namespace dsskey_test {
namespace {

using DssKeyInCallTest = DssKeyCallTest;

TEST_F(DssKeyInCallTest, HoldKeysToggleTheFocusedCall) {
    driver().add_account(0);
    Keys({{1, DT_HOLD}, {2, DT_PRIVATEHOLD}});
    EXPECT_FALSE(Press(*keys_->key(1)));  // no call
    CSingleSession* call = driver().start_session(ROUTINE_TALKING, 7, 0);
    driver().run([&] { sessions()->SetFocusSession(call); });
    EXPECT_TRUE(Press(*keys_->key(1)));
    ASSERT_EQ(Posted(SIP_MSG_CALL_HOLD).size(), 1u);
    EXPECT_EQ(Posted(SIP_MSG_CALL_HOLD)[0].lparam, 1);
    EXPECT_EQ(Screens(), (std::vector<std::string>{"redraw", "idle 0"}));
    EXPECT_TRUE(Press(*keys_->key(1)));
    ASSERT_EQ(Posted(SIP_MSG_CALL_HOLD).size(), 1u);
    EXPECT_EQ(Posted(SIP_MSG_CALL_HOLD)[0].lparam, 0);

    EXPECT_TRUE(Press(*keys_->key(2)));  // private hold (action 32) toggles the hold too
    ASSERT_EQ(Posted(SIP_MSG_CALL_HOLD).size(), 1u);
    EXPECT_EQ(Posted(SIP_MSG_CALL_HOLD)[0].lparam, 1);
}

TEST_F(DssKeyInCallTest, TransferAndConferenceUseTheirValues) {
    driver().add_account(0);
    Keys({{1, DT_TRANSFER, "2001"}, {2, DT_TRANSFER}, {3, DT_CONFERENCE, "3001"}, {4, DT_CONFERENCE}});

    // No call: transfer refused; conference with a value calls it, without one does nothing.
    EXPECT_FALSE(Press(*keys_->key(1)));
    EXPECT_TRUE(Press(*keys_->key(4)));
    EXPECT_EQ(Focused(), nullptr);
    EXPECT_TRUE(Press(*keys_->key(3)));
    ASSERT_EQ(Posted(SIP_MSG_CALL_INVITE).size(), 1u);
    EXPECT_EQ(Posted(SIP_MSG_CALL_INVITE)[0].extra.substr(0, 13), "sip:3001@pbx0");
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    // During a call: the value is the transfer target; without one the ordinary transfer starts.
    CSingleSession* call = driver().start_session(ROUTINE_TALKING, 7, 0);
    driver().run([&] { sessions()->SetFocusSession(call); });
    // (by default a new call to the value, the call held for the transfer, no transfer screen)
    EXPECT_TRUE(Press(*keys_->key(1)));
    ASSERT_EQ(Posted(SIP_MSG_CALL_HOLD).size(), 1u);
    ASSERT_EQ(Posted(SIP_MSG_CALL_INVITE).size(), 1u);
    EXPECT_EQ(Posted(SIP_MSG_CALL_INVITE)[0].extra.substr(0, 13), "sip:2001@pbx0");
    EXPECT_NE(StateOf(Focused()), ROUTINE_PRETRAN);
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    call = driver().start_session(ROUTINE_TALKING, 8, 0);
    driver().run([&] { sessions()->SetFocusSession(call); });
    EXPECT_TRUE(Press(*keys_->key(2)));
    EXPECT_TRUE(Posted(SIP_MSG_REQUEST_TRANSFER).empty());
    EXPECT_EQ(StateOf(Focused()), ROUTINE_PRETRAN);
}

TEST_F(DssKeyInCallTest, PrefixRecordRedialRetrieveParkAndNA) {
    driver().add_account(0);
    Keys({{1, DT_PREFIX, "9"}, {2, DT_PREFIX}, {3, DT_URL_RECORD}, {4, DT_REDIAL}, {5, DT_NA}, {6, DT_RECORD}});

    EXPECT_FALSE(Press(*keys_->key(2)));  // no value
    EXPECT_TRUE(Press(*keys_->key(1)));
    EXPECT_EQ(StateOf(Focused()), ROUTINE_DIALING);
    const std::string typed = driver().run([] {
        auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        auto* dial = single != nullptr ? dynamic_cast<CDialRoutine*>(single->GetRoutine()) : nullptr;
        return dial != nullptr ? static_cast<DataDial*>(dial->GetDataToUI())->strNumber : std::string("(none)");
    });
    EXPECT_EQ(typed, "9");
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    EXPECT_TRUE(Press(*keys_->key(5)));  // N/A while idle
    EXPECT_FALSE(Press(*keys_->key(6)));  // record without a call
    EXPECT_TRUE(Press(*keys_->key(4)));
    bool injected = false;
    for (const stubjournal::Entry& e : stubjournal::entries("uistub"))
        injected |= e.call == "inputHook_SendKey" && e.field("code") == std::to_string(0x1000038) &&
                    e.field("pressed") == "1";
    EXPECT_TRUE(injected);

    CSingleSession* call = driver().start_session(ROUTINE_TALKING, 7, 0);
    driver().run([&] { sessions()->SetFocusSession(call); });
    EXPECT_FALSE(Press(*keys_->key(5)));  // N/A during a call
    EXPECT_FALSE(Press(*keys_->key(3)));  // URL record without a value
    EXPECT_TRUE(Press(*keys_->key(6)));  // SetRecord(6, 25): recording starts at the SIP program
    ASSERT_EQ(Posted(SIP_MSG_RECORD_START).size(), 1u);
    EXPECT_EQ(Posted(SIP_MSG_RECORD_START)[0].wparam, 7u);
    EXPECT_EQ(Posted(SIP_MSG_RECORD_START)[0].lparam, 1);
}

TEST_F(DssKeyInCallTest, RecordsCarryTheDefaultLabels) {
    Keys({{1, DT_HOLD}, {2, DT_PREFIX, "9"}, {3, DT_RETRIEVE_PARK}, {4, DT_TRANSFER, "2001", "Boss"},
          {5, DT_NA, "", "x"}});
    const auto label = [&](int index, bool defaults) {
        DssKeyLogicData record;
        driver().run([&] { keys_->key(index)->GetDataForUI(&record, defaults); });
        return record.strLabel;
    };
    EXPECT_EQ(label(1, true), "Hold");
    EXPECT_EQ(label(1, false), "");
    EXPECT_EQ(label(2, true), "Prefix:9");
    EXPECT_EQ(label(3, true), "RetrievePark");
    EXPECT_EQ(label(4, true), "Boss");
    EXPECT_EQ(label(5, true), "x");
    EXPECT_EQ(CDssKeyRetrievePark().GetLabel(), "Retrieve Park");
    driver().run([&] { keys_->as<CDssKeyRetrievePark>(3)->OnLangChange(); });
    EXPECT_EQ(label(3, true), "Retrieve Park");
    DssKeyLogicData record;
    driver().run([&] { keys_->key(2)->GetDataForUI(&record, true); });
    EXPECT_EQ(record.strValue, "9");
    EXPECT_EQ(record.eDKType, DT_PREFIX);
    EXPECT_EQ(record.iKeyIndex, 2);
}

}  // namespace
}  // namespace dsskey_test
