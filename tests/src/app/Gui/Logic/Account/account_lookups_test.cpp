// Lookups, lists and counts of the account list, the hot-desking reset and erase, and the flat
// functions.
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "account_fixture.h"
#include "knobstore.h"
#include "orvmsghandler.h"

namespace account_test {
namespace {

// Turns "no account" into -1, so the tables below can expect a failed lookup like any other id.
int id_of(const CAccount* account) { return account != nullptr ? account->GetAccountId() : -1; }

// A sipua_user_info_t: display name, user and host, 100 bytes each.
std::string user_info(const std::string& user, const std::string& host) {
    // The record starts as all NULs and the parts are overwritten in place: "alice" takes bytes
    // 100 to 104 and the host starts at 200. The display name stays empty. A part must be shorter
    // than 100 bytes to keep its closing NUL and stay out of the next field.
    std::string record(SIPUA_USER_INFO_SIZE, '\0');
    record.replace(100, user.size(), user);
    record.replace(200, host.size(), host);
    return record;
}

class AccountLookupsTest : public AccountManagerTest {
protected:
    // Writes the content as it stands, without the enable and UserName lines that write_account()
    // puts in front.
    void write_file(int id, const std::string& content) const {
        root_.write(AccountFilePath(id), content);
    }
    // Each account differs in what the lookups test: 0 and 1 share a user name but not a server, 2
    // is direct-IP and has no server, 3 is disabled, and 4 has hoteling and ACD on. The files must
    // exist before initialize(), which reads them.
    void load_five() {
        write_file(0, "[account]\nenable=1\nUserName=alice\nGroupPickupCode=*8\n[sipserver1]\nserver=a.test\n");
        write_file(1, "[account]\nenable=1\nUserName=alice\n[sipserver1]\nserver=b.test\n");
        write_file(2, "[account]\nenable=1\nUserName=bob\ndirectip=1\n");
        write_file(3, "[account]\nenable=0\nUserName=carol\n[sipserver1]\nserver=c.test\n");
        write_file(4, "[account]\nenable=1\nUserName=dave\nEnableHoteling=1\nEnableACD=1\n[sipserver1]\nserver=d.test\n");
        initialize();
    }
    std::vector<int> ids_of(const std::list<CAccount>& accounts) const {
        std::vector<int> found;
        for (const CAccount& account : accounts) found.push_back(account.GetAccountId());
        return found;
    }
};

TEST_F(AccountLookupsTest, LookupsGiveTheFirstMatchInIdOrder) {
    load_five();
    const std::string alice_b = user_info("alice", "b.test");
    const std::string nobody = user_info("alice", "z.test");
    struct Case {
        const char* what;
        std::function<CAccount*()> lookup;
        int id;
    };
    // Account 3 is found by server and by id although it is disabled, so these lookups do not
    // filter on enable. "bob@" finds account 2 because its empty server part equals the server
    // that account lacks. Without a server, "alice" stops at account 0; with "b.test" it goes on
    // to 1.
    const Case cases[] = {
        {"user, no server", [] { return manager()->GetAccountBySIPName("alice", nullptr); }, 0},
        {"user and server", [] { return manager()->GetAccountBySIPName("alice", "b.test"); }, 1},
        {"user, other server", [] { return manager()->GetAccountBySIPName("alice", "z.test"); }, -1},
        {"unknown user", [] { return manager()->GetAccountBySIPName("nobody", nullptr); }, -1},
        {"null user", [] { return manager()->GetAccountBySIPName(nullptr, nullptr); }, -1},
        {"server", [] { return manager()->GetAccountByServerName("c.test"); }, 3},
        {"unknown server", [] { return manager()->GetAccountByServerName("z.test"); }, -1},
        {"full name", [] { return manager()->GetAccountByFullName("alice@b.test"); }, 1},
        {"full name, empty server", [] { return manager()->GetAccountByFullName("bob@"); }, 2},
        {"full name, case differs", [] { return manager()->GetAccountByFullName("Alice@b.test"); }, -1},
        {"user record",
         [&] { return manager()->GetAccountByUserInfo(reinterpret_cast<const sipua_user_info_t*>(alice_b.data())); }, 1},
        {"user record, other host",
         [&] { return manager()->GetAccountByUserInfo(reinterpret_cast<const sipua_user_info_t*>(nobody.data())); }, -1},
        {"null record", [] { return manager()->GetAccountByUserInfo(nullptr); }, -1},
        {"direct IP", [] { return manager()->GetDirectIPAccount(); }, 2},
        {"server set", [] { return manager()->GetNoEmptyServerAccount(); }, 0},
        {"id", [] { return manager()->GetAccountByAccountId(3); }, 3},
        {"unknown id", [] { return manager()->GetAccountByAccountId(5); }, -1},
    };
    // The id is taken inside the main-thread call too, so the pointer into the manager's accounts
    // is never used on the test's thread.
    for (const Case& c : cases) EXPECT_EQ(on_main([&] { return id_of(c.lookup()); }), c.id) << c.what;
    EXPECT_EQ(on_main([] { return acc_GetAccountIDByName("alice", "b.test"); }), 1);
    EXPECT_EQ(on_main([] { return acc_GetAccountIDByName("alice", "z.test"); }), -1);

    // Direct-IP accounts hide while direct-IP calls are off; the key is read at each call.
    configParser_SetConfigInt("EnableDirectIPCall", 0);
    EXPECT_EQ(on_main([] { return id_of(manager()->GetAccountByAccountId(2)); }), -1);
    EXPECT_EQ(on_main([] { return id_of(manager()->GetDirectIPAccount()); }), -1);
    configParser_SetConfigInt("EnableDirectIPCall", 1);
    EXPECT_EQ(on_main([] { return id_of(manager()->GetAccountByAccountId(2)); }), 2);
}

// Only accounts 1 and 4 are reported registered, so the results separate usable accounts from
// those that are merely enabled (0) or listed (2 and 3).
TEST_F(AccountLookupsTest, UsableAccountsListsAndCounts) {
    load_five();
    report(4, LS_REGISTERED);  // the default: account 0 is not usable
    report(1, LS_REGISTERED);
    EXPECT_EQ(on_main([] { return id_of(manager()->GetUsableAccount(false)); }), 4);
    // With true, the default account 4, which has ACD on, is passed over and account 1 is given
    // instead.
    EXPECT_EQ(on_main([] { return id_of(manager()->GetUsableAccount(true)); }), 1);
    EXPECT_EQ(on_main([] { return manager()->GetHotelingAccountId(); }), 4);
    EXPECT_EQ(on_main([] { return manager()->GetACDAccountId(); }), 4);
    EXPECT_TRUE(logged("accountId = 0,IsAccountUsable : 0, acd:0"));
    EXPECT_TRUE(logged("accountId = 4,IsAccountUsable : 1, acd:1"));

    std::list<CAccount> all;
    std::list<CAccount> ordinary;
    std::list<CAccount> valid;
    // The lambda fills the test's local lists by reference; this works because on_main() returns
    // only once the lambda has finished.
    const bool any_valid = on_main([&] {
        manager()->GetAccountList(all, false);
        manager()->GetAccountList(ordinary, true);
        return manager()->GetValidAccountList(valid);
    });
    EXPECT_EQ(ids_of(all), (std::vector<int>{0, 1, 2, 3, 4}));
    // True leaves out the direct-IP account 2 but keeps the disabled account 3.
    // GetAccountNum(true) below counts by the same rule: 4 of the 5.
    EXPECT_EQ(ids_of(ordinary), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_TRUE(any_valid);
    // Valid here means registered: account 0 is enabled but was never reported registered, so it
    // is missing.
    EXPECT_EQ(ids_of(valid), (std::vector<int>{1, 4}));
    EXPECT_EQ(on_main([] { return manager()->GetAccountNum(true); }), 4);
    EXPECT_EQ(on_main([] { return manager()->GetAccountNum(false); }), 5);
    EXPECT_EQ(on_main([] { return manager()->GetUsableAccountCount(); }), 2);
    // The maximum does not depend on the five accounts loaded: it is 7, or 6 with true, and
    // acc_AccountNum() gives the latter.
    EXPECT_EQ(on_main([] { return manager()->GetMaxAccountNum(false); }), 7);
    EXPECT_EQ(on_main([] { return manager()->GetMaxAccountNum(true); }), 6);
    EXPECT_EQ(on_main([] { return acc_AccountNum(); }), 6);
    EXPECT_FALSE(on_main([] { return manager()->IsAllAccountDisable(); }));

    // Only disabled and direct-IP accounts left.
    on_main([] {
        // Leaves accounts 2 (direct-IP) and 3 (disabled). Neither counts as enabled, so all
        // accounts are reported disabled although the list is not empty.
        for (int id : {0, 1, 4}) manager()->EraseAccountById(id);
    });
    EXPECT_TRUE(on_main([] { return manager()->IsAllAccountDisable(); }));
    std::list<CAccount> none;
    EXPECT_FALSE(on_main([&] { return manager()->GetValidAccountList(none); }));
}

TEST_F(AccountLookupsTest, PickupCodesFallBackToThePhoneWideOnes) {
    load_five();
    configParser_SetConfigString("DPickupCode", "*97");
    configParser_SetConfigString("GPickupCode", "*98");
    struct Case {
        int account;
        int type;
        const char* code;
    };
    // Type 0 is the group code and type 1 the directed one. Account 0 has its own group code *8
    // but no directed code, so type 1 falls back to *97. Account 9 does not exist and gets the
    // phone-wide code for both types. An unknown type, 2, gives an empty string.
    const Case cases[] = {{0, 0, "*8"}, {0, 1, "*97"}, {9, 1, "*97"}, {9, 0, "*98"}, {0, 2, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(on_main([&] { return acc_GetPickupCodeByType(c.account, c.type); }), c.code) << c.account << c.type;
}

// Ids that are not in the list, 7 and -1, are ignored. EraseAllAccount() tries ids 0 to 5, so
// account 6 survives it, and the gaps at 2, 3 and 5 do no harm.
TEST_F(AccountLookupsTest, EraseAllTriesIdsZeroToFiveOnce) {
    for (int id : {0, 1, 4, 6}) write_account(id);
    initialize();
    on_main([] {
        manager()->EraseAccountById(7);
        manager()->EraseAccountById(-1);
    });
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 4, 6}));
    on_main([] { manager()->EraseAllAccount(); });
    EXPECT_EQ(ids(), (std::vector<int>{6}));
}

std::mutex g_changes_mutex;
std::vector<LPARAM> g_account_changes;

// The same message announces other configuration changes too; those are left unhandled with 0. For
// an account change, lParam is the account id.
int record_account_change(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.wParam != ST_ACCOUNT) return 0;
    std::lock_guard<std::mutex> lock(g_changes_mutex);
    g_account_changes.push_back(msg.lParam);
    return 1;
}

TEST_F(AccountLookupsTest, EmptyingAnAccountClearsTheChosenKeysAndAnnouncesTheChangeTwice) {
    // Every key the test later expects to be emptied has a value here, so reading an empty string
    // proves that it was cleared and not just absent.
    const std::string full =
        "[account]\nenable=1\nIsHotDeskAccount=1\nLabel=Desk\nDisplayName=Alice\nSIPServerHost=h.test\n"
        "UserName=alice\nAuthName=alice-auth\npassword=secret\n"
        "[sipserver1]\nserver=a.test\n[sipserver2]\nserver=b.test\n[outboundProxy1]\nserver=o.test\n";
    // Account 0 is emptied with the server switches on, account 1 with the switches off, and 7
    // lies outside the accepted ids.
    write_file(0, full);
    write_file(1, full);
    write_file(7, full);
    initialize();
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, record_account_change);
    {
        std::lock_guard<std::mutex> lock(g_changes_mutex);
        g_account_changes.clear();
    }
    // The switches for user name, register name and password are not set here, yet those keys are
    // expected to be cleared, so they count as on until they are set to 0 further down.
    configParser_SetConfigInt("HotDeskingSipServer", 1);
    configParser_SetConfigInt("HotDeskingOutbound", 1);
    auto text = [](const char* key, int id) {
        return configParser_GetConfigString(configParser_GetAccountConfigName(key, id));
    };

    // The ids are read in the same main-thread call as the emptying, before the change messages
    // posted there can be handled.
    const std::vector<int> listed = on_main([this] {
        manager()->EmptyAccountById(0);
        manager()->EmptyAccountById(7);
        manager()->EmptyAccountById(-1);
        return ids();
    });
    EXPECT_EQ(listed, (std::vector<int>{0, 1})) << "the list itself is unchanged";
    for (const char* key : {"AccountIsHotDeskAccount", "AccountEnable"}) EXPECT_EQ(text(key, 0), "0") << key;
    for (const char* key : {"AccountLabel", "AccountDisplayName", "AccountSIPServerHost", "AccountUserName",
                            "AccountRegisterName", "AccountPassword"})
        EXPECT_EQ(text(key, 0), "") << key;
    // Read from the file itself, to show that the change reached the disk: the server keys stay in
    // place with empty values.
    const std::string emptied = root_.read("/config/user/voip/sipAccount0.cfg");
    for (const char* section : {"[sipserver1]\nserver=\n", "[sipserver2]\nserver=\n", "[outboundProxy1]\nserver=\n"})
        EXPECT_NE(emptied.find(section), std::string::npos) << emptied;
    EXPECT_EQ(root_.read("/config/user/voip/sipAccount7.cfg"), full) << "ids above 6 are left alone";
    // The announcements are messages to the main thread, so they must be handled before they are
    // counted. Account 0 gives two; the ids 7 and -1 give none.
    flush();
    {
        std::lock_guard<std::mutex> lock(g_changes_mutex);
        EXPECT_EQ(g_account_changes, (std::vector<LPARAM>{0, 0}));
        g_account_changes.clear();
    }

    // Keys the hot-desking settings do not choose stay; a disabled account announces nothing.
    configParser_SetConfigInt("HotDeskingSipServer", 0);
    configParser_SetConfigInt("HotDeskingOutbound", 0);
    for (const char* key : {"HotDeskingUserName", "HotDeskingRegisterName", "HotDeskingPassword"})
        configParser_SetConfigInt(key, 0);
    on_main([] { manager()->EmptyAccountById(1); });
    // The label is cleared whatever the switches say. The hot-desk mark keeps its 1 here, while
    // for account 0, with the switches on, it went to 0.
    EXPECT_EQ(text("AccountLabel", 1), "");
    EXPECT_EQ(text("AccountIsHotDeskAccount", 1), "1");
    for (const char* key : {"AccountUserName", "AccountRegisterName", "AccountPassword", "AccountSIPServerHost"})
        EXPECT_NE(text(key, 1), "") << key;
    EXPECT_NE(root_.read("/config/user/voip/sipAccount1.cfg").find("server=a.test"), std::string::npos);
    // The first call already disabled account 1, so this second one adds nothing: the two entries
    // expected below both come from the first.
    on_main([] { manager()->EmptyAccountById(1); });
    flush();
    {
        std::lock_guard<std::mutex> lock(g_changes_mutex);
        EXPECT_EQ(g_account_changes, (std::vector<LPARAM>{1, 1}));
    }
    // The handler registry outlives the test, so a handler left in it would go on recording during
    // later tests.
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, record_account_change);
}

}  // namespace
}  // namespace account_test
