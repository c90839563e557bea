// The account register page in the container's server: the page operations and the role check
// of the page base, the account keys and server sections, the legacy view, the password, the
// account checks and the line state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

constexpr const char* kJurisdiction = "setTimeout$notice$Error:You don't have enough jurisdiction!";
constexpr const char* kTalking = "setTimeout$notice$Talking, Please wait...";
// The server sections are checked in the file itself, since the key store helpers only read
// account keys.
constexpr const char* kAccountFile1 = "/config/user/voip/sipAccount1.cfg";

std::string account_key(const char* key, int account) { return configParser_GetAccountConfigName(key, account); }
std::string stored(const char* key, int account) { return configParser_GetConfigString(account_key(key, account)); }

// The session is a parameter of load() and write(), because the role test sends the same requests
// as other users. The admin session made in SetUp() serves the remaining tests.
class AccountRegisterTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on with an
        // empty session.
        ASSERT_FALSE(admin.empty());
    }

    // Gives back the full answer with its headers; callers take the body out with body_of().
    std::string load(const std::string& query, const std::string& session) {
        return get("/servlet?p=account-register&q=load" + query, session);
    }
    std::string write(const std::string& body, const std::string& session) {
        return post("/servlet?p=account-register&q=write", body, session);
    }

    std::string admin;
};

TEST_F(AccountRegisterTest, UnknownOperationsAnswer404AndAWriteDuringACallOnlyShowsTheNotice) {
    // A known label is stored first, so a write that slips through would show as "changed".
    configParser_SetConfigString(account_key("AccountLabel", 1), "office");
    // No operation, an unknown one, and a known one in the wrong case: the name has to match
    // exactly. The posted body is a valid write, so only the operation can be the cause of the
    // 404.
    for (const char* query : {"", "&q=foo", "&q=LOAD"}) {
        const std::string answer = post(std::string("/servlet?p=account-register") + query,
                                        "var_accountID=1&AccountLabel=changed", admin);
        EXPECT_EQ(header_value(answer, "Status"), "404") << query;
        EXPECT_EQ(body_of(answer), "") << query;
    }
    EXPECT_EQ(stored("AccountLabel", 1), "office");

    // The page asks the phone for its work status before it writes, and the answer 0 counts as
    // busy. A write now could otherwise alter the account under a running call.
    phone.answer(kWorkStatus, 0);  // a call is in progress
    const std::string answer = write("var_accountID=1&AccountLabel=changed&server1=10.0.0.9", admin);
    EXPECT_THAT(body_of(answer), HasSubstr(std::string("data-label=\"") + kTalking + "\""));
    EXPECT_EQ(header_value(answer, "Location"), "(none)");
    EXPECT_EQ(logCount("info Talking,please wait..."), 1);
    EXPECT_EQ(stored("AccountLabel", 1), "office");
    // The file need not exist at all, so it is only read when it does. Either way the new server
    // must not be in it.
    EXPECT_FALSE(root.exists(kAccountFile1) && root.read(kAccountFile1).find("10.0.0.9") != std::string::npos);
    EXPECT_EQ(phone.count(kConfigChange), 0);
}

TEST_F(AccountRegisterTest, TheRoleIsCheckedAgainstThePagesLevelOnTheServer) {
    configParser_SetConfigString("AdvancedVarEnabled", "1");  // "var" may log in
    // A level of one digit applies to both operations: at 1 the user may neither load nor write.
    // With two digits they can differ: 01 lets the user load but not write, and 11 does the same
    // for var. Admin passes at 2 and 22, and x9, which does not start with a digit, keeps the user
    // out of nothing.
    const struct {
        const char* level;
        WebUser user;
        bool loads;
        bool writes;
    } cases[] = {
        {"1", kUser, false, false}, {"01", kUser, true, false}, {"11", kVar, true, false},
        {"2", kVar, false, false},  {"0", kUser, true, true},   {"2", kAdmin, true, true},
        {"22", kAdmin, true, true}, {"x9", kUser, true, true},  {"21", kVar, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.user.name);
        // The level changes from case to case and each case logs in anew, so no session is carried
        // over from an earlier level.
        configParser_SetConfigString("account-register", c.level);
        const std::string session = session_of(login(c.user));
        ASSERT_FALSE(session.empty());
        const std::string page = body_of(load("&acc=0", session));
        // Notice and form must exclude each other: a page that shows both, or neither, fails one
        // of these two checks.
        EXPECT_EQ(page.find(kJurisdiction) == std::string::npos, c.loads);
        EXPECT_EQ(page.find("id=\"registerForm\"") != std::string::npos, c.loads);

        // Announcements of earlier cases stay counted, so a refused write is measured against the
        // count just before it.
        const int before = phone.count(kConfigChange);
        // User and level make the label unique. A label left behind by an earlier case cannot pass
        // for one that this case wrote.
        const std::string label = std::string("by-") + c.user.name + "-" + c.level;
        const std::string answer = write("var_accountID=0&AccountLabel=" + label, session);
        EXPECT_EQ(body_of(answer).find(kJurisdiction) == std::string::npos, c.writes);
        EXPECT_EQ(stored("AccountLabel", 0) == label, c.writes);
        EXPECT_EQ(header_value(answer, "Location") != "(none)", c.writes);
        if (!c.writes) {
            EXPECT_EQ(phone.count(kConfigChange), before);
        }
    }
}

TEST_F(AccountRegisterTest, LoadShowsTheKeysTheServersAndTheStateNeverThePassword) {
    configParser_SetConfigString(account_key("AccountEnable", 1), "1");
    configParser_SetConfigString(account_key("AccountLabel", 1), "<b>office</b>");
    configParser_SetConfigString(account_key("AccountUserName", 1), "1001");
    configParser_SetConfigString(account_key("AccountPassword", 1), "secret-pw");
    configParser_SetConfigString(account_key("AccountTransport", 1), "2");
    // The account section repeats the keys stored above. It says transport 2 where the first
    // server section says 1, which shows whose value the page takes. Server 1 lacks expires and
    // RetryCounts, server 2 lacks the port, so those fields have to fall back to defaults.
    root.write(kAccountFile1,
               "[account]\nenable=1\nLabel=<b>office</b>\nUserName=1001\npassword=secret-pw\nTransport=2\n"
               "[sipserver1]\nserver=sip.example.org\nport=5070\ntransport=1\n"
               "[sipserver2]\nserver=backup.example.org\nexpires=120\nRetryCounts=5\n"
               "[outboundProxy1]\nserver=proxy.example.org\n");
    accounts.set(1, 5);
    const std::string page = body_of(load("&acc=1", admin));
    EXPECT_EQ(field_value(page, "AccountLabel"), "&lt;b&gt;office&lt;/b&gt;");
    EXPECT_EQ(field_value(page, "AccountUserName"), "1001");
    EXPECT_EQ(field_value(page, "server1"), "sip.example.org");
    EXPECT_EQ(field_value(page, "port1"), "5070");
    // Not in the section of server 1, so the default 3600 is shown; server 2 has its own 120. The
    // retry counts work the same way, with 3 against 5.
    EXPECT_EQ(field_value(page, "expires1"), "3600");
    EXPECT_EQ(field_value(page, "RetryCounts1"), "3");
    EXPECT_EQ(field_value(page, "server2"), "backup.example.org");
    EXPECT_EQ(field_value(page, "port2"), "5060");
    EXPECT_EQ(field_value(page, "expires2"), "120");
    EXPECT_EQ(field_value(page, "RetryCounts2"), "5");
    // The proxy is read from its own section, and with no port there the page shows 5060.
    EXPECT_EQ(field_value(page, "AccountOutboundProxy"), "proxy.example.org");
    EXPECT_EQ(field_value(page, "AccountOutboundPort"), "5060");
    EXPECT_THAT(page, HasSubstr("id=\"AccountTransport\" name=\"AccountTransport\" data-value=\"1\""));  // the section's
    EXPECT_EQ(field_value(page, "var_accountID"), "1");
    EXPECT_EQ(element_text(page, "AccountStatus"), "Registered");
    EXPECT_EQ(field_value(page, "AccountPassword"), "********");
    EXPECT_THAT(page, Not(HasSubstr("secret-pw")));
    // The value counts accounts from 0 and the visible name from 1, so account 1 is offered as
    // Account2.
    EXPECT_THAT(page, HasSubstr("<option value=\"1\" data-selected=\"1\">Account2</option>"));
    EXPECT_THAT(element_text(page, "ShowLevel"),
                HasSubstr("account-register=0&account-basic=0&account-codec=0&account-adv=0$SwitchAccount=0&"));
    // The page gets the state by asking the phone, with the account number as the first parameter.
    const auto asked = phone.wait_for(kAccountState, milliseconds(1000));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->wparam, 1);
    EXPECT_EQ(asked->lparam, 0);
    EXPECT_EQ(logCount("info load sipAccountFile = /config/user/voip/sipAccount1.cfg"), 1);
}

TEST_F(AccountRegisterTest, LoadEdgeCases) {
    // Both server sections without a server: server 1 and the outbound proxy of the account keys.
    root.write("/config/user/voip/sipAccount2.cfg",
               "[account]\nSIPServerHost=legacy.example.org\nSIPServerPort=5080\nTransport=1\nExpire=600\n"
               "OutboundHost=out.example.org\nOutboundPort=5090\n[sipserver1]\nRetryCounts=4\n[sipserver2]\nport=1\n");
    const std::string legacy = body_of(load("&acc=2", admin));
    EXPECT_EQ(field_value(legacy, "server1"), "legacy.example.org");
    EXPECT_EQ(field_value(legacy, "port1"), "5080");
    EXPECT_EQ(field_value(legacy, "expires1"), "600");
    EXPECT_EQ(field_value(legacy, "AccountOutboundProxy"), "out.example.org");
    EXPECT_EQ(field_value(legacy, "AccountOutboundPort"), "5090");
    // The retry count still comes from the section, so the two sources are mixed and not swapped
    // as a whole.
    EXPECT_EQ(field_value(legacy, "RetryCounts1"), "4");
    EXPECT_THAT(legacy, HasSubstr("id=\"AccountTransport\" name=\"AccountTransport\" data-value=\"1\""));
    EXPECT_EQ(element_text(legacy, "AccountStatus"), "Unknown");  // the phone knows no such account

    // No digits: account 0; any number is shown.
    const std::string none = body_of(load("&acc=x", admin));
    EXPECT_EQ(field_value(none, "var_accountID"), "0");
    EXPECT_THAT(none, HasSubstr("<option value=\"0\" data-selected=\"1\">Account1</option>"));
    // Loading accepts a number that writing would refuse.
    EXPECT_EQ(field_value(body_of(load("&acc=9", admin)), "var_accountID"), "9");

    const std::string missing = load("", admin);
    EXPECT_EQ(body_of(missing), "");
    EXPECT_EQ(logCount("warn AccountRegisterServlet::loadConfig(). accountID is null"), 1);
}

TEST_F(AccountRegisterTest, AWriteFillsKeysAndSectionsAnnouncesAndReloads) {
    configParser_SetConfigString(account_key("AccountPassword", 1), "old-pw");
    const std::string answer =
        write("var_accountID=1&AccountEnable=1&AccountLabel=desk&server1=10.0.0.1&port1=5062&server2=10.0.0.2"
              "&AccountTransport=1&AccountOutboundProxy=10.0.0.3&AccountPassword=********",
              admin);
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=account-register&q=load&acc=1");
    EXPECT_EQ(stored("AccountLabel", 1), "desk");
    // One posted transport ends up in three places: the account key and both server sections.
    EXPECT_EQ(stored("AccountTransport", 1), "1");
    EXPECT_EQ(stored("AccountPassword", 1), "old-pw");  // the placeholder keeps it
    const std::string file = root.read(kAccountFile1);
    EXPECT_THAT(file, HasSubstr("[sipserver1]\nserver=10.0.0.1\nport=5062\ntransport=1\n"));
    EXPECT_THAT(file, HasSubstr("[sipserver2]\nserver=10.0.0.2\ntransport=1\n"));
    EXPECT_THAT(file, HasSubstr("[outboundProxy1]\nserver=10.0.0.3\n"));
    // The announcement can come after the answer, so the test waits for it instead of looking
    // once.
    ASSERT_TRUE(phone.wait_for(kConfigChange, support::with_params(3, 1), milliseconds(2000)));
    EXPECT_EQ(logCount("info AccountRegisterServlet::writeConfig accountID = 1"), 1);
    EXPECT_EQ(logCount("info write sipAccountFile = /config/user/voip/sipAccount1.cfg"), 1);

    // Any other text replaces the password, the empty one too.
    write("var_accountID=1&AccountPassword=", admin);
    EXPECT_EQ(stored("AccountPassword", 1), "");
    // The page now shows the sections, not the account keys.
    EXPECT_EQ(field_value(body_of(load("&acc=1", admin)), "server1"), "10.0.0.1");
}

TEST_F(AccountRegisterTest, WritesForNoAccountOrAnUnknownOneChangeAndAnswerNothing) {
    // 6 lies above the range and -1 below it, and both give the same error; a missing account has
    // a warning of its own. The bodies carry an account key and a server field, so both ways of
    // storing are tried.
    const struct {
        const char* body;
        const char* log;
    } cases[] = {
        {"var_accountID=6&AccountLabel=x&server1=10.0.0.6", "error AccountRegisterServlet::writeConfig() accountID is invail"},
        {"var_accountID=-1&AccountLabel=x&server1=10.0.0.6", "error AccountRegisterServlet::writeConfig() accountID is invail"},
        {"AccountLabel=x&server1=10.0.0.6", "warn AccountRegisterServlet::writeConfig() accountID is NULL"},
    };
    for (const auto& c : cases) {
        const std::string answer = write(c.body, admin);
        EXPECT_EQ(header_value(answer, "Location"), "(none)") << c.body;
        EXPECT_EQ(body_of(answer), "") << c.body;
    }
    // The first two cases share this line, hence two.
    EXPECT_EQ(logCount(cases[0].log), 2);
    EXPECT_EQ(logCount(cases[2].log), 1);
    // Account 0 is checked as well, because a missing number could easily be read as 0.
    for (int account : {0, 6}) EXPECT_EQ(stored("AccountLabel", account), "") << account;
    // The file name is built from the account number, so a write without the check would leave a
    // file with that number behind.
    EXPECT_FALSE(root.exists("/config/user/voip/sipAccount6.cfg"));
    EXPECT_FALSE(root.exists("/config/user/voip/sipAccount-1.cfg"));
    EXPECT_EQ(phone.count(kConfigChange), 0);
}

TEST_F(AccountRegisterTest, ALineBreakInAFieldIsRefusedByNameAndTheFileKeepsItsLines) {
    // Decoded, the server is "a", a line break, "[account]" and "enable=0". Written as it is, it
    // would open a second account section and switch the account off. The label holds a plain line
    // break and goes the other way, through the account keys.
    write("var_accountID=1&AccountEnable=1&server1=a%0D%0A%5Baccount%5D%0Aenable%3D0&port1=5061"
          "&AccountLabel=two%0Alines",
          admin);
    const std::string file = root.read(kAccountFile1);
    // Only the bad field is dropped. The port from the same form is stored, and the section has no
    // server line at all.
    EXPECT_THAT(file, HasSubstr("[sipserver1]\nport=5061\n"));
    EXPECT_THAT(file, Not(HasSubstr("enable=0")));
    EXPECT_EQ(stored("AccountEnable", 1), "1");
    EXPECT_EQ(stored("AccountLabel", 1), "");
    // The two ways of storing have separate checks, and each names the field it turned down.
    EXPECT_EQ(logCount("warn AccountRegisterServlet: server of [sipserver1] holds a line break, not stored"), 1);
    EXPECT_EQ(logCount("warn writeConfigOperate() AccountLabel: a value with a line break is not stored"), 1);
    // The refused value must not appear in the log either, where its line breaks would start lines
    // of their own.
    EXPECT_THAT(log(), Not(HasSubstr("enable=0")));
}

TEST_F(AccountRegisterTest, AskStatusAnswersTheLineStateOfEnabledAccountsOnly) {
    configParser_SetConfigString(account_key("AccountEnable", 1), "1");
    configParser_SetConfigString(account_key("AccountEnable", 3), "1");
    accounts.set(3, 2);
    // Account 0 is not enabled, so the answer is 0 and the phone is not asked. Account 1 is
    // enabled but has no state set, which gives -1. Account 3 gives back the 2 set above.
    const struct {
        const char* acc;
        const char* answer;
        bool asked;
    } cases[] = {{"0", "0", false}, {"1", "-1", true}, {"3", "2", true}};
    for (const auto& c : cases) {
        // The count runs on through all the cases, so only the difference tells whether this
        // request asked the phone.
        const int before = phone.count(kAccountState);
        EXPECT_EQ(body_of(get(std::string("/servlet?p=account-register&q=askstatus&acc=") + c.acc, admin)), c.answer)
            << c.acc;
        EXPECT_EQ(phone.count(kAccountState) - before, c.asked ? 1 : 0) << c.acc;
    }
    // Without an account nothing is answered, not even a 0, which would read like the state of a
    // disabled account.
    EXPECT_EQ(body_of(get("/servlet?p=account-register&q=askstatus", admin)), "");
    EXPECT_EQ(logCount("warn AccountRegisterServlet::askStatus() para error"), 1);
}

}  // namespace
}  // namespace servlettest
