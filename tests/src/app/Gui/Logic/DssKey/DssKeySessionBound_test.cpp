// Speed-dial, pickup, group-pickup, voice-mail and meet-me keys against the real accounts library
// and call logic (on the scripted driver): the numbers they call, when a press calls at all, and
// their records.
#include <string>
#include <vector>

#include "DssKeyCallFixture.h"
#include "DssKeyMeetMeConference.h"
#include "knobstore.h"

namespace dsskey_test {
namespace {

using DssKeySessionBoundTest = DssKeyCallTest;

// The user parts of the INVITE requests of account 0's worker.
std::vector<std::string> Targets(const std::vector<support::QueueMessage>& invites) {
    std::vector<std::string> found;
    for (const support::QueueMessage& msg : invites) found.push_back(msg.extra.substr(0, msg.extra.find('@')));
    return found;
}

TEST_F(DssKeySessionBoundTest, PressesCallTheirNumbersOrAreIgnored) {
    driver().add_account(0);
    root_.write("/config/user/user.ini", "[Message]\nVoiceNumber0=5000\n");
    configParser_SetConfigString("DPickupCode", "*97");
    Keys({{1, DT_PICKUP, "123", "", 0},
          {2, DT_PICKUP, "", "", 0},
          {3, DT_GROUP_PICKUP, "", "", 0},
          {4, DT_VOICEMAIL, "", "", 0},
          {5, DT_MEET_ME_CONFERENCE, "800", "", 0, "1234#"},
          {6, DT_SPEEDDIAL, "", "", 0}});
    struct Case {
        int key;
        bool handled;
        std::vector<std::string> called;
    };
    configParser_SetConfigInt("BSFTActive", 0);
    for (const Case& c : {Case{1, true, {"sip:*97123"}}, Case{3, false, {}}, Case{4, false, {}}, Case{5, false, {}},
                          Case{6, false, {}}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Press(*keys_->key(c.key)), c.handled);
        EXPECT_EQ(Targets(Posted(SIP_MSG_CALL_INVITE)), c.called);
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    EXPECT_EQ(keys_->bound(4)->GetCallOutNumber(), "5000");  // configured, but a press needs a value

    // Pickup without a value and a call: the dial screen for the extension.
    EXPECT_TRUE(Press(*keys_->key(2)));
    EXPECT_EQ(StateOf(Focused()), ROUTINE_DIALING);
    EXPECT_TRUE(Posted(SIP_MSG_CALL_INVITE).empty());
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    // The group-pickup code stands in for a missing value; the meet-me key calls once enabled.
    configParser_SetConfigString("GPickupCode", "*98");
    EXPECT_TRUE(Press(*keys_->key(3)));
    EXPECT_EQ(Targets(Posted(SIP_MSG_CALL_INVITE)), std::vector<std::string>{"sip:*98"});
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    configParser_SetConfigInt("BSFTActive", 1);
    EXPECT_TRUE(Press(*keys_->key(5)));
    EXPECT_EQ(Targets(Posted(SIP_MSG_CALL_INVITE)), std::vector<std::string>{"sip:800"});
    EXPECT_EQ(keys_->as<CDssKeyMeetMeConference>(5)->GetAutoDTMF(), "1234#");
}

TEST_F(DssKeySessionBoundTest, RecordsCarryTheDefaultLabelsAndTheMeetMeDigits) {
    Keys({{1, DT_PICKUP, "123", "", 2},
          {2, DT_GROUP_PICKUP},
          {3, DT_VOICEMAIL},
          {4, DT_MEET_ME_CONFERENCE, "800", "", 1, "1234#"},
          {5, DT_SPEEDDIAL, "300"},
          {6, DT_SPEEDDIAL, "300", "Boss"}});
    const auto record = [&](int index, bool defaults) {
        DssKeyLogicData data;
        driver().run([&] { keys_->key(index)->GetDataForUI(&data, defaults); });
        return data;
    };
    EXPECT_EQ(record(1, true).strLabel, "Pick Up");
    EXPECT_EQ(record(1, false).strLabel, "");
    EXPECT_EQ(record(1, true).iLineID, 2);
    EXPECT_EQ(record(1, true).strValue, "123");
    EXPECT_EQ(record(2, true).strLabel, "Group Pick Up");
    EXPECT_EQ(record(3, true).strLabel, "Voice Mail");
    EXPECT_EQ(record(4, true).strLabel, "Meet-me");
    EXPECT_EQ(record(4, true).strExtension, "1234#");
    EXPECT_EQ(record(4, true).iLineID, 1);
    EXPECT_EQ(record(5, true).strLabel, "300");
    EXPECT_EQ(record(6, true).strLabel, "Boss");
    EXPECT_EQ(record(6, true).eDKType, DT_SPEEDDIAL);
}

}  // namespace
}  // namespace dsskey_test
