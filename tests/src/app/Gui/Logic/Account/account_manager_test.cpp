// The account list: full load and reload, line-state reports and the default account, the
// network going away and coming back, voice-mail reports, state queries, the state dump and the
// automatic account name.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "BackLightManager.h"
#include "account_fixture.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"
#include "support/queue_stub.h"
#include "support/wait.h"

namespace account_test {
namespace {

using std::chrono::milliseconds;
using support::LogicStubRecorder;
using support::QueueStub;

constexpr milliseconds kWait(5000);
constexpr char kFailForbidden[] = "<info failid=\"403\" failreason=\"Forbidden\"/>";

// ---- Loading ----

TEST_F(AccountManagerTest, AFullLoadKeepsSevenAccountsBelowIdSevenAndAnnouncesEach) {
    for (int id = 0; id <= 7; ++id) {
        if (id == 2)
            root_.write("/config/user/voip/sipAccount2.cfg", "[account]\nenable=0\n");
        else
            write_account(id);
    }
    on_main([] { manager()->LoadAllLineAccount(); });
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(logged("[Account] Ignore the account. Id[7]"));
    std::vector<Notification> expected;
    // Elsewhere the value is the state an account has just left. Loading has no earlier state, so
    // here it is the loaded one: 4 for an enabled account, LS_DISABLE for account 2.
    for (int id = 0; id <= 6; ++id)
        expected.push_back({ACCOUNT_STATUS_CHANGED, id, id == 2 ? LS_DISABLE : LS_BE_UNREGISTERED});
    EXPECT_EQ(notifications(ACCOUNT_STATUS_CHANGED), expected);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(AccountManagerTest, AFullLoadSkipsRepeatedIdsAndDirectIPAccountsWhileDirectIPCallsAreOff) {
    write_account(1, "DisplayName=canonical\n");
    // Both sipAccount1.cfg and sipAccount01.cfg give id 1. The list holds an id once, so the
    // repeated one is logged and dropped.
    root_.write("/config/user/voip/sipAccount01.cfg", "[account]\nenable=1\n");
    write_account(3, "directip=1\n");
    write_account(4);
    on_main([] { manager()->LoadAllLineAccount(); });
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(logged("account 1 is loaded already"));
    EXPECT_EQ(status_changes_of(3), std::vector<int>{}) << "a direct-IP account is special";
    EXPECT_EQ(state(3), LS_REGISTERED);

    // With the switch at 0 the next full load loses account 3, although it was listed before: a
    // full load rebuilds the list and does not just add to it.
    configParser_SetConfigInt("EnableDirectIPCall", 0);
    on_main([] { manager()->LoadAllLineAccount(); });
    EXPECT_EQ(ids(), (std::vector<int>{1, 4}));
}

TEST_F(AccountManagerTest, WithoutAccountFilesTheListStaysEmptyAndTheCheckIsReported) {
    on_main([] { manager()->LoadAllLineAccount(); });
    // The expected report names the source line, 260, so moving that check within
    // AccountManager.cpp means changing this number too.
    EXPECT_EQ(reports_.count("AccountManager.cpp", 260, "Can't find any account file, please check it!"), 1);
    EXPECT_TRUE(ids().empty());
    // A report for an id that is not listed changes nothing; -1 is the answer for an unknown
    // account.
    report(0, LS_REGISTERED);
    EXPECT_EQ(state(0), -1);
    EXPECT_TRUE(notifications().empty());
}

TEST_F(AccountManagerTest, AnAccountAreaChangeReloadsThatAccountAndAsksForItsState) {
    write_account(0);
    initialize();
    write_account(8);  // above the full load's limit, but reloaded by id
    // The queue has to exist before the message is delivered, because an account whose worker
    // queue is missing sends no state query.
    QueueStub worker(root_, "app_sipClient8");
    clear_notifications();
    deliver(BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, 8);
    EXPECT_EQ(ids(), (std::vector<int>{0, 8}));
    EXPECT_EQ(notifications(ACCOUNT_STATUS_CHANGED), (std::vector<Notification>{{ACCOUNT_STATUS_CHANGED, 8, 4}}));
    EXPECT_TRUE(worker.wait_for(SIP_MSG_QUERY_LINE_STATE, support::with_params(8, 0), kWait));

    // Another area does nothing; an id without a file adds nothing; a removed file removes it.
    deliver(BROAD_MSG_CONFIG_CHANGE, 5, 0);
    deliver(BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, 42);
    EXPECT_EQ(ids(), (std::vector<int>{0, 8}));
    std::filesystem::remove(root_.path("/config/user/voip/sipAccount8.cfg"));
    deliver(BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, 8);
    EXPECT_EQ(ids(), (std::vector<int>{0}));
}

// ---- Line states and the default account ----

TEST_F(AccountManagerTest, TheConfiguredDefaultRegisteringSecondTakesOverTheDefault) {
    configure_default(1);
    write_account(0);
    write_account(1);
    initialize();
    // Before any registration there is no default account object, yet the id already answers with
    // the configured 1. Code that needs a usable account has to test the pointer, not the id.
    EXPECT_EQ(on_main([] { return manager()->GetDefaultAccount(); }), nullptr);
    EXPECT_EQ(on_main([] { return manager()->GetDefaultAccountID(); }), 1);

    // Account 0 is the one usable account at this point, so it gets the default although account 1
    // is configured, and its state ends at 5 instead of 2.
    report(0, LS_REGISTERED);
    EXPECT_EQ(state(0), LS_SYSTEM_DEFAULT_ACCOUNT);
    EXPECT_EQ(notifications(ACCOUNT_DEFAULT_CHANGED).size(), 1u);
    EXPECT_EQ(on_main([] { return acc_GetDefaultAccountID(); }), 0);
    clear_notifications();

    // The configured account becomes usable and wins. The default role is held in the state
    // itself, so account 0 goes back from 5 to 2 before account 1 rises to 5.
    report(1, LS_REGISTERED);
    EXPECT_EQ(state(1), LS_SYSTEM_DEFAULT_ACCOUNT);
    EXPECT_EQ(state(0), LS_REGISTERED);
    // Account 1's report (4 to 2), then the election: account 0 back to 2, account 1 to 5.
    EXPECT_EQ(notifications(ACCOUNT_STATUS_CHANGED),
              (std::vector<Notification>{{ACCOUNT_STATUS_CHANGED, 1, LS_BE_UNREGISTERED},
                                         {ACCOUNT_STATUS_CHANGED, 0, LS_SYSTEM_DEFAULT_ACCOUNT},
                                         {ACCOUNT_STATUS_CHANGED, 1, LS_REGISTERED}}));
    EXPECT_EQ(notifications(ACCOUNT_DEFAULT_CHANGED).size(), 1u);
    EXPECT_EQ(on_main([] { return acc_GetDefaultAccountID(); }), 1);
    EXPECT_TRUE(logged("Usable Account Number:(2)"));
}

TEST_F(AccountManagerTest, TheDefaultReportedRegisteredGoesToTwoAndBackWithoutUrlOrAnnouncement) {
    write_account(0);
    initialize();
    report(0, LS_REGISTERED);
    ASSERT_EQ(state(0), LS_SYSTEM_DEFAULT_ACCOUNT);
    clear_notifications();
    LogicStubRecorder::clear();

    // The repeated report first writes 2 over the default's 5, then the election puts 5 back. The
    // notifications carry the states left behind, hence 5 followed by 2.
    report(0, LS_REGISTERED);
    EXPECT_EQ(state(0), LS_SYSTEM_DEFAULT_ACCOUNT);
    EXPECT_EQ(status_changes_of(0), (std::vector<int>{LS_SYSTEM_DEFAULT_ACCOUNT, LS_REGISTERED}));
    EXPECT_EQ(LogicStubRecorder::count("ActionUR_SendUrlAndData"), 0);
    EXPECT_TRUE(notifications(ACCOUNT_DEFAULT_CHANGED).empty());
}

TEST_F(AccountManagerTest, TheLastUsableAccountFailingClearsTheDefault) {
    write_account(0);
    write_account(1);
    initialize();
    report(1, LS_REGISTERED);
    ASSERT_EQ(on_main([] { return manager()->GetDefaultAccountID(); }), 1);
    clear_notifications();
    LogicStubRecorder::clear();
    const auto accountLight = [this] {
        return on_main([] { return BackLightManager::GetInstance()->FindItemByType(BACK_LIGHT_ACCOUNT) != nullptr; });
    };
    EXPECT_FALSE(accountLight());

    report(1, LS_REGISTER_FAIL, kFailForbidden);
    EXPECT_EQ(state(1), LS_REGISTER_FAIL);
    EXPECT_EQ(on_main([] { return manager()->GetDefaultAccount(); }), nullptr);
    // Without a default account the id falls back to the configured value, 0 here, so a 0 does not
    // show that account 0 is usable.
    EXPECT_EQ(on_main([] { return manager()->GetDefaultAccountID(); }), 0);
    EXPECT_EQ(notifications(ACCOUNT_DEFAULT_CHANGED).size(), 1u);
    EXPECT_EQ(notifications(ACCOUNT_VOICEMAIL_CHANGED),
              (std::vector<Notification>{{ACCOUNT_VOICEMAIL_CHANGED, 0, 0}}));
    EXPECT_TRUE(accountLight());  // no usable account is left
    EXPECT_EQ(on_main([] { return manager()->GetAccountByAccountId(1)->GetRegisterFailId(); }), 403);
    EXPECT_TRUE(logged("OnLineStateChange(ServerId:1, State:3)"));
}

TEST_F(AccountManagerTest, SavingTheDefaultWritesItAndElectsOnlyADifferentOne) {
    configure_default(0);
    write_account(0);
    write_account(1);
    initialize();
    report(0, LS_REGISTERED);
    report(1, LS_REGISTERED);
    clear_notifications();

    on_main([] { manager()->SaveDefaultAccount(0); });
    flush();
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(state(0), LS_SYSTEM_DEFAULT_ACCOUNT);

    on_main([] { manager()->SaveDefaultAccount(1); });
    flush();
    // The choice is written to the user's settings file, and the election follows without a new
    // report because account 1 is registered already.
    EXPECT_NE(root_.read("/config/user/user.ini").find("nDefaultAccount=1"), std::string::npos);
    EXPECT_EQ(state(1), LS_SYSTEM_DEFAULT_ACCOUNT);
    EXPECT_EQ(state(0), LS_REGISTERED);
    EXPECT_EQ(notifications(ACCOUNT_DEFAULT_CHANGED).size(), 1u);
}

TEST_F(AccountManagerTest, AnErasedDefaultAccountIsNoLongerTheDefault) {
    write_account(0);
    write_account(1);
    initialize();
    report(0, LS_REGISTERED);
    report(1, LS_REGISTERED);
    ASSERT_EQ(on_main([] { return manager()->GetDefaultAccount()->GetAccountId(); }), 0);
    // Erasing clears the default but starts no election: account 1 is usable, yet the default
    // stays null until the next report.
    on_main([] { manager()->EraseAccountById(0); });
    EXPECT_EQ(on_main([] { return manager()->GetDefaultAccount(); }), nullptr);
    EXPECT_EQ(on_main([] { return manager()->GetUsableAccount(false)->GetAccountId(); }), 1);
    // This repeats the state account 1 already has, and still it starts the election.
    report(1, LS_REGISTERED);
    EXPECT_EQ(state(1), LS_SYSTEM_DEFAULT_ACCOUNT);
}

// ---- Network ----

TEST_F(AccountManagerTest, WithoutNetworkAReportedRegistrationCountsAsFailed) {
    write_account(0);
    initialize();
    // The cable goes away after loading, so the account is enabled and waiting when the report
    // arrives. The report says registered, but without a network it becomes state 3 and sends
    // action URL event 4, a failed registration, instead of event 2 for a log-on.
    ASSERT_TRUE(boardx::state_set(boardx::key::kCableConnected, "0"));
    report(0, LS_REGISTERED);
    EXPECT_EQ(state(0), LS_REGISTER_FAIL);
    const auto urls = LogicStubRecorder::calls("ActionUR_SendUrlAndData");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].first, 4);
}

// The accounts cover the ways a line can react: two ordinary ones, a disabled one and a direct-IP
// one. Each has a queue stub, so a query sent to the wrong account is seen as well.
TEST_F(AccountManagerTest, TheNetworkGoingAwayFailsEveryLineAndItsReturnAsksAgain) {
    write_account(0);
    write_account(1);
    root_.write("/config/user/voip/sipAccount2.cfg", "[account]\nenable=0\n");
    write_account(3, "directip=1\n");
    initialize();
    QueueStub worker0(root_, "app_sipClient0");
    QueueStub worker1(root_, "app_sipClient1");
    QueueStub worker2(root_, "app_sipClient2");
    QueueStub worker3(root_, "app_sipClient3");
    report(0, LS_REGISTERED);
    report(1, LS_REGISTERED);

    // The same message is delivered for both directions; the board's network-ready value decides
    // whether the network went or came back. Just the first round starts with registered ordinary
    // accounts. They get no later report, so in the other rounds they are at LS_REGISTER_FAIL
    // already.
    for (MSGID message : {0x2001u, 0x2002u, 0x2003u, 0x2004u}) {
        ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "0"));
        deliver(message, 0, 0);
        EXPECT_EQ(state(0), LS_REGISTER_FAIL) << message;
        EXPECT_EQ(state(1), LS_REGISTER_FAIL);
        EXPECT_EQ(state(2), LS_DISABLE);
        EXPECT_EQ(state(3), LS_REGISTER_FAIL);
        EXPECT_EQ(on_main([] { return manager()->GetDefaultAccount(); }), nullptr);
        ASSERT_FALSE(notifications(ACCOUNT_VOICEMAIL_CHANGED).empty());
        EXPECT_EQ(notifications(ACCOUNT_VOICEMAIL_CHANGED).back(), (Notification{ACCOUNT_VOICEMAIL_CHANGED, 0, 0}));

        ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "1"));
        deliver(message, 0, 0);
        EXPECT_EQ(state(3), LS_REGISTERED) << "an enabled special account is up again at once";
        EXPECT_EQ(state(0), LS_REGISTER_FAIL) << "the others wait for their reports";
    }
    // One query for each return of the network makes four over the four rounds.
    for (QueueStub* worker : {&worker0, &worker1})
        EXPECT_TRUE(support::wait_until([&] { return worker->count(SIP_MSG_QUERY_LINE_STATE) == 4; }, kWait));
    // The marker is broadcast after the messages of all rounds. Once it has arrived, a query sent
    // earlier would have arrived too, so the count of 0 is final.
    on_main([] { msgBroadpostThreadMsg(0x7777, 0, 0); });
    for (QueueStub* worker : {&worker2, &worker3}) {
        ASSERT_TRUE(worker->wait_for(0x7777, kWait));
        EXPECT_EQ(worker->count(SIP_MSG_QUERY_LINE_STATE), 0);
    }
}

// ---- Messages ----

TEST_F(AccountManagerTest, AStateQueryRepliesTheLineStateOrMinusOne) {
    write_account(0);
    write_account(1);
    initialize();
    report(1, LS_REGISTER_FAIL, kFailForbidden);
    // The state is the return value of a synchronous send. -1 lies outside the state values, so
    // the unknown id 5 can be told from a disabled account, whose state is 0.
    EXPECT_EQ(msgSendMsgToThread(host_->handle(), PHONE_MSG_GET_ACCOUNT_STATE, 0, 0), LS_BE_UNREGISTERED);
    EXPECT_EQ(msgSendMsgToThread(host_->handle(), PHONE_MSG_GET_ACCOUNT_STATE, 1, 0), LS_REGISTER_FAIL);
    EXPECT_EQ(msgSendMsgToThread(host_->handle(), PHONE_MSG_GET_ACCOUNT_STATE, 5, 0), -1);
}

TEST_F(AccountManagerTest, VoiceMailReportsKeepTheCountsAndAnnounceNewMessages) {
    write_account(0);
    write_account(1);
    initialize();
    clear_notifications();
    // The record is a zero-filled block of fixed size that starts with two 32-bit counts, new then
    // old: 3 and 7.
    std::string record(SIPUA_MWI_INFO_SIZE, '\0');
    const int32_t counts[2] = {3, 7};
    record.replace(0, sizeof counts, reinterpret_cast<const char*>(counts), sizeof counts);

    deliver(PHONE_MSG_NEW_VOICE_MESSAGE, 1, 3, record);
    auto counts_of = [&](int id) {
        return on_main([id] {
            const CAccount* account = manager()->GetAccountByAccountId(id);
            return std::vector<unsigned>{account->GetUnReadVoiceMailCount(), account->GetReadedVoiceMailCount()};
        });
    };
    EXPECT_EQ(counts_of(1), (std::vector<unsigned>{3, 7}));
    EXPECT_EQ(on_main([] { return manager()->GetLastVMailAccountId(); }), 1);

    // No new messages on account 0 while account 1 still has some; a record too short for the
    // old count counts as none.
    deliver(PHONE_MSG_NEW_VOICE_MESSAGE, 0, 0, std::string("\x05\x00\x00\x00\x09", 5));
    // The record's first count is 5, but the message's second parameter says 0, and that is the
    // one kept. The old count would need bytes 4 to 7 and just one of them is there, so the 9 is
    // ignored.
    EXPECT_EQ(counts_of(0), (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(on_main([] { return manager()->GetLastVMailAccountId(); }), 1);
    deliver(PHONE_MSG_NEW_VOICE_MESSAGE, 1, 0);
    EXPECT_EQ(counts_of(1), (std::vector<unsigned>{0, 0}));
    deliver(PHONE_MSG_NEW_VOICE_MESSAGE, 4, 2, record);  // no such account
    // The value sent is the account that has new messages, not the reporting one: 1 after the
    // first report, 1 again after account 0's report, and 0 once none is left. The report for the
    // missing account 4 adds nothing.
    EXPECT_EQ(notifications(ACCOUNT_VOICEMAIL_CHANGED),
              (std::vector<Notification>{{ACCOUNT_VOICEMAIL_CHANGED, 1, 0},
                                         {ACCOUNT_VOICEMAIL_CHANGED, 1, 0},
                                         {ACCOUNT_VOICEMAIL_CHANGED, 0, 0}}));
}

TEST_F(AccountManagerTest, TheStateDumpListsTheStatesByIdAndReplacesALinkRatherThanFollowingIt) {
    write_account(0);
    write_account(2);
    root_.write("/config/user/voip/sipAccount3.cfg", "[account]\nenable=0\n");
    initialize();
    report(0, LS_REGISTERED);
    root_.write("/tmp/victim", "[keep]\nsecret=1\n");
    std::filesystem::create_symlink(root_.path("/tmp/victim"), root_.path("/tmp/tmpAllAccountState"));

    deliver(PHONE_MSG_SAVE_ALL_ACCOUNT_STATE, 0, 0);
    // Fields go by id, and an id without an account leaves its field empty. There are as many
    // fields as accounts: ids 0, 2 and 3 make three fields, for ids 0 to 2, holding 5, nothing and
    // 4.
    EXPECT_EQ(root_.read("/tmp/tmpAllAccountState"), "[Account]\nstrAllState=5,,4\n");
    EXPECT_FALSE(std::filesystem::is_symlink(root_.path("/tmp/tmpAllAccountState")));
    EXPECT_EQ(root_.read("/tmp/victim"), "[keep]\nsecret=1\n");

    write_account(1);
    deliver(BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, 1);
    report(1, LS_REGISTERED);
    deliver(PHONE_MSG_SAVE_ALL_ACCOUNT_STATE, 0, 0);
    // With account 1 added there are four fields, and the disabled account 3 appears as 0. Account
    // 0 keeps the default, so account 1 is listed as 2.
    EXPECT_EQ(root_.read("/tmp/tmpAllAccountState"), "[Account]\nstrAllState=5,2,4,0\n");
}

TEST_F(AccountManagerTest, TheServerInUseFollowsTheSipProgram) {
    write_account(0, "", "[sipserver1]\nserver=primary.test\n");
    initialize();
    // The length 12 counts the 11 characters and the closing NUL, which must not end up in the
    // server name.
    deliver(PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, 0, 0, std::string("backup.test\0", 12));
    EXPECT_EQ(on_main([] { return manager()->GetAccountByAccountId(0)->GetServerName(); }), "backup.test");
    EXPECT_TRUE(logged("Change Account[0] SIP Server to backup.test"));
    deliver(PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, 0, 0);
    deliver(PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, 0, 0, "unterminated.test");
    EXPECT_EQ(on_main([] { return manager()->GetAccountByAccountId(0)->GetServerName(); }), "unterminated.test");
}

TEST_F(AccountManagerTest, TheAutomaticNameIsThePrefixAndTheMacOnce) {
    QueueStub observer(root_, "app_observer");
    write_account(0);
    configParser_SetConfigInt("EnableAutoSetAccount", 1);
    configParser_SetConfigString("AutoConfigAccountPrefix", std::string(300, 'p'));
    initialize();
    // The prefix is cut to 256 characters before the 12 digits of the MAC are appended, so a long
    // prefix cannot push the MAC out: 268 characters in all.
    const std::string expected = std::string(256, 'p') + "02007F000101";
    EXPECT_EQ(configParser_GetConfigString(configParser_GetAccountConfigName("AccountUserName", 0)), expected);
    EXPECT_EQ(configParser_GetConfigString(configParser_GetAccountConfigName("AccountRegisterName", 0)), expected);
    // Clearing the switch is what makes this happen once; a later start finds 0.
    EXPECT_EQ(configParser_GetConfigInt("EnableAutoSetAccount"), 0);
    EXPECT_TRUE(observer.wait_for(BROAD_MSG_CONFIG_CHANGE, support::with_params(ST_ACCOUNT, 0), kWait));
    EXPECT_TRUE(logged("Account Name:" + expected));
}

}  // namespace
}  // namespace account_test
