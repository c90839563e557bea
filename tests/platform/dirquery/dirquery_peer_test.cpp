// The wrapper against a real directory server: binds, searches by number with the entries mapped
// to records, keys that hold filter characters, limits, waits and failures, and the password kept
// out of the log and out of the settings file.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dirquery_fixture.h"
#include "knobstore.h"
#include "logsink.h"
#include "support/directory_settings.h"
#include "support/env.h"
#include "support/ports.h"
#include "support/slapd_directory.h"
#include "support/wait.h"

namespace dirquery_test {
namespace {

// Whether every thread of the process has come to a stop (state T in /proc).
bool all_threads_stopped(pid_t pid) {
    // With the error_code overload a process that has already gone does not throw. The loop then
    // has nothing to visit and the last line answers false.
    std::error_code error;
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The thread name stands in brackets and may itself hold blanks or a ')', so the state is
        // looked for behind the last one. In "42 (slapd) T 1" that bracket is at index 9 and the
        // state at 11.
        const size_t end_of_name = line.rfind(')');
        // A thread that ended between listing and reading gives an empty line and counts as not
        // stopped; the caller polls again. The length is checked before the character is read.
        if (end_of_name == std::string::npos || end_of_name + 2 >= line.size() || line[end_of_name + 2] != 'T') return false;
        ++threads;
    }
    // An empty or unreadable task list must not pass for "all stopped", hence the count.
    return !error && threads > 0;
}

// Guards g_lines wherever it is cleared, filled by the log capture or read.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

// Gives each test a directory of its own inside root_, with the settings pointed at it. Tests that
// spoil a setting call use_directory again to get back to a working state.
class DirectoryWrapper : public WrapperTest {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::SlapdDirectory::available(), "slapd or ldap-utils is not installed");
        directory_ = std::make_unique<support::SlapdDirectory>(root_);
        support::use_directory(*directory_);
    }

    // Keeps order and repeats: an entry with two numbers gives its name twice.
    static std::vector<std::string> names_of(const Search& done) {
        std::vector<std::string> names;
        for (const Record& record : done.records) names.push_back(record.name);
        return names;
    }

    // Goes before root_, which it was built on, because members of a derived class are destroyed
    // before those of its base.
    std::unique_ptr<support::SlapdDirectory> directory_;
};

TEST_F(DirectoryWrapper, SearchByNumberGivesOneRecordPerNumberOfEachEntryFound) {
    Search done = search("1001");
    EXPECT_EQ(done.bind, 0);
    EXPECT_TRUE(done.started);
    EXPECT_TRUE(done.arrived);
    // The filter selects entries, not numbers, so a hit on 1001 brings the other number of the
    // same entry along as a second record.
    EXPECT_EQ(done.records, (std::vector<Record>{{"Alice Able", "1001"}, {"Alice Able", "555-0101"}}));

    // The mobile number finds the entry too; the name comes from the first name attribute it has.
    configParser_SetConfigString("LDAPNameAttr", "displayName sn cn");
    done = search("555-0101");
    // The order in the setting decides: the first attribute with a value gives "Able" in place of
    // the "Alice Able" of the search before.
    EXPECT_EQ(done.records, (std::vector<Record>{{"Able", "1001"}, {"Able", "555-0101"}}));

    configParser_SetConfigString("LDAPNameAttr", "cn");
    done = search("2000");
    std::vector<std::string> names = names_of(done);
    // LDAP promises no order of the entries, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alex Same", "Alex Same", "Alex Same", "Berta Desk"}));

    // Nothing found is a result too.
    done = search("9999");
    // An empty chain alone would look like a failure; only the result of the call tells the two
    // apart.
    EXPECT_TRUE(done.arrived);
    EXPECT_TRUE(done.records.empty());
}

TEST_F(DirectoryWrapper, KeyWithFilterCharactersMatchesOnlyThatLiteralNumber) {
    configParser_SetConfigString("LDAPNumbAttr", "telephoneNumber description");
    struct Case {
        const char* key;
        std::vector<std::string> names;  // the entries of the records, in order
    } const cases[] = {
        {"*", {}},
        {"*)(cn=*", {"Odd Entry", "Odd Entry"}},
        {"(0)123", {"Bracket Line"}},
        {"\\", {}},
        {"\\2a", {}},
        {"20*", {}},
        {"*)(|(objectClass=*", {}},
    };
    // Put in unescaped, "*" would ask for any entry that has the attribute and "20*" would find
    // 2000 by its beginning. The empty lists show that neither happens, while "(0)123" still finds
    // the entry that holds just these characters.
    for (const Case& c : cases) {
        const Search done = search(c.key);
        EXPECT_TRUE(done.arrived) << c.key;
        EXPECT_EQ(names_of(done), c.names) << c.key;
    }
}

TEST_F(DirectoryWrapper, BindsAnonymouslyOrAsTheConfiguredUserAndOtherwiseNot) {
    EXPECT_EQ(search("1001").bind, 0);
    support::use_directory(*directory_, true);
    EXPECT_EQ(search("1001").records.size(), 2u);

    struct Case {
        const char* key;
        std::string value;
    } const refused[] = {
        {"LDAPpswd", "wrong-password"},
        {"LDAPhost", ""},
        {"LDAPhost", "127.0.0.1/x"},
        {"LDAPhost", "127.0.0.1 127.0.0.2"},
        {"LDAPport", std::to_string(support::pick_free_port("127.0.0.1"))},
    };
    for (const Case& c : refused) {
        // Each case starts from settings that work, so only the one value changed below can cause
        // the refusal and nothing is left over from the case before.
        support::use_directory(*directory_, true);
        configParser_SetConfigString(c.key, c.value.c_str());
        const Search done = search("1001");
        EXPECT_NE(done.bind, 0) << c.key << "=" << c.value;
    }
    // The host may be given as a URI.
    support::use_directory(*directory_);
    configParser_SetConfigString("LDAPhost", "ldap://127.0.0.1");
    EXPECT_EQ(search("1001").bind, 0);
}

TEST_F(DirectoryWrapper, ServerErrorsAndRefusedFiltersAreNoResult) {
    configParser_SetConfigString("LDAPbase", "dc=missing,dc=test");
    Search done = search("1001");
    // A base that does not exist is noticed by the server, not by the client: the request goes
    // out, and the error comes back in place of a result.
    EXPECT_TRUE(done.started);
    EXPECT_FALSE(done.arrived);

    support::use_directory(*directory_);
    // The bracket is left open, so this filter is refused in the search call itself, after a good
    // bind.
    configParser_SetConfigString("LDAPNumberFilter", "(telephoneNumber=%");
    done = search("1001");
    EXPECT_EQ(done.bind, 0);
    EXPECT_FALSE(done.started);

    // The configured filter decides what is searched; the base limits where.
    configParser_SetConfigString("LDAPNumberFilter", "(&(sn=Same)(telephoneNumber=%))");
    // Without the sn term the key 2000 gives four records; Berta Desk's falls away and three stay.
    EXPECT_EQ(search("2000").records.size(), 3u);
    // The filter set above stays in force. The base is now a single entry with one number, hence
    // one record.
    configParser_SetConfigString("LDAPbase", "uid=alex.2,ou=people,dc=phone,dc=test");
    EXPECT_EQ(search("2000").records, (std::vector<Record>{{"Alex Same", "2000"}}));
}

TEST_F(DirectoryWrapper, KeepsAtMostTheConfiguredNumberOfRecords) {
    // The key 2000 has four records, so both limits really cut. A cut chain still counts as a
    // result that arrived.
    for (int max_hits : {1, 2}) {
        configParser_SetConfigInt("LDAPMaxHits", max_hits);
        const Search done = search("2000");
        EXPECT_TRUE(done.arrived);
        EXPECT_EQ(done.records.size(), static_cast<size_t>(max_hits));
    }
}

TEST_F(DirectoryWrapper, StoppedServerMakesNoCallWaitPastItsTimeOut) {
    trelvik_ldap_handle handle = nullptr;
    ASSERT_EQ(trelvik_ldap_bind(&handle), 0);
    // A stopped process keeps its sockets open, so the client sees silence and not a closed
    // connection. That is the case in which only a time-out ends the wait.
    ASSERT_EQ(kill(directory_->pid(), SIGSTOP), 0);
    // kill returns before every thread has come to rest, and one still running could answer the
    // search below.
    ASSERT_TRUE(support::wait_until([&] { return all_threads_stopped(directory_->pid()); }, std::chrono::seconds(10)));
    int msgid = 0;
    // The request can still be sent, since the kernel takes the data for the stopped process; only
    // the answer is missing.
    EXPECT_NE(trelvik_ldap_search(&handle, &msgid, "1001"), 0);
    // The second field is in microseconds: 300000 is 0.3 s.
    timeval timeout{0, 300000};
    trelvik_ldap_entry* chain = nullptr;
    EXPECT_EQ(trelvik_ldap_result(&handle, msgid, &timeout, &chain), 0);
    EXPECT_EQ(chain, nullptr);
    // A bind gives up too (after its 5 s).
    EXPECT_NE(search("1001").bind, 0);
    ASSERT_EQ(kill(directory_->pid(), SIGCONT), 0);
    // The handle bound before the stop is still open, and TearDown expects no session to be left.
    EXPECT_EQ(trelvik_ldap_ubind(&handle), 0);
    EXPECT_EQ(search("1001").records.size(), 2u);
}

TEST_F(DirectoryWrapper, PasswordIsNeitherLoggedNorStoredInClear) {
    {
        // The block ends the lock before the search starts. The capture takes the same mutex, and
        // a thread that already holds a std::mutex must not lock it again.
        std::lock_guard<std::mutex> lock(g_lines_mutex);
        g_lines.clear();
    }
    logsinkx_set_capture([](int, int, const char* text) {
        std::lock_guard<std::mutex> lock(g_lines_mutex);
        g_lines.emplace_back(text);
    });
    configParser_SetConfigInt("EnLock", 1);
    support::use_directory(*directory_, true);
    EXPECT_EQ(search("1001").records.size(), 2u);
    // A wrong password forces the failure path, where a log line about the bind is written while
    // the password is in use.
    configParser_SetConfigString("LDAPpswd", "another-secret-value");
    EXPECT_NE(search("1001").bind, 0);
    logsinkx_set_capture(nullptr);

    std::lock_guard<std::mutex> lock(g_lines_mutex);
    bool bind_failure_logged = false;
    for (const std::string& line : g_lines) {
        EXPECT_EQ(line.find(directory_->reader_password()), std::string::npos) << line;
        EXPECT_EQ(line.find("another-secret-value"), std::string::npos) << line;
        // Proves that the capture worked: with no lines at all, the two checks above would pass
        // without testing anything.
        bind_failure_logged |= line.find("bind to") != std::string::npos;
    }
    EXPECT_TRUE(bind_failure_logged);
    const std::string settings = root_.read("/config/user/user.ini");
    // The key has to be in the file, or the missing clear text would only mean that the password
    // was never written.
    EXPECT_NE(settings.find("LDAPpswd"), std::string::npos);
    EXPECT_EQ(settings.find("another-secret-value"), std::string::npos);
}

}  // namespace
}  // namespace dirquery_test
