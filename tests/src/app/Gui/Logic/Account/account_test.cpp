// One account: loading from its file, the settings read at each use, the requests to the SIP
// program's worker queue and the line-state reports with their action URLs.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Account.h"
#include "CallCenterController.h"
#include "account_fixture.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"
#include "support/queue_stub.h"
#include "support/wait.h"

namespace account_test {
namespace {

using std::chrono::milliseconds;
using support::LogicStubRecorder;
using support::QueueMessage;
using support::QueueStub;

constexpr milliseconds kWait(5000);
constexpr MSGID kMarker = 0x7777;  // broadcast after the messages a test expects none of

class AccountUnitTest : public AccountTest {
protected:
    // Loads on the main thread and hands the account back by value, so a test works on its own
    // copy, apart from the account manager's list. An id of -1 means that the id comes from the
    // file name. When given, loaded gets the method's result, since a failed load still returns an
    // account.
    CAccount load(const std::string& path, int id = -1, bool* loaded = nullptr) {
        return on_main([&] {
            CAccount account;
            const bool result = account.LoadAccountFromConfig(path.c_str(), id);
            if (loaded != nullptr) *loaded = result;
            return account;
        });
    }
    CAccount load(int id) { return load(AccountFilePath(id)); }

    // The messages of `id` a queue got before a marker broadcast from the main thread, which comes
    // after everything the main thread sent it before.
    int count_before_marker(const QueueStub& observer, MSGID id) {
        on_main([] { msgBroadpostThreadMsg(kMarker, 0, 0); });
        EXPECT_TRUE(observer.wait_for(kMarker, kWait));
        return observer.count(id);
    }
};

// The digits after sipAccount are the id, one or more of them, and the worker's queue name is
// built from it. Names without digits, with a letter in their place or with another stem fail and
// leave the account with id -1, no queue name and LS_DISABLE.
TEST_F(AccountUnitTest, LoadingTakesTheIdFromTheFileNameAndSetsTheLoadState) {
    struct Case {
        const char* file;
        const char* content;
        int id;  // passed in
        bool loaded;
        int account_id;
        const char* queue;
        LINE_STATE state;
    };
    const Case cases[] = {
        {"sipAccount3.cfg", "[account]\nenable=1\nUserName=a\n", -1, true, 3, "app_sipClient3", LS_BE_UNREGISTERED},
        {"sipAccount4.cfg", "[account]\nenable=1\ndirectip=1\n", -1, true, 4, "app_sipClient4", LS_REGISTERED},
        {"sipAccount5.cfg", "[account]\nenable=0\nUserName=a\n", -1, true, 5, "app_sipClient5", LS_DISABLE},
        {"sipAccount12.cfg", "[account]\nenable=1\nUserName=a\n", -1, true, 12, "app_sipClient12", LS_BE_UNREGISTERED},
        // A given id wins over the name; the settings are account 6's (which has no file).
        {"other.cfg", "[account]\nenable=1\nUserName=a\n", 6, true, 6, "app_sipClient6", LS_DISABLE},
        {"sipAccount.cfg", "[account]\nenable=1\n", -1, false, -1, "", LS_DISABLE},
        {"sipAccountX.cfg", "[account]\nenable=1\n", -1, false, -1, "", LS_DISABLE},
        {"account7.cfg", "[account]\nenable=1\n", -1, false, -1, "", LS_DISABLE},
    };
    for (const Case& c : cases) {
        const std::string path = std::string("/config/user/voip/") + c.file;
        root_.write(path, c.content);
        bool loaded = false;
        const CAccount account = load(path, c.id, &loaded);
        EXPECT_EQ(loaded, c.loaded) << c.file;
        EXPECT_EQ(account.GetAccountId(), c.account_id) << c.file;
        EXPECT_EQ(account.GetLineThreadName(), c.queue) << c.file;
        EXPECT_EQ(account.GetAccountState(), c.state) << c.file;
        if (c.loaded) {
            EXPECT_EQ(account.GetConfigPath(), path);
        }
    }
    // Starting from true shows that the load itself returned false. A null path fails even when a
    // valid id is given.
    bool loaded = true;
    on_main([&] { loaded = CAccount().LoadAccountFromConfig(nullptr, 3); });
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(notifications().empty()) << "loading sends no ACCOUNT_STATUS_CHANGED";
}

TEST_F(AccountUnitTest, CorrectAccountDisablesAnEnabledAccountWithoutUserName) {
    QueueStub observer(root_, "app_observer");
    struct Case {
        int correct;
        const char* user;
        LINE_STATE state;
        int enable_after;
        int broadcasts;
    };
    // The first row is the one that acts: the switch is on and the user name is empty, so loading
    // stores 0 as the account's enable setting and broadcasts the change. With the switch off, or
    // with a name, the account stays enabled and nothing is sent.
    const Case cases[] = {
        {1, "", LS_DISABLE, 0, 1},
        {0, "", LS_BE_UNREGISTERED, 1, 0},
        {1, "alice", LS_BE_UNREGISTERED, 1, 0},
    };
    // Every row gets its own id and file, so the 0 stored by the first cannot affect the next.
    int id = 0;
    for (const Case& c : cases) {
        configParser_SetConfigInt("CorrectAccount", c.correct);
        root_.write(AccountFilePath(id), std::string("[account]\nenable=1\nUserName=") + c.user + "\n");
        const int before = observer.count(BROAD_MSG_CONFIG_CHANGE);
        EXPECT_EQ(load(id).GetAccountState(), c.state) << id;
        EXPECT_EQ(configParser_GetConfigInt(configParser_GetAccountConfigName("AccountEnable", id)), c.enable_after);
        EXPECT_EQ(count_before_marker(observer, BROAD_MSG_CONFIG_CHANGE) - before, c.broadcasts) << id;
        if (c.broadcasts > 0) {
            EXPECT_TRUE(observer.wait_for(BROAD_MSG_CONFIG_CHANGE, support::with_params(ST_ACCOUNT, id), kWait));
        }
        ++id;
    }
}

TEST_F(AccountUnitTest, ServerNameIsTheFirstServerOfTheFileThatIsSetElseTheAccountKey) {
    struct Case {
        const char* sections;
        const char* host;  // AccountSIPServerHost
        const char* server;
    };
    const Case cases[] = {
        {"[sipserver1]\nserver=one.test\n[sipserver2]\nserver=two.test\n", "host.test", "one.test"},
        {"[sipserver1]\nserver=0.0.0.0\n[sipserver2]\nserver=two.test\n", "host.test", "two.test"},
        {"[sipserver1]\nserver=\n[sipserver2]\nserver=0.0.0.0\n", "host.test", "host.test"},
        {"", "", ""},
    };
    int id = 0;
    for (const Case& c : cases) {
        write_account(id, std::string("SIPServerHost=") + c.host + "\n", c.sections);
        EXPECT_EQ(load(id).GetServerName(), c.server) << c.sections;
        ++id;
    }
}

TEST_F(AccountUnitTest, ACallCentreServerTypeSwitchesTheFeatureSynchronisationOn) {
    struct Case {
        int server_type;
        int bsft_active;
        const char* switches;
        int syncs;
    };
    // Three conditions must hold together: server type 2, BSFTActive at 1, and either ACD or
    // hoteling switched on. Each of the last three rows lacks one of them. The syncs value serves
    // twice, as the expected setting and as the number of broadcasts.
    const Case cases[] = {
        {2, 1, "EnableACD=1\n", 1},
        {2, 1, "EnableHoteling=1\n", 1},
        {2, 1, "", 0},
        {2, 0, "EnableACD=1\n", 0},
        {0, 1, "EnableACD=1\n", 0},
    };
    QueueStub observer(root_, "app_observer");
    for (const Case& c : cases) {
        // An earlier row may have left the setting at 1, so it is cleared before each load.
        configParser_SetConfigInt("BroadsoftFeatureKeySync", 0);
        configParser_SetConfigInt("BSFTActive", c.bsft_active);
        write_account(1, "SIPServerType=" + std::to_string(c.server_type) + "\n" + c.switches);
        // The marker puts any message from the settings written above into the earlier count, so
        // the difference is what the load sent.
        const int before = count_before_marker(observer, BROAD_MSG_CONFIG_CHANGE);
        EXPECT_EQ(load(1).GetServerType(), c.server_type);
        EXPECT_EQ(configParser_GetConfigInt("BroadsoftFeatureKeySync"), c.syncs)
            << c.server_type << c.bsft_active << c.switches;
        EXPECT_EQ(count_before_marker(observer, BROAD_MSG_CONFIG_CHANGE) - before, c.syncs);
    }
    const auto syncs = observer.messages();
    EXPECT_TRUE(std::any_of(syncs.begin(), syncs.end(), [](const support::QueueMessage& m) {
        return m.id == BROAD_MSG_CONFIG_CHANGE && m.wparam == 37 && m.lparam == 0;
    }));
}

TEST_F(AccountUnitTest, ThePSTNAccountAnswersForItselfAndSendsNoStatusChange) {
    // No file of that name is written: with the PSTN id the load does not depend on one, and the
    // getters answer with fixed values in place of settings. The account counts as registered from
    // loading on, so it is usable without a SIP report.
    const CAccount pstn = load("/config/user/voip/anything.cfg", CAccount::kPSTNAccountId);
    EXPECT_EQ(pstn.GetAccountId(), -2);
    EXPECT_TRUE(pstn.IsPSTNAccount());
    EXPECT_TRUE(pstn.IsSpecialAccount());
    EXPECT_EQ(pstn.GetLineThreadName(), "app_PSTN");
    EXPECT_EQ(pstn.GetServerName(), "PSTN");
    EXPECT_EQ(pstn.GetAccountState(), LS_REGISTERED);
    EXPECT_TRUE(pstn.IsAccountUsable());
    EXPECT_TRUE(pstn.IsAccountEnable());
    EXPECT_EQ(pstn.GetUserName(), "PSTN");
    EXPECT_EQ(pstn.GetRegisterName(), "PSTN");
    EXPECT_EQ(pstn.GetDisplayName(), "PSTN");
    EXPECT_EQ(pstn.GetLabel(), "PSTN");
    EXPECT_EQ(pstn.GetDefaultCallMode(), 3);
    EXPECT_EQ(pstn.GetDTMFType(), 2);
    EXPECT_EQ(pstn.GetAutoAnswerTime(), 0);
    EXPECT_TRUE(pstn.IsSaveMissCallLog());
    EXPECT_FALSE(pstn.IsTLSEncrypt());
    EXPECT_EQ(pstn.GetConfURI(), "");
    flush();
    EXPECT_TRUE(notifications().empty());
}

TEST_F(AccountUnitTest, SettingsAreReadAtEachCall) {
    struct Case {
        const char* lines;
        std::function<std::string(const CAccount&)> read;
        const char* expected;
    };
    // Booleans pass through int here, which is why the table expects them as 1 or 0. The rows hold
    // this helper by reference, so it must live as long as they do.
    auto number = [](int value) { return std::to_string(value); };
    // The timeout is set in seconds and returned in milliseconds: 3 gives 3000, while 0 gives 100,
    // which still differs from the 0 of a switched-off auto-answer. Call mode -1 falls back to 1,
    // hoteling 2 reads as 0, and transport 2 counts as TLS. Pickup code 0 is the group's, 1 the
    // direct one, and 2 gives an empty text. A missing display name falls back to the user name, a
    // missing label to the display name.
    const Case cases[] = {
        {"AutoAnswer=1\nAutoAnswerTimeout=0\n", [&](const CAccount& a) { return number(a.GetAutoAnswerTime()); }, "100"},
        {"AutoAnswer=1\nAutoAnswerTimeout=3\n", [&](const CAccount& a) { return number(a.GetAutoAnswerTime()); }, "3000"},
        {"AutoAnswer=0\nAutoAnswerTimeout=3\n", [&](const CAccount& a) { return number(a.GetAutoAnswerTime()); }, "0"},
        {"CallMode=-1\n", [&](const CAccount& a) { return number(a.GetDefaultCallMode()); }, "1"},
        {"CallMode=3\n", [&](const CAccount& a) { return number(a.GetDefaultCallMode()); }, "3"},
        {"Transport=2\n", [&](const CAccount& a) { return number(a.IsTLSEncrypt()); }, "1"},
        {"Transport=1\n", [&](const CAccount& a) { return number(a.IsTLSEncrypt()); }, "0"},
        {"EnableHoteling=2\n", [&](const CAccount& a) { return number(a.GetHotelingSwitch()); }, "0"},
        {"MissedCallLog=0\n", [&](const CAccount& a) { return number(a.IsSaveMissCallLog()); }, "0"},
        {"GroupPickupCode=*8\nDirectPickupCode=*97\n", [](const CAccount& a) { return a.GetPickupCode(0); }, "*8"},
        {"GroupPickupCode=*8\nDirectPickupCode=*97\n", [](const CAccount& a) { return a.GetPickupCode(1); }, "*97"},
        {"GroupPickupCode=*8\nDirectPickupCode=*97\n", [](const CAccount& a) { return a.GetPickupCode(2); }, ""},
        {"DisplayName=Alice\n", [](const CAccount& a) { return a.GetDisplayName(); }, "Alice"},
        {"", [](const CAccount& a) { return a.GetDisplayName(); }, "user2"},
        {"Label=Desk\nDisplayName=Alice\n", [](const CAccount& a) { return a.GetLabel(); }, "Desk"},
        {"DisplayName=Alice\n", [](const CAccount& a) { return a.GetLabel(); }, "Alice"},
    };
    // The account is loaded once, before the rows change its file, so a getter that kept a value
    // from loading would fail here.
    const CAccount account = [&] {
        write_account(2);
        return load(2);
    }();
    for (const Case& c : cases) {
        write_account(2, c.lines);
        EXPECT_EQ(c.read(account), c.expected) << c.lines;
    }
    root_.write(AccountFilePath(2), "[account]\nenable=1\nDisplayName=Alice\n");
    EXPECT_EQ(account.GetDisplayName(), "") << "no display name without a user name";
}

TEST_F(AccountUnitTest, TheLabelIsTheHotelingNameOnlyWhileThisAccountIsLoggedOnThere) {
    write_account(2, "Label=Desk\n");
    const CAccount account = load(2);
    struct Case {
        int bsft_active;
        WPARAM status;  // the SIP program's hoteling report, the guest address without NUL
        int account;    // the hoteling account
        const char* name;
        const char* label;
    };
    // The first row meets all conditions: BSFTActive is 1, the reported status is 1, the hoteling
    // account is this one and the guest address is not empty. Each other row breaks one condition
    // and gets the account's own label back.
    const Case cases[] = {
        {1, 1, 2, "guest@pbx.test", "guest@pbx.test"},
        {1, 0, 2, "guest@pbx.test", "Desk"},
        {1, 1, 1, "guest@pbx.test", "Desk"},
        {0, 1, 2, "guest@pbx.test", "Desk"},
        {1, 1, 2, "", "Desk"},
    };
    for (const Case& c : cases) {
        configParser_SetConfigInt("BSFTActive", c.bsft_active);
        on_main([&] { CallCenterController::GetInstance()->GetHotelingModel()->SetAccountId(c.account); });
        deliver(PHONE_MSG_HOTELING_STATUS_UPDATE, c.status, 0, c.name);
        EXPECT_EQ(on_main([&] { return account.GetLabel(); }), c.label) << c.bsft_active << c.status << c.account << c.name;
    }
    // The controller is a shared instance that outlives this test, so the account chosen here is
    // taken back for the tests after it.
    on_main([] { CallCenterController::GetInstance()->GetHotelingModel()->SetAccountId(-1); });
}

// ---- Requests ----

struct Expected {
    MSGID id;
    WPARAM wparam;
    LPARAM lparam;
    std::string extra;
};

std::string with_nul(const std::string& text) { return text + std::string(1, '\0'); }

TEST_F(AccountUnitTest, EveryRequestPostsItsMessageToTheAccountsWorker) {
    write_account(3, "CallMode=1\n");
    const CAccount account = load(3);
    QueueStub worker(root_, "app_sipClient3");
    struct Row {
        std::function<bool(const CAccount&)> request;
        Expected expected;
    };
    // An address gets brackets when the text after the @ is a bare IPv6 address: 1000@2001:db8::1
    // becomes 1000@[2001:db8::1]. Existing brackets, a parameter behind the address, an IPv4
    // address or a text without @ leave it unchanged. CallInvite joins its second and third
    // arguments, so 1 and 4 arrive as 5; SetHold joins its flags, so true and true give 3. Keys
    // become event numbers: 7 stays 7, * is 10, # is 11, C is 14, and x is sent as its character
    // code.
    const std::vector<Row> rows = {
        {[](const CAccount& a) { return a.CallInvite(101, 1, 4, "1000@2001:db8::1"); },
         {SIP_MSG_CALL_INVITE, 101, 5, with_nul("1000@[2001:db8::1]")}},
        {[](const CAccount& a) { return a.CallInvite(102, 0, 0, "1000@pbx.test"); },
         {SIP_MSG_CALL_INVITE, 102, 0, with_nul("1000@pbx.test")}},
        {[](const CAccount& a) { return a.CallInvite(103, 0, 0, "1000@192.0.2.1"); },
         {SIP_MSG_CALL_INVITE, 103, 0, with_nul("1000@192.0.2.1")}},
        {[](const CAccount& a) { return a.CallInvite(104, 0, 0, "1000@[2001:db8::1]:5062"); },
         {SIP_MSG_CALL_INVITE, 104, 0, with_nul("1000@[2001:db8::1]:5062")}},
        {[](const CAccount& a) { return a.CallInvite(105, 0, 0, "1000@2001:db8::1;transport=tcp"); },
         {SIP_MSG_CALL_INVITE, 105, 0, with_nul("1000@2001:db8::1;transport=tcp")}},
        {[](const CAccount& a) { return a.CallInvite(106, 0, 0, "2001:db8::1"); },
         {SIP_MSG_CALL_INVITE, 106, 0, with_nul("2001:db8::1")}},
        {[](const CAccount& a) { return a.AcceptCall(107, -1); }, {SIP_MSG_ANSWER_CALL, 107, 0, ""}},
        {[](const CAccount& a) { return a.AcceptCall(108, 0); }, {SIP_MSG_ANSWER_CALL, 108, 1, ""}},
        {[](const CAccount& a) { return a.AcceptCall(109, 3); }, {SIP_MSG_ANSWER_CALL, 109, 0, ""}},
        {[](const CAccount& a) { return a.CallHangUp(110); }, {SIP_MSG_CALL_HANGUP, 110, 0, ""}},
        {[](const CAccount& a) { return a.RefuseCall(111); }, {SIP_MSG_REFUSE_CALL, 111, 0, ""}},
        {[](const CAccount& a) { return a.SetHold(112, true, false); }, {SIP_MSG_CALL_HOLD, 112, 1, ""}},
        {[](const CAccount& a) { return a.SetHold(112, false, false); }, {SIP_MSG_CALL_HOLD, 112, 0, ""}},
        {[](const CAccount& a) { return a.SetHold(112, true, true); }, {SIP_MSG_CALL_HOLD, 112, 3, ""}},
        {[](const CAccount& a) { return a.SendDTMF(113, '#'); }, {SIP_MSG_CALL_SEND_DTMF, 113, 11, ""}},
        {[](const CAccount& a) { return a.SendDTMF(113, '*'); }, {SIP_MSG_CALL_SEND_DTMF, 113, 10, ""}},
        {[](const CAccount& a) { return a.SendDTMF(113, '7'); }, {SIP_MSG_CALL_SEND_DTMF, 113, 7, ""}},
        {[](const CAccount& a) { return a.SendDTMF(113, 'C'); }, {SIP_MSG_CALL_SEND_DTMF, 113, 14, ""}},
        {[](const CAccount& a) { return a.SendDTMF(113, 'x'); }, {SIP_MSG_CALL_SEND_DTMF, 113, 'x', ""}},
        {[](const CAccount& a) { return a.SendIFrameRequest(114); }, {SIP_MSG_CALL_SEND_DTMF, 114, 20, ""}},
        {[](const CAccount& a) {
             // The setting stays in the store after this row, so the row before, which expects an
             // empty text, has to run first.
             configParser_SetConfigString("IFrameData", "<media/>");
             return a.SendIFrameRequest(114);
         },
         {SIP_MSG_CALL_SEND_DTMF, 114, 20, "<media/>"}},
        {[](const CAccount& a) { return a.RequestForward(115, "2000@2001:db8::2"); },
         {SIP_MSG_REQUEST_FORWARD, 115, 0, with_nul("2000@[2001:db8::2]")}},
        {[](const CAccount& a) { return a.RequestTransfer(116, 117, "3000@pbx.test"); },
         {SIP_MSG_REQUEST_TRANSFER, 116, 117, with_nul("3000@pbx.test")}},
        {[](const CAccount& a) { return a.RequestTransfer(116, -1, "3000@::1"); },
         {SIP_MSG_REQUEST_TRANSFER, 116, -1, with_nul("3000@[::1]")}},
        {[](const CAccount& a) { return a.SendTextMessage("123456789012", "hi"); },
         {SIP_MSG_SEND_SMS, 2, 12, with_nul("hi123456789012")}},
        {[](const CAccount& a) { return a.ControlVideoType(118, 2); }, {SIP_MSG_CALL_VIDEO_CONTROL, 118, 2, ""}},
        {[](const CAccount& a) { return a.ControlAD(119, true); }, {0x40011, 119, 1, ""}},
        {[](const CAccount& a) { return a.SendOEMFlash(120); }, {SIP_MSG_OEM_FLASH, 120, 0, ""}},
        {[](const CAccount& a) { return a.SendInfoRequest(121, 4, "ab\0c"); },
         {SIP_MSG_SEND_INFO_REQUEST, 121, 0, std::string("ab\0c", 4)}},
        {[](const CAccount& a) { return CAccount(a).RefreshAccountState(); }, {SIP_MSG_QUERY_LINE_STATE, 3, 0, ""}},
    };
    // The requests are made one after the other from one thread, so row i matches message i. The
    // last row works on a copy, because the table passes const accounts and RefreshAccountState is
    // not a const method.
    for (const Row& row : rows) EXPECT_TRUE(on_main([&] { return row.request(account); }));
    // Waiting for at least the full number and then asking for equality lets a surplus message
    // fail the test.
    ASSERT_TRUE(support::wait_until([&] { return worker.messages().size() >= rows.size(); }, kWait));
    const std::vector<QueueMessage> received = worker.messages();
    ASSERT_EQ(received.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Expected& want = rows[i].expected;
        EXPECT_EQ(received[i].id, want.id) << "row " << i;
        EXPECT_EQ(received[i].wparam, want.wparam) << "row " << i;
        EXPECT_EQ(received[i].lparam, want.lparam) << "row " << i;
        // A text message sends text and number joined, with their lengths as parameters: 2 and 12
        // let the receiver split them again. The info request is given its length, so the NUL
        // between ab and c is kept and none is added at the end.
        EXPECT_EQ(received[i].extra, want.extra) << "row " << i;
    }

    // Nothing is posted without a text.
    EXPECT_FALSE(on_main([&] { return account.SendTextMessage(nullptr, "hi"); }));
    EXPECT_FALSE(on_main([&] { return account.SendTextMessage("1000", nullptr); }));
    EXPECT_FALSE(on_main([&] { return account.CallInvite(122, 0, 0, nullptr); }));
    // The hang-up serves as a marker: once it has arrived, a message from the refused requests
    // would be in the queue too, and the total is one above the table.
    EXPECT_TRUE(on_main([&] { return account.CallHangUp(123); }));
    ASSERT_TRUE(worker.wait_for(SIP_MSG_CALL_HANGUP, support::with_params(123, 0), kWait));
    EXPECT_EQ(worker.messages().size(), rows.size() + 1);
}

TEST_F(AccountUnitTest, ThePSTNLineGetsItsKeysUnchanged) {
    QueueStub line(root_, "app_PSTN");
    const CAccount pstn = load("", CAccount::kPSTNAccountId);
    // On a SIP account the # would go out as event 11; here it keeps its character code, 35.
    EXPECT_TRUE(on_main([&] { return pstn.SendDTMF(5, '#'); }));
    const auto message = line.wait_for(SIP_MSG_CALL_SEND_DTMF, kWait);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->lparam, 35);
}

TEST_F(AccountUnitTest, LineStateQueriesGoOnlyToEnabledOrdinaryAccountsWithAWorker) {
    write_account(4, "directip=1\n");
    root_.write(AccountFilePath(5), "[account]\nenable=0\n");
    write_account(6);
    QueueStub direct(root_, "app_sipClient4");
    QueueStub disabled(root_, "app_sipClient5");
    CAccount special = load(4);
    CAccount off = load(5);
    CAccount lonely = load(6);  // no "app_sipClient6"
    // The direct-IP account returns true although nothing is sent, so true does not show that a
    // query went out. The disabled account and the one without a queue both return false.
    EXPECT_TRUE(on_main([&] { return special.RefreshAccountState(); }));
    EXPECT_FALSE(on_main([&] { return off.RefreshAccountState(); }));
    EXPECT_FALSE(on_main([&] { return lonely.RefreshAccountState(); }));
    EXPECT_FALSE(on_main([&] { return lonely.CallHangUp(1); }));
    EXPECT_EQ(count_before_marker(direct, SIP_MSG_QUERY_LINE_STATE), 0);
    EXPECT_EQ(count_before_marker(disabled, SIP_MSG_QUERY_LINE_STATE), 0);
}

// ---- Line-state reports ----

TEST_F(AccountUnitTest, FailureTextsGiveTheFailureIdAndTheDecodedReason) {
    const std::string long_reason(300, 'r');
    struct Case {
        const char* text;  // null: a report without failure text
        int fail_id;
        std::string reason;
    };
    // Entities are decoded a single time, so the doubly escaped one in the third row ends as an
    // entity and not as a plain sign. An empty failid gives 0, and a missing text gives 0 with an
    // empty reason.
    const Case cases[] = {
        {"<info failid=\"403\" failreason=\"Forbidden\"/>", 403, "Forbidden"},
        {"<info failid=\"503\" failreason=\"A &amp; B &quot;x&quot;\"/>", 503, "A & B \"x\""},
        {"<info failid=\"480\" failreason=\"&lt;&gt;&apos;&amp;lt;\"/>", 480, "<>'&lt;"},
        {"<info failid=\"408\" failreason=\"Request Timeout\"/>", 408, "Request Timeout"},
        {"<info failid=\"\" failreason=\"\"/>", 0, ""},
        {"<info failid=\"500\" failreason=\"\"/>", 500, ""},
        {nullptr, 0, ""},
    };
    write_account(3);
    for (const Case& c : cases) {
        // Each row starts from a fresh account, since a failure id from an earlier report can stay
        // in the object.
        CAccount account = load(3);
        EXPECT_TRUE(on_main([&] { return account.LineStateChange(LS_REGISTER_FAIL, c.text); }));
        EXPECT_EQ(account.GetRegisterFailId(), c.fail_id) << (c.text ? c.text : "null");
        EXPECT_EQ(account.GetRegisterFailInfo(), c.reason) << (c.text ? c.text : "null");
    }
    EXPECT_TRUE(logged("Account Id: 3, Fail Id: 403, Fail Info: Forbidden"));

    CAccount account = load(3);
    const std::string long_text = "<info failid=\"486\" failreason=\"" + long_reason + "\"/>";
    on_main([&] { return account.LineStateChange(LS_REGISTER_FAIL, long_text.c_str()); });
    EXPECT_EQ(account.GetRegisterFailInfo(), std::string(255, 'r'));
    // A text that does not match keeps the failure id and empties the reason.
    on_main([&] { return account.LineStateChange(LS_REGISTER_FAIL, "Forbidden"); });
    EXPECT_EQ(account.GetRegisterFailId(), 486);
    EXPECT_EQ(account.GetRegisterFailInfo(), "");
}

TEST_F(AccountUnitTest, ReportsChangeTheStateAndSendTheirActionUrls) {
    write_account(3, "", "[sipserver1]\nserver=pbx.test\n");
    CAccount account = load(3);
    auto report = [&](LINE_STATE state) { return on_main([&] { return account.LineStateChange(state, nullptr); }); };
    // Collects the event number of each action URL sent so far: 2 for a log-on, 4 for a failed
    // registration.
    auto urls = [] {
        std::vector<intptr_t> events;
        for (const support::StubCall& call : LogicStubRecorder::calls("ActionUR_SendUrlAndData")) events.push_back(call.first);
        return events;
    };

    on_main([&] { account.SetSyncSubscribeResult(true); });
    EXPECT_TRUE(report(LS_REGISTERED));
    EXPECT_EQ(account.GetAccountState(), LS_REGISTERED);
    EXPECT_FALSE(account.GetSyncSubscribeResult());
    EXPECT_EQ(urls(), (std::vector<intptr_t>{2}));
    // The data has three fields split by bars: the SIP address, the user and the server, which
    // comes from the sipserver1 section.
    EXPECT_EQ(LogicStubRecorder::calls("ActionUR_SendUrlAndData")[0].text, "sip:user3@pbx.test|user3|pbx.test");
    EXPECT_EQ(notifications(), (std::vector<Notification>{{ACCOUNT_STATUS_CHANGED, 3, LS_BE_UNREGISTERED}}));

    // The same state again: applied (synchronisation reset) without URL or notification.
    EXPECT_TRUE(report(LS_REGISTERED));
    EXPECT_EQ(urls().size(), 1u);
    EXPECT_EQ(notifications().size(), 1u);
    // Both synchronisations are reset by a registered report whether or not the state changes, so
    // two reports make two calls.
    EXPECT_EQ(LogicStubRecorder::count("dnd_ResetSyncStatus"), 2);
    EXPECT_EQ(LogicStubRecorder::count("fwd_ResetSyncStatus"), 2);
    EXPECT_EQ(LogicStubRecorder::calls("dnd_ResetSyncStatus")[0].first, 3);

    // The default account reported registered: no log-on URL, but the state changes.
    on_main([&] { account.SetAccountState(LS_SYSTEM_DEFAULT_ACCOUNT); });
    EXPECT_TRUE(report(LS_REGISTERED));
    EXPECT_EQ(urls().size(), 1u);
    EXPECT_EQ(account.GetAccountState(), LS_REGISTERED);

    EXPECT_TRUE(report(LS_REGISTER_FAIL));
    EXPECT_TRUE(report(LS_DISABLE));  // enabled in its file: no log-off URL
    EXPECT_EQ(urls(), (std::vector<intptr_t>{2, 4}));
    // The five changes are 4 to 2, 2 to 5, 5 to 2, 2 to 3 and 3 to 0. The repeated report is not
    // among them, and the last notification carries the 3 that was left.
    EXPECT_EQ(notifications(ACCOUNT_STATUS_CHANGED).size(), 5u);
    EXPECT_EQ(notifications(ACCOUNT_STATUS_CHANGED).back(), (Notification{ACCOUNT_STATUS_CHANGED, 3, LS_REGISTER_FAIL}));
}

TEST_F(AccountUnitTest, ADisabledAccountIgnoresReportsButSendsTheLogOffUrl) {
    root_.write(AccountFilePath(5), "[account]\nenable=0\nUserName=user5\n");
    CAccount account = load(5);
    // All three reports are turned down. The failure text goes with each of them to show that a
    // disabled account does not take the failure id either.
    for (LINE_STATE state : {LS_REGISTERED, LS_REGISTER_FAIL, LS_DISABLE})
        EXPECT_FALSE(on_main([&] { return account.LineStateChange(state, "<info failid=\"403\" failreason=\"x\"/>"); }));
    EXPECT_EQ(account.GetAccountState(), LS_DISABLE);
    EXPECT_EQ(account.GetRegisterFailId(), 0);
    EXPECT_EQ(LogicStubRecorder::count("dnd_ResetSyncStatus"), 0);
    const auto urls = LogicStubRecorder::calls("ActionUR_SendUrlAndData");
    // Three reports make one URL, event 3 for the log-off. It is sent because the file says
    // enable=0; the enabled account in the test above got none for the same LS_DISABLE report.
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].first, 3);
    EXPECT_TRUE(notifications().empty());
}

}  // namespace
}  // namespace account_test
