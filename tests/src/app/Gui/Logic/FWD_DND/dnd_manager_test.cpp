// The do-not-disturb manager: forbidding, the mode, the server's reports, the key, the account
// changes and the handlers' answers, over the real accounts and common units.
#include <gtest/gtest.h>

#include "AccountInterface.h"
#include "dnd_fixture.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"
#include "support/test_keys.h"

namespace dnd_test {
namespace {

using support::LogicStubRecorder;

constexpr WPARAM kCallWaiting = 11;
constexpr WPARAM kSipAdvanced = 28;
constexpr WPARAM kDnd = 30;

// The phone-wide codes are set and accounts 0 and 1 subscribed before a test calls init(). The
// tests therefore expect a "sync" entry from these two, while account 2 needs its own subscribe().
class DndManagerTest : public DndTest {
protected:
    void SetUp() override {
        DndTest::SetUp();
        configParser_SetConfigString("DndOnCode", "*78");
        configParser_SetConfigString("DndOffCode", "*79");
        subscribe(0);
        subscribe(1);
    }
    // Calls the handler directly to get at its return value, which config_change() does not hand
    // back.
    int handle(int (*handler)(ORV_MsgQueueHelper::msgObject&), MSGID id, WPARAM wparam, LPARAM lparam) {
        return on_main([=] {
            ORV_MsgQueueHelper::msgObject msg(id, wparam, lparam, nullptr, 0, nullptr);
            return handler(msg);
        });
    }
};

// The setting stays 1 throughout while the state in memory goes off and on again. That stored
// value is what the second change restores, so forbidding must not write to it.
TEST_F(DndManagerTest, ForbiddingTurnsTheStateOffInMemoryAndAllowingBringsTheStoredStateBack) {
    configParser_SetConfigInt("DndStatus", 1);
    init();
    ASSERT_TRUE(status_shown());
    clear_all();

    configParser_SetConfigInt("DndForbidden", 1);
    config_change(kSipAdvanced);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDOn(0); }), 0);
    EXPECT_GE(logged("DND: forbidden !"), 1);
    EXPECT_FALSE(status_shown());
    EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 1) << "not saved";
    // The order counts: feature synchronisation, then the code, then the action URL.
    EXPECT_EQ(sent(0), (Sent{"sync", "code sip:*79@sip0.example.com", "url 19"}));
    EXPECT_EQ(sent(1), (Sent{"sync", "url 19"})) << "one phone-wide code, sent once";
    EXPECT_EQ(LogicStubRecorder::sent_action_urls().size(), 6u);

    clear_all();
    configParser_SetConfigInt("DndForbidden", 0);
    config_change(kSipAdvanced);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDOn(0); }), 1);
    EXPECT_TRUE(status_shown());
    EXPECT_EQ(sent(0), (Sent{"sync", "code sip:*78@sip0.example.com", "url 18"}));
}

TEST_F(DndManagerTest, WhileForbiddenEveryQuestionAnswersOffAndEveryRequestIsRefused) {
    configParser_SetConfigInt("DndStatus", 1);
    configParser_SetConfigInt("DndForbidden", 1);
    // Account 2 registered before the handlers exist, leaving its first crossing to the test of
    // the crossings.
    report(2, LS_REGISTERED);
    subscribe(2);
    init();
    clear_all();
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDActive(); }), 0);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDOn(0); }), 0);
    // The two questions above leave one line between them, not one each.
    EXPECT_EQ(logged("DND: forbidden !"), 1);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->ProcessDNDKeyPress(0, 0); }), 0);
    EXPECT_EQ(logged("DND: DND is disabled !"), 1);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->On(0); }), 0);
    // 0 means the area is the manager's own but changed nothing; an area it does not know gives
    // -1, as the test of the crossings shows.
    EXPECT_EQ(handle(CDNDMng::OnConfigChange, 0x10007, kDnd, 0), 0) << "handled without effect";

    // The server says on for account 2: it is told the phone's own state instead.
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->SyncDNDData(2, 1); }), 0);
    EXPECT_EQ(logged("DND: Sync DND Data [On=1] when disabled !"), 1);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDSync(2); }), 0) << "nothing taken";
    EXPECT_EQ(sent(2), (Sent{"sync"}));
    EXPECT_EQ(posted(2, 0x4001C).at(0).extra.find("<doNotDisturbOn>false</doNotDisturbOn>") != std::string::npos,
              true);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->SyncDNDData(2, 0); }), 0);
    // Nothing was cleared since the last look, so the same single entry means that the off report
    // added none.
    EXPECT_EQ(sent(2), (Sent{"sync"})) << "an off report needs no answer";
    EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 1);
}

TEST_F(DndManagerTest, DisablingAndEnablingActAsForbidding) {
    configParser_SetConfigInt("DndStatus", 1);
    init();
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->DisabledDND(); }), 1);
    EXPECT_FALSE(status_shown());
    EXPECT_NE(with_mng([](CDNDMng* m) { return m->DisabledDND(); }), 0) << "already disabled";
    // Disabling leaves the stored setting alone, and EnabledDND below brings the state back on.
    EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 1);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->EnabledDND(); }), 1);
    EXPECT_TRUE(status_shown());
    EXPECT_NE(with_mng([](CDNDMng* m) { return m->EnabledDND(); }), 0) << "already enabled";
}

TEST_F(DndManagerTest, SwitchingToPerAccountModeLoadsTheAccountsAndForcesEverySync) {
    configParser_SetConfigInt("DndStatus", 1);
    init();
    // Written after init(), so the manager meets these sections only through the change below.
    // Only account 2 is on, with an on code of its own.
    write_dnd_sections({"", "", "DND=1\nDND_On_Code=*80\n"});
    clear_all();

    configParser_SetConfigInt("DndMode", 1);
    config_change(kDnd);
    for (int id = 0; id < 6; ++id) EXPECT_EQ(with_mng([id](CDNDMng* m) { return m->IsDNDOn(id); }), id == 2) << id;
    EXPECT_FALSE(status_shown()) << "the default account 1 is off";
    EXPECT_EQ(logged("DND: OnDNDDataChanged bStatusChanged[1], bModeChanged[1], iSyncTypes[255], iLineId[4369]"), 1);
    // Every kind forced for every account (account 2 has no subscription and is not registered;
    // accounts 0 and 1 have no off code).
    EXPECT_EQ(sent(0), (Sent{"sync", "url 19"}));
    EXPECT_EQ(sent(1), (Sent{"sync", "url 19"}));
    std::vector<int> events;
    for (const auto& url : LogicStubRecorder::sent_action_urls()) events.push_back(url.event);
    // One URL for each account in order, 18 for on and 19 for off: the third entry is account 2.
    EXPECT_EQ(events, (std::vector<int>{19, 19, 18, 19, 19, 19}));
    EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 1) << "the phone-wide state is left as it was";

    // The call-waiting area reloads the same way.
    write_dnd_sections({"", "", "DND=1\nDND_On_Code=*80\n", "DND=1\n"});
    config_change(kCallWaiting);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDOn(3); }), 1);

    // The key opens the per-account page; nothing is sent.
    clear_all();
    // The key answers 2 when it opens the page, 1 when it toggles the state and 0 when it is
    // refused.
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->ProcessDNDKeyPress(0, 0); }), 2);
    EXPECT_EQ(LogicStubRecorder::count("CMenuController::EnterPageByType"), 1);
    EXPECT_EQ(sent(0), Sent{});
    EXPECT_EQ(sent(1), Sent{});
}

TEST_F(DndManagerTest, TheKeyTogglesThePhoneWideStateAndSendsEverything) {
    init();
    clear_all();
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->ProcessDNDKeyPress(0, 0); }), 1);
    EXPECT_TRUE(status_shown());
    EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 1);
    EXPECT_EQ(sent(0), (Sent{"sync", "code sip:*78@sip0.example.com", "url 18"}));
    EXPECT_EQ(LogicStubRecorder::sent_action_urls().size(), 6u);

    // Already on through the key press, so the request changes nothing, returns 0 and logs the
    // failure.
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->On(1); }), 0);
    EXPECT_EQ(logged("DND: Fail to turn on DND !"), 1);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->OffAll(1); }), 1);
    EXPECT_FALSE(status_shown());
    EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 0);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->Off(0, 1); }), 0) << "already off";
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->OnAll(); }), 1);
}

// A change relights the DND keys of the real key manager, which read the state through the flat
// query (still a placeholder, answered here by the recorder).
TEST_F(DndManagerTest, AChangeRelightsTheDndKeys) {
    init();
    support::KeyFile keys(root_, *host_, {{2, DT_DND}});
    // The list is read to its end, so the last light wins. The -1 for a key that was never lit
    // matches neither check.
    const auto lit = [] {  // the key's last light
        int code = -1;
        for (const support::KeyLight& light : support::key_lights())
            if (light.key == 2) code = light.code;
        return code;
    };
    // The keys ask the placeholder and not the manager, so its answer must be set by hand before
    // each change to agree with the state to come.
    LogicStubRecorder::set_dnd({true, true, false, false});
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->On(0); }), 1);
    EXPECT_EQ(lit(), 1);
    LogicStubRecorder::set_dnd({true, false, false, false});
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->Off(0, 1); }), 1);
    EXPECT_EQ(lit(), 0);
}

TEST_F(DndManagerTest, AServerReportIsSavedAndAnsweredOnlyByTheActionUrl) {
    init();
    clear_all();
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->SyncDNDData(0, 1); }), 1);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDSync(0); }), 1);
    EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 1);
    EXPECT_TRUE(status_shown());
    // Neither a synchronisation nor a code goes back for a state that the server itself reported.
    EXPECT_EQ(sent(0), (Sent{"url 18"}));
    EXPECT_EQ(sent(1), Sent{});
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->SyncDNDData(0, 1); }), 0) << "nothing new";
    // Valid ids run from 0 to 5. Both 7 and ALL_LINES_ID are turned down with 0 and a log line
    // each, checked below.
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->IsDNDSync(7); }), 0);
    EXPECT_EQ(with_mng([](CDNDMng* m) { return m->SetSyncStatus(ALL_LINES_ID, 1); }), 0);
    EXPECT_EQ(logged("Invalid LineId [7], NUM[6]! File:[DNDMng.cpp]"), 1);
    EXPECT_EQ(logged("Invalid LineId [4369], NUM[6]! File:[DNDMng.cpp]"), 1);
}

TEST_F(DndManagerTest, RegistrationCrossingsResendTheCodeAfterTheFirst) {
    // Account 2's code waits: the account could not place it while unregistered.
    configParser_SetConfigInt("DndMode", 1);
    write_dnd_sections({"", "", "DND=1\nDND_On_Code=*80\n"});
    init();
    clear_all();
    // The first crossing after init() only logs the skip, although account 2 is on and has a code.
    report(2, LS_REGISTERED);
    EXPECT_EQ(logged("Skip DND code sending on init. LineId[2]"), 1);
    EXPECT_EQ(sent(2), Sent{});
    report(2, LS_REGISTER_FAIL);
    // Two crossings, out of registration and back in, each give one forced send of the code kind,
    // hence the two lines counted below. Only the second ends in a call.
    report(2, LS_REGISTERED);
    EXPECT_EQ(logged("DND: SendSyncStatus# iSendTypes[2], "), 2);
    EXPECT_EQ(logged("iLineId[2], bForce[1]"), 2);
    // Lost, the account cannot place the code; back, it does.
    EXPECT_EQ(sent(2), (Sent{"code sip:*80@sip2.example.com"}));
    EXPECT_EQ(logged("Skip DND code sending"), 1);

    // Registered and the default account's mark count alike; other states alike too.
    clear_all();
    // These states are no crossing: accounts 0 and 2 already count as registered, so the handler
    // answers 1 and sends nothing.
    EXPECT_EQ(handle(CDNDMng::OnAccountChange, 0x849, 0, LS_SYSTEM_DEFAULT_ACCOUNT), 1);
    EXPECT_EQ(handle(CDNDMng::OnAccountChange, 0x849, 2, LS_REGISTERED), 1);
    EXPECT_EQ(logged("SendSyncStatus"), 0);
    // Account 16 is out of range and gives 0, while a message id or a configuration area that the
    // handlers don't serve gives -1.
    EXPECT_EQ(handle(CDNDMng::OnAccountChange, 0x849, 16, LS_REGISTER_FAIL), 0);
    EXPECT_EQ(handle(CDNDMng::OnAccountChange, 0x84A, 0, 0), -1);
    EXPECT_EQ(handle(CDNDMng::OnConfigChange, 0x10007, 3, 0), -1);
}

TEST_F(DndManagerTest, TheStatusEntryFollowsTheDefaultAccount) {
    configParser_SetConfigInt("DndMode", 1);
    write_dnd_sections({"DND=1\n"});
    init();
    EXPECT_FALSE(status_shown()) << "account 1 is the default";
    clear_all();
    // Account 0 was on all along and only the default moves from 1 to 0. The entry appears, but no
    // state has changed, so no synchronisation, code or URL may follow.
    on_main([] { CAccountManager::GetInstance()->SaveDefaultAccount(0); });
    flush();
    EXPECT_EQ(logged("DND: change current account: -> 0"), 1);
    EXPECT_TRUE(status_shown());
    EXPECT_EQ(sent(0), Sent{});
    EXPECT_EQ(LogicStubRecorder::sent_action_urls().size(), 0u);
}

}  // namespace
}  // namespace dnd_test
