// The account scan: usability of an account file, the workers started and stopped by a scan
// at start-up and by the account broadcast.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core_fixture.h"
#include "support/wait.h"

namespace core_test {
namespace {

// Message id the tests expect as the first thing a newly started worker gets: wParam is the
// account index, lParam is 1 after start-up has completed and -1 before that or when no account
// file exists.
constexpr MSGID kRegistrationStart = 0x80000000;
constexpr MSGID kConfigChange = 0x10007;
// Sent as wParam of kConfigChange, this value makes the main thread scan the accounts again.
constexpr WPARAM kAreaAccount = 3;

using AccountsTest = CoreTest;

// An account needs enable=1 and one usable host. A [sipserver0] to [sipserver3] section with a
// non-empty server counts, and so does SIPServerHost, while [sipserver4] lies outside the range.
// An outbound or backup outbound host counts only with UseOutboundProxy=1; if that key is absent
// the result is the same as with 0.
TEST_F(AccountsTest, UsableMeansEnabledWithAServerName) {
    const struct {
        const char* file;  // null: no file
        int usable;
    } cases[] = {
        {nullptr, 0},
        {"[account]\nenable=1\n[sipserver1]\nserver=10.0.0.1\n", 1},
        {"[account]\nenable=0\n[sipserver0]\nserver=10.0.0.1\n", 0},
        {"[account]\nenable=1\n", 0},
        {"[account]\nenable=1\n[sipserver3]\nserver=x\n", 1},
        {"[account]\nenable=1\n[sipserver4]\nserver=x\n", 0},
        {"[account]\nenable=1\nSIPServerHost=pbx\n", 1},
        {"[account]\nenable=1\nOutboundHost=proxy\n", 0},
        {"[account]\nenable=1\nUseOutboundProxy=0\nOutboundHost=proxy\n", 0},
        {"[account]\nenable=1\nUseOutboundProxy=1\nOutboundHost=proxy\n", 1},
        {"[account]\nenable=1\nUseOutboundProxy=1\nBakOutboundHost=backup\n", 1},
        {"[account]\nenable=1\n[sipserver0]\nserver=\n", 0},
    };
    for (const auto& c : cases) {
        // Each case starts without the file of the case before it, so the null case tests a file
        // that is really absent.
        std::remove(root_.path("/config/user/voip/sipAccount0.cfg").c_str());
        if (c.file != nullptr) write_account(0, c.file);
        EXPECT_EQ(sipua_main_account_usable(0), c.usable) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(AccountsTest, ScanListsTheAccountFilesWithTheirIndex) {
    write_account(0, "");
    write_account(12, "");
    // A name of the right shape whose index is not a number is still listed, with index -1; the
    // .txt and .bak names are passed over.
    root_.write("/config/user/voip/sipAccountX.cfg", "");
    root_.write("/config/user/voip/notes.txt", "");
    root_.write("/config/user/voip/sipAccount1.bak", "");
    sipua_main_account_scan_t* scan = nullptr;
    int index = 99;
    std::multiset<int> found;
    ASSERT_EQ(sipua_main_account_file_first(&scan, &index), 0);
    // The first call already delivers an entry, so the index is stored before the scan advances.
    // The multiset ignores directory order but would still show a file listed twice.
    do found.insert(index);
    while (sipua_main_account_file_next(scan, &index) == 0);
    sipua_main_account_scan_close(scan);
    EXPECT_EQ(found, (std::multiset<int>{-1, 0, 12}));
    sipua_main_account_scan_close(nullptr);
}

TEST_F(AccountsTest, OnlyUsableAccountsGetAWorkerTold1) {
    write_account(0, "[account]\nenable=1\n[sipserver1]\nserver=10.0.0.1\n");
    write_account(3, "[account]\nenable=0\n[sipserver0]\nserver=10.0.0.1\n");
    sipua_main_hooks()->set_startup_complete(1);
    sipua_main_load_accounts();
    EXPECT_EQ(TestWorkers::started(), (std::vector<int>{0}));
    // The worker records on its own thread, so its queue must be drained before the messages are
    // counted.
    TestWorkers::sync(0);
    ASSERT_EQ(TestWorkers::messages(0).size(), 1u);
    const support::QueueMessage start = TestWorkers::messages(0).front();
    EXPECT_EQ(start.id, kRegistrationStart);
    EXPECT_EQ(start.wparam, 0);
    EXPECT_EQ(start.lparam, 1);
    // One started worker gives one pause of 300 ms; the hook notes it without sleeping, and the
    // disabled account 3 adds none.
    EXPECT_EQ(sleeps_, (std::vector<int>{300}));
    EXPECT_EQ(LogRecorder::count("[SIP] ** SIPUA Loading Account BEGIN **\n"), 1);
    EXPECT_EQ(LogRecorder::count("[SIP] ** SIPUA Account Loaded END **!\n"), 1);
}

TEST_F(AccountsTest, BeforeStartupCompletesWorkersAreToldMinusOne) {
    write_account(2, "[account]\nenable=1\nSIPServerHost=pbx\n");
    // The start-up flag is left as the fixture's reset put it, which is what turns lParam from 1
    // into -1.
    sipua_main_load_accounts();
    TestWorkers::sync(2);
    ASSERT_EQ(TestWorkers::messages(2).size(), 1u);
    EXPECT_EQ(TestWorkers::messages(2).front().wparam, 2);
    EXPECT_EQ(TestWorkers::messages(2).front().lparam, -1);
}

TEST_F(AccountsTest, WithoutAnyAccountFileWorkerZeroStartsWithMinusOne) {
    sipua_main_hooks()->set_startup_complete(1);
    sipua_main_load_accounts();
    EXPECT_EQ(TestWorkers::started(), (std::vector<int>{0}));
    TestWorkers::sync(0);
    ASSERT_EQ(TestWorkers::messages(0).size(), 1u);
    EXPECT_EQ(TestWorkers::messages(0).front().id, kRegistrationStart);
    EXPECT_EQ(TestWorkers::messages(0).front().lparam, -1);
    // The fallback start of worker 0 takes no pause, unlike a start from an account file.
    EXPECT_TRUE(sleeps_.empty());

    sipua_main_load_accounts();
    EXPECT_EQ(TestWorkers::started(), (std::vector<int>{0})) << "a running worker 0 is left alone";
}

TEST_F(AccountsTest, AccountBroadcastStartsNewAccountsAndLeavesRunningOnes) {
    write_account(0, "[account]\nenable=1\nSIPServerHost=pbx\n");
    write_account(4, "[account]\nenable=0\nSIPServerHost=pbx\n");
    sipua_main_hooks()->set_startup_complete(1);
    sipua_main_load_accounts();
    // Account 4 becomes usable only after the first scan, so its worker can come only from the
    // broadcast.
    write_account(4, "[account]\nenable=1\nSIPServerHost=pbx\n");
    auto broadcast = message(kConfigChange, kAreaAccount, 0);
    EXPECT_EQ(sipua_main_thread_on_message(broadcast), -1);
    std::vector<int> started = TestWorkers::started();
    // Sorting compares which workers started and leaves their order out of the test.
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<int>{0, 4}));
    TestWorkers::sync(0);
    TestWorkers::sync(4);
    EXPECT_EQ(TestWorkers::messages(0).size(), 1u) << "no second start for a running worker";
    ASSERT_EQ(TestWorkers::messages(4).size(), 1u);
    EXPECT_EQ(TestWorkers::messages(4).front().wparam, 4);
    EXPECT_EQ(TestWorkers::messages(4).front().lparam, 1);
}

TEST_F(AccountsTest, ADisabledDirectIpAccountsWorkerIsStoppedOthersKeepTheirs) {
    // Launched directly, the two workers receive no registration start, so whatever they record
    // comes from the scan.
    TestWorkers::launch(5);
    TestWorkers::launch(6);
    write_account(5, "[account]\nenable=0\ndirectip=1\n");
    write_account(6, "[account]\nenable=0\ndirectip=0\n");
    sipua_main_load_accounts();
    // A TM_QUIT posted by the scan would be queued ahead of the sync message, so an empty record
    // afterwards proves that none was sent.
    TestWorkers::sync(6);
    EXPECT_TRUE(TestWorkers::messages(6).empty()) << "no TM_QUIT for an account that is not direct-IP";
    // The worker ends on its own thread, so the test polls until its queue name is gone. The quit
    // message is recorded before the queue is unregistered, which makes the record complete by
    // then.
    EXPECT_TRUE(support::wait_until([] { return msgGetThreadByName("app_sipClient5") == 0; }, std::chrono::milliseconds(5000)));
    ASSERT_FALSE(TestWorkers::messages(5).empty());
    EXPECT_EQ(TestWorkers::messages(5).back().id, TM_QUIT);
    EXPECT_EQ(TestWorkers::messages(5).back().wparam, 0);
    EXPECT_NE(msgGetThreadByName("app_sipClient6"), 0u);
}

}  // namespace
}  // namespace core_test
