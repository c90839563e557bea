// Forward records and holders: what a change of one kind does, the synchronisation for one
// account, the phone-wide restore by the forward key, the per-account sections and the forward of
// a programmable key.
#include <gtest/gtest.h>

#include "FWD.h"
#include "dnd_fixture.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"

namespace dnd_test {
namespace {

using support::LogicStubRecorder;
using FwdTest = DndTest;

// Kinds are bits: always 1, busy 2, no answer 4. The forward type is their sum, so always and busy
// together give 3.
TEST_F(FwdTest, SetForwardElemChangesOneKindAndLeavesEverySyncPending) {
    // Ring counts are passed by pointer, where null means no new value, so the numbers need
    // variables whose address can be taken.
    const int three = 3, four = 4;
    const struct {
        const char* what;
        int kind;
        int on;
        const char* target;
        const int* ring_count;
        int changed;
        int changed_types;  // since the snapshot before the step
        int forward_type;   // after the step
        const char* busy_target;
    } steps[] = {
        {"busy on without any target", FWD_TYPE_BUSY, 1, "", nullptr, 0, 0, 0, ""},
        {"a busy target alone", FWD_TYPE_BUSY, 0, "200", nullptr, 1, FWD_TYPE_BUSY, 0, "200"},
        {"busy on with the stored target, an empty target clears it", FWD_TYPE_BUSY, 1, "", nullptr, 1, FWD_TYPE_BUSY,
         FWD_TYPE_BUSY, ""},
        {"always on", FWD_TYPE_ALWAYS, 1, "300", nullptr, 1, FWD_TYPE_ALWAYS, 3, ""},
        {"always off ignores a ring count", FWD_TYPE_ALWAYS, 0, nullptr, &three, 1, FWD_TYPE_ALWAYS, 2, ""},
        {"the no-answer ring count alone", FWD_TYPE_NO_ANSWER, 0, nullptr, &four, 1, FWD_TYPE_NO_ANSWER, 2, ""},
        {"the same ring count again", FWD_TYPE_NO_ANSWER, 0, nullptr, &four, 0, 0, 2, ""},
        {"kind 3", 3, 1, "1", nullptr, 0, 0, 2, ""},
    };
    // One record goes through all the steps. The third one can turn busy on only because the
    // second stored the target 200; the check passes on that value before the empty string
    // replaces it.
    CFWDData data;
    for (const auto& step : steps) {
        // Takes the snapshot that GetChangedType compares with. Without it, the busy change of the
        // second step would still be reported in later steps.
        data.RemainFwdType();
        data.RemoveSyncSendTypes(SYNC_TYPE_ALL);
        EXPECT_EQ(data.SetForwardElem(step.kind, step.on, step.target, nullptr, step.ring_count), step.changed)
            << step.what;
        EXPECT_EQ(data.GetChangedType(), step.changed_types) << step.what;
        // Unlike a do-not-disturb code, which marks its own kind, a changed target or ring count
        // here marks the whole mask of 255.
        EXPECT_EQ(data.GetSyncSendTypes(), step.changed != 0 ? 255 : 0) << step.what;
        EXPECT_EQ(data.GetForwardType(), step.forward_type) << step.what;
        EXPECT_EQ(data.GetForwardElem(FWD_TYPE_BUSY)->strTarget, step.busy_target) << step.what;
    }
    // The 3 passed along with always was dropped, as a ring count belongs to the no-answer kind;
    // -1 is what the record holds when none was set.
    EXPECT_EQ(data.GetForwardElem(FWD_TYPE_ALWAYS)->iRingCount, -1);
    EXPECT_EQ(data.GetForwardElem(FWD_TYPE_NO_ANSWER)->iRingCount, 4);
    // From the first step, which had neither a stored nor a given target and was refused.
    EXPECT_EQ(logged_at(LOGSINK_WARNING, "Warning! Try to enable no target forward !"), 1);
    EXPECT_EQ(data.GetForwardElem(0), nullptr);
    // 3 is a valid combination of always and busy but not a single kind, so no record belongs to
    // it.
    EXPECT_EQ(data.GetForwardElemW(3), nullptr);
    EXPECT_EQ(logged_at(LOGSINK_WARNING, "Error!! Invalid Forward Type [0] !"), 1);
    EXPECT_EQ(logged_at(LOGSINK_WARNING, "Error!! Invalid Forward Type [3] !"), 1);
}

TEST_F(FwdTest, ActionUrlsFireForTheKindsThatDifferFromTheSnapshot) {
    on_main([] {
        CFWDData data;
        const int rings = 3;
        data.SetForwardElem(FWD_TYPE_ALWAYS, 1, "300", nullptr, nullptr);
        data.SetForwardElem(FWD_TYPE_BUSY, 0, "200", nullptr, nullptr);
        data.SetForwardElem(FWD_TYPE_NO_ANSWER, 0, "400", nullptr, &rings);
        // Makes type 1, always alone, the starting point. The send below then reports the move
        // from 1 to 2 as always off and busy on.
        data.RemainFwdType();
        data.SetForwardElem(FWD_TYPE_ALWAYS, 0, nullptr, nullptr, nullptr);
        data.SetForwardElem(FWD_TYPE_BUSY, 1, nullptr, nullptr, nullptr);
        data.SendActionURL(1);
        // Moves the starting point to the state just announced, so that no answer is the only kind
        // that differs at the next send.
        data.RemainFwdType();
        data.SetForwardElem(FWD_TYPE_NO_ANSWER, 1, nullptr, nullptr, nullptr);
        data.SendActionURL(0);
    });
    const auto urls = LogicStubRecorder::sent_action_urls();
    // Two from the first send and one from the second. Setting the no-answer target before the
    // first snapshot triggers none, and busy, still on, is not announced twice.
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0].event, 21);
    EXPECT_EQ(urls[1].event, 22);
    EXPECT_EQ(urls[1].data.strExtra1, "1");
    EXPECT_EQ(urls[1].data.strExtra2, "200");
    EXPECT_EQ(urls[1].data.strActiveUrl, "sip:user1@sip1.example.com");
    EXPECT_EQ(urls[2].event, 24);
    EXPECT_EQ(urls[2].data.strExtra2, "400");
    // The ring count of 3 goes out as 18, not as the number held in the record.
    EXPECT_EQ(urls[2].data.strExtra3, "18");
    EXPECT_EQ(logged("FWD: Send ActionURL for Type [1] -> [2])"), 1);
}

TEST_F(FwdTest, FeatureSyncGoesForTheChangedKindsAndCodesOnlyWhenFlaggedAndSet) {
    subscribe(0);
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 1);
    clear_all();
    on_main([] {
        CFWDData data;
        const Code_Info_s always{"*72", "*73"};
        // Busy stays off in this test, so its off code is the one needed and the empty on code is
        // not used.
        const Code_Info_s busy{"", "*91"};
        data.SetForwardElem(FWD_TYPE_ALWAYS, 1, "300", &always, nullptr);
        data.SetForwardElem(FWD_TYPE_BUSY, 0, "200", &busy, nullptr);
        // Requests 4 for the sync plus 2 for the codes, the 6 seen in the log line. Both syncs
        // leave before the first code, not kind by kind.
        data.SendSyncStatus(SYNC_TYPE_FEATURE_SYNC | SYNC_TYPE_FEATURE_CODE, 0, 0, 1);
        // Nothing changed since the snapshot: no feature sync however pending.
        data.RemainFwdType();
        // Fills the pending mask again, yet neither call below sends anything: the sync also needs
        // a kind that differs from the snapshot, and the codes have flags of their own that this
        // mask does not set.
        data.AddSyncSendTypes(SYNC_TYPE_ALL);
        data.SendFeatureSync(0);
        // The flags were cleared by the sends: no code again.
        data.SendFeatureCode(0);
    });
    // An on code is dialled with the target appended, *72 and 300 giving *72300, while an off code
    // such as *91 goes alone.
    EXPECT_EQ(sent(0), (Sent{"sync", "sync", "code sip:*72300@sip0.example.com", "code sip:*91@sip0.example.com"}));
    EXPECT_EQ(logged("FWD: SendSyncStatus# iSendTypes[6], iNeedSyncTypes[255], iLineId[0], bForce[0] bRemoveTypes[1]"),
              1);
}

TEST_F(FwdTest, TheForwardKeyRestoresTheLastCombinationOrAsksForATarget) {
    const struct {
        const char* what;
        // The sum of the kinds to restore: 5 is always plus no answer, 6 is busy plus no answer. 0
        // names no kind, so the key falls back to always.
        int last_saved;
        const char* always;
        const char* busy;
        const char* no_answer;
        int forward_type;
        int page_entry;  // -1: no page
    } cases[] = {
        {"always and no answer", 5, "300", "", "400", 5, -1},
        {"an invalid combination restores always", 0, "300", "200", "400", 1, -1},
        {"busy, no answer without target", 6, "300", "200", "", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configParser_SetConfigString("AlwaysForwardTarget", c.always);
        configParser_SetConfigString("BusyForwardTarget", c.busy);
        configParser_SetConfigString("NoAnswerForwardTarget", c.no_answer);
        configParser_SetConfigInt("ForwardTypeLastSaved", c.last_saved);
        // The key restores only while every kind is off. A switch left on by the previous case
        // would make it turn forwarding off instead.
        for (const char* key : {"AlwaysForwardSwitch", "BusyForwardSwitch", "NoAnswerForwardSwitch"})
            configParser_SetConfigInt(key, 0);
        // Logs and opened pages are counted for each case, so those of the case before must be
        // gone.
        clear_all();
        on_main([&] {
            CGlobalFWD holder;
            holder.ReloadConfig();
            // The result is 1 in both outcomes, so it does not tell a full restore from one that
            // had to ask for a target.
            EXPECT_EQ(holder.ProcessFWDKeyPress(), 1);
            EXPECT_EQ(holder.GetForwardType(0), c.forward_type);
        });
        // The store must match the holder bit by bit. With a target missing in the last case, busy
        // is still switched on and saved while no answer stays off.
        EXPECT_EQ(configParser_GetConfigInt("AlwaysForwardSwitch"), (c.forward_type & 1) != 0 ? 1 : 0);
        EXPECT_EQ(configParser_GetConfigInt("BusyForwardSwitch"), (c.forward_type & 2) != 0 ? 1 : 0);
        EXPECT_EQ(configParser_GetConfigInt("NoAnswerForwardSwitch"), (c.forward_type & 4) != 0 ? 1 : 0);
        EXPECT_EQ(logged("FWD: Restore Success !"), c.page_entry < 0 ? 1 : 0);
        const auto pages = LogicStubRecorder::calls("CMenuController::EnterPageByType");
        ASSERT_EQ(pages.size(), c.page_entry < 0 ? 0u : 1u);
        if (c.page_entry >= 0) {
            EXPECT_EQ(pages[0].first, 108);
            // The page counts its entries differently from the kinds: the no-answer kind is 4 in
            // the log line but entry 2 here.
            EXPECT_EQ(pages[0].second, c.page_entry);
            EXPECT_EQ(logged("FWD: FWDType[4] Need Set Target !"), 1);
        }
    }

    // With a kind on the key turns everything off; the last combination is kept.
    on_main([] {
        // Continues from the last case, whose busy forward is on in the store and is loaded here.
        // On therefore has nothing to do and returns 0.
        CGlobalFWD holder;
        holder.ReloadConfig();
        EXPECT_EQ(holder.On(), 0);
        EXPECT_EQ(holder.ProcessFWDKeyPress(), 1);
        EXPECT_EQ(holder.GetForwardType(ALL_LINES_ID), 0);
    });
    EXPECT_EQ(logged("FWD: Global FWD has been ON !"), 1);
    EXPECT_EQ(configParser_GetConfigInt("BusyForwardSwitch"), 0);
    // 2 is the combination that was really on, not the 6 set up before the last case. Turning off
    // does not overwrite it with 0, so the next press can bring busy back.
    EXPECT_EQ(configParser_GetConfigInt("ForwardTypeLastSaved"), 2);
}

TEST_F(FwdTest, PerAccountSettingsComeFromTheirSections) {
    // The last argument leaves out the section of account 4. Account 3 has a section without
    // settings, which is why saving to it works further down.
    write_sections("Account", {"TF_Enable=1\nTF_Target=400\nTimeout=3\n", "TF_Enable=1\nTF_Target=401\n",
                               "AF_Enable=1\nAF_Target=300\nAF_On_Code=*72\n"},
                   4);
    on_main([this] {
        CAccountFWD holder;
        // Account 4 has no section: its record keeps what it held.
        holder.GetFwdData(4)->SetForwardElem(FWD_TYPE_BUSY, 1, "250", nullptr, nullptr);
        EXPECT_EQ(holder.ReloadConfig(), 1);
        EXPECT_EQ(holder.GetFWDELemData(0, FWD_TYPE_NO_ANSWER)->iRingCount, 3);
        EXPECT_STREQ(holder.GetForwardTarget(0, FWD_TYPE_NO_ANSWER), "400");
        // This section has no Timeout, so the ring count falls back to 5.
        EXPECT_EQ(holder.GetFWDELemData(1, FWD_TYPE_NO_ANSWER)->iRingCount, 5);
        EXPECT_EQ(holder.GetForwardType(2), FWD_TYPE_ALWAYS);
        EXPECT_STREQ(holder.GetFWDELemData(2, FWD_TYPE_ALWAYS)->codes.GetOnCode(), "*72");
        EXPECT_EQ(holder.GetForwardType(3), 0);
        EXPECT_EQ(holder.GetForwardType(4), FWD_TYPE_BUSY);
        EXPECT_EQ(holder.GetFwdData(ALL_LINES_ID), nullptr);
        // 2 means that the accounts page was opened; no account is changed by the key.
        EXPECT_EQ(holder.ProcessFWDKeyPress(), 2);
        // Saving writes the changed kinds of each section.
        holder.GetFwdData(3)->SetForwardElem(FWD_TYPE_BUSY, 1, "222", nullptr, nullptr);
        // Only busy differs from what was loaded, so the BF_ keys are written and AF_Enable stays
        // absent.
        EXPECT_EQ(holder.SaveForwardData(3), 1);
        EXPECT_EQ(user_ini("Account3", "BF_Enable"), "1");
        EXPECT_EQ(user_ini("Account3", "BF_Target"), "222");
        EXPECT_EQ(user_ini("Account3", "AF_Enable"), "");
        // The wildcard id is accepted here, unlike in GetFwdData, which is why the log below holds
        // a single message about 4369.
        EXPECT_EQ(holder.Off(ALL_LINES_ID, 1), 1);
        EXPECT_EQ(user_ini("Account0", "TF_Enable"), "0");
    });
    EXPECT_EQ(logged("Invalid LineId [4369], NUM[6]! File:[FWD.cpp]"), 1);
    const auto pages = LogicStubRecorder::calls("CMenuController::EnterPageByType");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].first, 109);
    // The timeout key has no TF_ prefix, since no other kind has one. An unknown kind gives the
    // bare name, and an unknown key gives an empty string.
    EXPECT_EQ(CAccountFWD::GetFWDKeyName(FWD_TYPE_NO_ANSWER, FWD_KEY_TIMEOUT), "Timeout");
    EXPECT_EQ(CAccountFWD::GetFWDKeyName(3, FWD_KEY_TARGET), "Target");
    EXPECT_EQ(CAccountFWD::GetFWDComKeyName(5), "");
}

TEST_F(FwdTest, TheKeysOwnForwardNeedsATargetAndTheSetting) {
    CMultiFWD multi;
    // The setting is checked before anything else matters: with it at 0 even a valid target gives
    // 0, while an empty target with the setting on gives 2.
    configParser_SetConfigInt("DssKeyFWDEnable", 0);
    EXPECT_EQ(multi.On(4, "200"), 0);
    configParser_SetConfigInt("DssKeyFWDEnable", 1);
    EXPECT_EQ(multi.On(4, ""), 2);
    EXPECT_EQ(multi.IsEnabled(), 0);
    EXPECT_EQ(multi.Update(4, "201"), 0) << "not on";
    EXPECT_EQ(multi.On(4, "200"), 1);
    EXPECT_EQ(multi.IsEnabled(), 1);
    // Neither the other key index nor the empty target stops an update once the forward is on.
    // Each logs a warning, the result is 1 and the stored target becomes empty.
    EXPECT_EQ(multi.Update(5, ""), 1);
    EXPECT_EQ(logged("MultiFWD: Warning! Update MultiFWD to empty target !"), 1);
    EXPECT_EQ(logged("MultiFWD: Warning! Unmatched key index !"), 1);
    EXPECT_STREQ(multi.GetForwardTarget(), "");
    // Null is refused with 0, in contrast to the empty string above.
    EXPECT_EQ(multi.Update(4, nullptr), 0);
    multi.Off();
    EXPECT_EQ(multi.IsEnabled(), 0);
}

}  // namespace
}  // namespace dnd_test
