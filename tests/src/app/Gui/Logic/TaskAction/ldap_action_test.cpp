// The LDAP search job over the scripted LDAP client wrapper: the error kinds and when the server
// is asked, the entries kept with the exact-match and sort flags, the unbind, and the worker.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TaskActionInterface.h"
#include "dirqueryx.h"
#include "jobs_fixture.h"
#include "support/app_host.h"
#include "support/task_jobs.h"

namespace {

using NS_TA::CLdapAction;
using NS_TA::LDAPITEMINFO;

struct Item {
    std::string name;
    std::string number;
    bool operator==(const Item& other) const { return name == other.name && number == other.number; }
};

void PrintTo(const Item& item, std::ostream* out) { *out << "{" << item.name << ", " << item.number << "}"; }

std::vector<Item> items_of(const CLdapAction& job) {
    std::vector<Item> items;
    for (const LDAPITEMINFO& item : job.GetDataList()) items.push_back({item.strName, item.strNumber});
    return items;
}

// A job from the flat interface; destroyed with it.
struct LdapJob {
    LdapJob() : job(TaskAction_CreateLdapAction()) {}
    ~LdapJob() { EXPECT_EQ(TaskAction_DestroyLdapAction(job), 0); }
    CLdapAction* operator->() const { return job; }
    CLdapAction* job;
};

class LdapJobTest : public JobsTest {
protected:
    void TearDown() override {
        dirqueryx_set_search_observer({});
        dirqueryx_set_script(nullptr);
        EXPECT_EQ(dirqueryx_open_sessions(), 0);
        JobsTest::TearDown();
    }

    // Runs a synchronous search of `key` against `script`.
    static bool run(CLdapAction* job, const dirqueryx_script& script, const std::string& key) {
        dirqueryx_set_script(&script);
        job->SetNumber(key);
        return TaskAction_ExecAction(job);
    }
};

TEST_F(LdapJobTest, FailuresGiveTheirErrorKindAnEmptyListAndAskTheServerOnlyForUsableKeys) {
    dirqueryx_script works;
    works.entries = {{"Alice Able", "1001"}};
    dirqueryx_script no_bind = works, refused = works, silent = works;
    no_bind.bind = false;
    refused.search = false;
    silent.result = false;
    const std::string key49(49, '7');
    struct Case {
        const char* name;
        const dirqueryx_script* script;
        std::string key;
        bool done;
        NS_TA::TaskActionErrorType error;
        int searches;
    } const cases[] = {
        {"no bind", &no_bind, "1001", false, NS_TA::TA_LDAP_NOT_BOUND, 0},
        {"empty key", &works, "", false, NS_TA::TA_LDAP_KEY_EMPTY, 0},
        {"50 characters", &works, key49 + "7", false, NS_TA::TA_LDAP_SEARCH_FAILED, 0},
        {"49 characters", &works, key49, true, NS_TA::TA_SUCCESS, 1},
        {"search refused", &refused, "1001", false, NS_TA::TA_LDAP_SEARCH_FAILED, 1},
        {"no result in time", &silent, "1001", false, NS_TA::TA_LDAP_RESULT_FAILED, 1},
    };
    for (const Case& c : cases) {
        LdapJob job;
        job->GetDataList().push_back({"left", "over"});
        EXPECT_EQ(run(job.job, *c.script, c.key), c.done) << c.name;
        EXPECT_EQ(job->GetTaskActionErrorType(), c.error) << c.name;
        EXPECT_EQ(job->GetDataList().size(), c.done ? 1u : 0u) << c.name;
        const dirqueryx_record record = dirqueryx_recorded();
        EXPECT_EQ(record.searches, c.searches) << c.name;
        EXPECT_EQ(record.key, c.searches > 0 ? c.key : "") << c.name;
        EXPECT_EQ(record.timeout.tv_sec, record.results > 0 ? 15 : 0) << c.name;  // every wait is 15 s
        EXPECT_EQ(record.timeout.tv_usec, 0) << c.name;
    }
}

TEST_F(LdapJobTest, WriteIsRefusedButCountsAsDone) {
    LdapJob job;
    job->SetRead(false);
    job->SetNumber("1001");
    dirqueryx_script script;
    dirqueryx_set_script(&script);
    EXPECT_TRUE(TaskAction_ExecAction(job.job));
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_LDAP_WRITE_NOT_SUPPORTED);
    EXPECT_EQ(dirqueryx_recorded().binds, 0);
}

TEST_F(LdapJobTest, FlagsChooseWhichEntriesAreKeptAndTheirOrder) {
    dirqueryx_script script;
    script.entries = {{"Carl", "2000"}, {"Alex", "555"}, {"Alex", "2000"}, {"Berta", "2000"}, {"Alex", "2000"}};
    struct Case {
        const char* name;
        bool exact;
        bool sort;
        std::string key;
        std::vector<Item> items;
    } const cases[] = {
        {"all, as found", false, false, "2000", {{"Carl", "2000"}, {"Alex", "555"}, {"Alex", "2000"}, {"Berta", "2000"}, {"Alex", "2000"}}},
        {"sorted by name, then number", false, true, "2000",
         {{"Alex", "2000"}, {"Alex", "2000"}, {"Alex", "555"}, {"Berta", "2000"}, {"Carl", "2000"}}},
        {"exact: the first equal number", true, false, "2000", {{"Carl", "2000"}}},
        {"exact: a later equal number", true, true, "555", {{"Alex", "555"}}},
        {"exact: no equal number", true, false, "200", {}},
    };
    for (const Case& c : cases) {
        LdapJob job;
        job->SetExactMatchFlag(c.exact);
        job->SetSortFlag(c.sort);
        EXPECT_TRUE(run(job.job, script, c.key)) << c.name;
        EXPECT_TRUE(job->IsOperationSucceed()) << c.name;
        EXPECT_EQ(items_of(*job.job), c.items) << c.name;
        EXPECT_EQ(job->GetNumber(), c.key);
    }
}

TEST_F(LdapJobTest, SuccessUnbindsAtOnceAFailedSearchWhenTheJobGoes) {
    dirqueryx_script script;
    {
        LdapJob job;
        EXPECT_TRUE(run(job.job, script, "1001"));
        EXPECT_EQ(dirqueryx_open_sessions(), 0);
        EXPECT_EQ(dirqueryx_recorded().unbinds, 1);
    }
    script.result = false;
    {
        LdapJob job;
        EXPECT_FALSE(run(job.job, script, "1001"));
        EXPECT_EQ(dirqueryx_open_sessions(), 1);
    }
    EXPECT_EQ(dirqueryx_open_sessions(), 0);
    EXPECT_EQ(dirqueryx_recorded().unbinds, 1);
}

TEST_F(LdapJobTest, AsynchronousSearchRunsOnTheLdapWorkerAndComesBackToTheCallingThread) {
    std::mutex mutex;
    std::vector<std::string> workers;
    dirqueryx_set_search_observer([&](const char*) {
        auto* thread = ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread();
        std::lock_guard<std::mutex> lock(mutex);
        workers.push_back(thread ? thread->GetThreadName() : "");
    });
    dirqueryx_script script;
    script.entries = {{"Alice Able", "1001"}};
    dirqueryx_set_script(&script);
    support::AppHost host(root_);
    std::unique_ptr<support::TestCallback> callback;
    CLdapAction* job = nullptr;
    host.run([&] {
        callback = std::make_unique<support::TestCallback>();
        job = TaskAction_CreateLdapAction();
        job->SetSync(false);
        job->SetNumber("1001");
        job->SetCallback(callback.get());
        EXPECT_TRUE(TaskAction_ExecAction(job));
    });
    ASSERT_TRUE(callback->trace()->wait_calls(1));
    EXPECT_EQ(callback->trace()->calls()[0].thread, host.thread_id());
    EXPECT_EQ(items_of(*job), (std::vector<Item>{{"Alice Able", "1001"}}));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(workers, std::vector<std::string>{"ThreadPostLDAP"});
    }
    host.run([&] {
        TaskAction_DestroyLdapAction(job);
        callback.reset();
    });
}

}  // namespace
