// Do-not-disturb state and its two holders: what changes, what is pending, what is stored where,
// and what goes out to the server and the action URLs in which order.
#include <gtest/gtest.h>

#include "DND.h"
#include "dnd_fixture.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"

namespace dnd_test {
namespace {

using support::LogicStubRecorder;

// The rows run in order on one object, so each starts from the on flag and codes that the row
// before it left behind.
TEST(DndDataTest, ChangesOfStateAndCodesLeaveTheirKindsPending) {
    const struct {
        const char* what;
        int on;
        const char* on_code;
        const char* off_code;
        int changed;
        // The whole mask of 255 when the on flag changes, and the feature code kind alone when
        // just a code changes.
        int pending;
        const char* on_code_after;
        const char* off_code_after;
    } cases[] = {
        {"switched on", 1, nullptr, nullptr, 1, 255, "", ""},
        {"the on code alone", 1, "*78", nullptr, 1, SYNC_TYPE_FEATURE_CODE, "*78", ""},
        {"the same codes again", 1, "*78", "", 0, 0, "*78", ""},
        {"the off code alone, null on code kept", 1, nullptr, "*79", 1, SYNC_TYPE_FEATURE_CODE, "*78", "*79"},
        {"switched off, codes kept", 0, nullptr, nullptr, 1, 255, "*78", "*79"},
        {"nothing new", 0, "*78", "*79", 0, 0, "*78", "*79"},
    };
    CDNDData data;
    for (const auto& c : cases) {
        // Empties the mask first, so that the value read below comes from this step and not from
        // an earlier row.
        data.RemoveSyncSendTypes(SYNC_TYPE_ALL);
        // A null code keeps the stored one. An empty string is compared like other text: "" equals
        // the off code still empty in the third row, so that call reports no change.
        EXPECT_EQ(data.SetDNDData(c.on, c.on_code, c.off_code), c.changed) << c.what;
        EXPECT_EQ(data.GetSyncSendTypes(), c.pending) << c.what;
        EXPECT_EQ(data.IsOn(), c.on) << c.what;
        EXPECT_STREQ(data.GetCodes().GetOnCode(), c.on_code_after) << c.what;
        EXPECT_STREQ(data.GetCodes().GetOffCode(), c.off_code_after) << c.what;
    }
}

using DndStateTest = DndTest;

TEST_F(DndStateTest, ThePhoneWideStateIsKeptInTheConfigurationStore) {
    on_main([this] {
        CGlobalDND holder;
        // The result tells whether the stored settings differ from what the holder has, not
        // whether the loading worked.
        EXPECT_EQ(holder.ReloadConfig(), 0) << "off, no codes: nothing new";
        EXPECT_EQ(holder.Switch(0, 0, 1), 0);
        EXPECT_EQ(user_ini("Features", "DndStatus"), "") << "nothing saved";
        // The key inverts the present state and saves it: the first press stores 1, the second
        // stores 0.
        EXPECT_EQ(holder.ProcessDNDKeyPress(), 1);
        EXPECT_EQ(holder.IsDNDOn(1), 1);
        EXPECT_EQ(holder.IsDNDOn(ALL_LINES_ID), 1) << "one state for every line id";
        EXPECT_EQ(user_ini("Features", "DndStatus"), "1");
        EXPECT_EQ(holder.ProcessDNDKeyPress(), 1);
        EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 0);

        // Changes the store behind the holder's back. The holder takes over the new state and code
        // at the reload, which returns 1 because they differ.
        configParser_SetConfigInt("DndStatus", 1);
        configParser_SetConfigString("DndOnCode", "*78");
        EXPECT_EQ(holder.ReloadConfig(), 1);
        EXPECT_EQ(holder.IsDNDOn(0), 1);
        EXPECT_STREQ(holder.GetDNDData(3)->GetCodes().GetOnCode(), "*78");
    });
}

TEST_F(DndStateTest, PerAccountStatesAreKeptInTheirOwnSections) {
    // A seventh section that no account owns stays untouched.
    root_.write("/config/user/user.ini", root_.read("/config/user/user.ini") + "[DNDAccount6]\nDND=1\n");
    on_main([this] {
        CAccountDND holder;
        // Here the result is 1 although the load turns no other account on, whereas the phone-wide
        // holder answers 0 to a reload that brings nothing new.
        EXPECT_EQ(holder.ReloadConfig(), 1);
        EXPECT_EQ(holder.Switch(3, 1, 1), 1);
        for (int id = 0; id < 6; ++id) {
            EXPECT_EQ(holder.IsDNDOn(id), id == 3 ? 1 : 0) << id;
            // Saving writes the section of the switched account alone; the other sections still
            // have no DND key, which reads as an empty string.
            EXPECT_EQ(user_ini("DNDAccount" + std::to_string(id), "DND"), id == 3 ? "1" : "") << id;
        }
        // One changed account, number 3, is enough for the result 1, yet "0" is written for all
        // six, even for those that were off before.
        EXPECT_EQ(holder.Switch(ALL_LINES_ID, 0, 1), 1);
        for (int id = 0; id < 6; ++id) EXPECT_EQ(user_ini("DNDAccount" + std::to_string(id), "DND"), "0") << id;
        EXPECT_EQ(user_ini("DNDAccount6", "DND"), "1");
        EXPECT_EQ(holder.Switch(ALL_LINES_ID, 0, 1), 0) << "already off";
    });
}

TEST_F(DndStateTest, InvalidLineIdsAreRefusedAndLogged) {
    on_main([] {
        CAccountDND holder;
        EXPECT_EQ(holder.GetDNDData(6), nullptr);
        EXPECT_EQ(holder.GetDNDData(ALL_LINES_ID), nullptr) << "one account only";
        EXPECT_EQ(holder.GetDNDData(-1), nullptr);
        EXPECT_EQ(holder.IsDNDOn(6), 0);
        EXPECT_EQ(holder.Switch(7, 1, 1), 0);
        EXPECT_EQ(holder.SaveDNDData(-2), 0);
        EXPECT_EQ(holder.SendSyncStatus(SYNC_TYPE_ALL, 6, 1), 0);
        EXPECT_EQ(holder.SyncDNDData(6, 1), 0);
    });
    // The four are GetDNDData, IsDNDOn, SendSyncStatus and SyncDNDData, each called once with 6,
    // the first id past the valid range 0 to 5.
    EXPECT_EQ(logged("Invalid LineId [6], NUM[6]! File:[DND.cpp] Line:["), 4);
    // 4369 is the value of ALL_LINES_ID. Switch accepts it as a wildcard, but GetDNDData has to
    // return a single record and treats it as out of range.
    EXPECT_EQ(logged("Invalid LineId [4369], NUM[6]! File:[DND.cpp] Line:["), 1);
    EXPECT_EQ(logged("Invalid LineId [7], NUM[6]!"), 1);
    EXPECT_EQ(logged("Unexpected NULL pointer ! File:[DND.cpp] Line:["), 1);
    // Both counts agree only if no message about id 6 lacks the number of accounts.
    EXPECT_EQ(logged("Invalid LineId [6], NUM[6]!"), logged("Invalid LineId [6]"));
}

TEST_F(DndStateTest, AMissingSectionIsSkippedAndTheOtherAccountsAreServed) {
    // The last argument names the section left out, so the DND=1 given for account 2 never reaches
    // the file and that account loads as off.
    write_dnd_sections({"DND=1\n", "DND=1\nDND_On_Code=*78\n", "DND=1\n", "DND=1\n", "DND=1\n", "DND=1\n"}, 2);
    on_main([this] {
        CAccountDND holder;
        holder.ReloadConfig();
        for (int id = 0; id < 6; ++id) EXPECT_EQ(holder.IsDNDOn(id), id == 2 ? 0 : 1) << id;
        EXPECT_STREQ(holder.GetDNDData(1)->GetCodes().GetOnCode(), "*78");
        // The result is 1 because account 2 goes from off to on; the other five were loaded as on.
        // With no section to write to, the new state lives in the record alone.
        EXPECT_EQ(holder.Switch(ALL_LINES_ID, 1, 1), 1) << "account 2 turned on in memory";
        EXPECT_EQ(holder.IsDNDOn(2), 1);
    });
    EXPECT_EQ(root_.read("/config/user/user.ini").find("[DNDAccount2]"), std::string::npos) << "not created";
}

TEST_F(DndStateTest, ThePerAccountKeyOpensTheAccountsPageAndChangesNothing) {
    on_main([] {
        CAccountDND holder;
        // 2 stands for the page being opened; the phone-wide holder returns 1 after toggling.
        EXPECT_EQ(holder.ProcessDNDKeyPress(), 2);
        for (int id = 0; id < 6; ++id) EXPECT_EQ(holder.IsDNDOn(id), 0);
    });
    const auto pages = LogicStubRecorder::calls("CMenuController::EnterPageByType");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].first, 110);
    EXPECT_EQ(pages[0].second, 0);
    EXPECT_EQ(pages[0].text, "true");
    EXPECT_EQ(root_.read("/config/user/user.ini").find("DND="), std::string::npos);
}

// The kinds are bits: action URL 1, feature code 2, feature sync 4. The masks in the log lines
// below follow from that, for example 3 for code and URL together.
TEST_F(DndStateTest, TheKindsGoOutAsFeatureSyncThenCodeThenActionUrl) {
    subscribe(0);
    configParser_SetConfigInt("DndStatus", 1);
    configParser_SetConfigString("DndOnCode", "*78");
    configParser_SetConfigString("DndOffCode", "*79");
    clear_all();
    on_main([] {
        CGlobalDND holder;
        holder.ReloadConfig();
        EXPECT_EQ(holder.SendSyncStatus(SYNC_TYPE_ALL, 0, 0), 1);
        EXPECT_EQ(holder.GetDNDData(0)->GetSyncSendTypes(), 0);
        // Success does not mean that something went out: with an empty pending mask the call still
        // returns 1 and adds nothing to the sent list.
        EXPECT_EQ(holder.SendSyncStatus(SYNC_TYPE_ALL, 0, 0), 1) << "nothing pending";
        // An empty request gives 0 even with the force flag set, though the call is still logged.
        EXPECT_EQ(holder.SendSyncStatus(0, 0, 1), 0);
        holder.Switch(0, 0, 0);
        // Switching off made every kind pending again. Code and URL go out and are cleared, so of
        // the low bits 7 minus 3 leaves 4, the feature sync, for the last call.
        EXPECT_EQ(holder.SendSyncStatus(SYNC_TYPE_FEATURE_CODE | SYNC_TYPE_ACTION_URL, 0, 0), 1);
        EXPECT_EQ(holder.GetDNDData(0)->GetSyncSendTypes() & 7, SYNC_TYPE_FEATURE_SYNC) << "not requested";
        EXPECT_EQ(holder.SendSyncStatus(SYNC_TYPE_FEATURE_SYNC, 0, 1), 1);
    });
    // The first three entries come from one call with every kind requested. The final "sync"
    // stands after the off code and its URL only because it was requested separately.
    EXPECT_EQ(sent(0), (Sent{"sync", "code sip:*78@sip0.example.com", "url 18", "code sip:*79@sip0.example.com",
                             "url 19", "sync"}));
    EXPECT_EQ(logged("DND: SendSyncStatus# iSendTypes[255], iNeedSyncTypes[255], iLineId[0], bForce[0]"), 1);
    EXPECT_EQ(logged("DND: SendSyncStatus# iSendTypes[255], iNeedSyncTypes[0], iLineId[0], bForce[0]"), 1);
    EXPECT_EQ(logged("DND: SendSyncStatus# iSendTypes[0], iNeedSyncTypes[0], iLineId[0], bForce[1]"), 1);
    EXPECT_EQ(logged("DND: SendSyncStatus# iSendTypes[3], iNeedSyncTypes[255], iLineId[0], bForce[0]"), 1);
    const auto urls = LogicStubRecorder::sent_action_urls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].data.strActiveUrl, "sip:user0@sip0.example.com");
    EXPECT_EQ(urls[0].data.strActiveUser, "user0");
    EXPECT_EQ(urls[0].data.strActiveHost, "sip0.example.com");
    EXPECT_EQ(urls[0].data.strExtra1, "0");
}

TEST_F(DndStateTest, AllLinesServeEveryAccountBeforeThePhoneWideStateForgetsWhatWasPending) {
    on_main([] {
        CGlobalDND global;
        global.Switch(ALL_LINES_ID, 1, 0);
        // Leaves the action URL as the one pending kind, so the checks below need to count nothing
        // else.
        global.GetDNDData(0)->RemoveSyncSendTypes(SYNC_TYPE_FEATURE_SYNC | SYNC_TYPE_FEATURE_CODE);
        // All six accounts share this one mask. It may be cleared only after the last of them is
        // served; clearing it after account 0 would leave accounts 1 to 5 with nothing pending.
        EXPECT_EQ(global.SendSyncStatus(SYNC_TYPE_ALL, ALL_LINES_ID, 0), 1);
        EXPECT_EQ(global.GetDNDData(0)->GetSyncSendTypes(), 0);

        CAccountDND accounts;
        accounts.Switch(ALL_LINES_ID, 1, 0);
        accounts.RemoveSyncStatus(SYNC_TYPE_FEATURE_SYNC | SYNC_TYPE_FEATURE_CODE, ALL_LINES_ID);
        EXPECT_EQ(accounts.SendSyncStatus(SYNC_TYPE_ALL, ALL_LINES_ID, 0), 1);
        // Each kind sent is cleared; the mask's bits that name no kind stay.
        for (int id = 0; id < 6; ++id) EXPECT_EQ(accounts.GetDNDData(id)->GetSyncSendTypes() & 7, 0) << id;
    });
    const auto urls = LogicStubRecorder::sent_action_urls();
    // Six from the phone-wide holder, then six from the per-account one, each in account order, so
    // entry 7 belongs to account 1 of the second round.
    ASSERT_EQ(urls.size(), 12u);
    for (size_t i = 0; i < urls.size(); ++i) {
        const ActionUrlData& data = urls[i].data;
        EXPECT_EQ(urls[i].event, 18);
        EXPECT_EQ(data.strExtra1, std::to_string(i % 6));
        // Accounts 0 to 2 are registered in the fixture and fill the address fields. Accounts 3
        // and 4 still get their URL, with an empty address; for account 5 only the event and the
        // id are checked.
        if (i % 6 <= 2) {
            const std::string id = std::to_string(i % 6);
            EXPECT_EQ(data.strActiveUrl, "sip:user" + id + "@sip" + id + ".example.com");
            EXPECT_EQ(data.strActiveUser, "user" + id);
            EXPECT_EQ(data.strActiveHost, "sip" + id + ".example.com");
        } else if (i % 6 < 5) {
            EXPECT_EQ(data.strActiveUrl, "") << "no account " << i % 6;
        }
    }
    // Nothing but the action URLs was pending.
    EXPECT_EQ(sent(0), (Sent{"url 18", "url 18"}));
}

}  // namespace
}  // namespace dnd_test
