// Searches of the LDAP directory logic against slapd: the finished job on the calling thread or on
// the thread given, sorting by setting, refused requests, and the LDAP job's exact match and
// failures against the real server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TaskActionInterface.h"
#include "TaskActionThreadManager.h"
#include "dirqueryx.h"
#include "dirscout.h"
#include "support/app_host.h"
#include "support/directory_settings.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/slapd_directory.h"
#include "support/task_jobs.h"

namespace {

using NS_TA::CLdapAction;
using ORV_MsgQueueHelper::chProcessLocal;

// A plain copy of a job's entry that can be compared, and that outlives the job.
struct Item {
    std::string name;
    std::string number;
    bool operator==(const Item& other) const { return name == other.name && number == other.number; }
};

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// Item.
void PrintTo(const Item& item, std::ostream* out) { *out << "{" << item.name << ", " << item.number << "}"; }

std::vector<Item> items_of(const CLdapAction& job) {
    std::vector<Item> items;
    for (const NS_TA::LDAPITEMINFO& item : job.GetDataList()) items.push_back({item.strName, item.strNumber});
    return items;
}

std::string current_thread_name() {
    auto* thread = chProcessLocal::GetCurrentLocalThread();
    // Empty on a thread for which the helper has no object.
    return thread ? thread->GetThreadName() : "";
}

// What the callback saw of the finished job, read in the call (the job goes right after it).
struct Answer {
    int request_type = 0;
    std::string number;
    bool succeeded = false;
    // The defaults describe a failure, so an Answer that was never filled in cannot pass for a
    // good one.
    NS_TA::TaskActionErrorType error = NS_TA::TA_UNKNOWN_ERROR;
    std::vector<Item> items;
    std::string thread;
};

// A search starts on the app host's main thread, the observer notes the thread that carries it
// out, and the callback copies the finished job into answers_ and wakes the waiting test. mutex_
// guards answers_ and searched_on_, which are written on those threads and read on the test's.
class DirectorySearch : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::SlapdDirectory::available(), "slapd or ldap-utils is not installed");
        directory_ = std::make_unique<support::SlapdDirectory>(root_);
        support::use_directory(*directory_);
        // The observer holds this, so TearDown has to take it off before the fixture goes.
        dirqueryx_set_search_observer([this](const char*) {
            std::lock_guard<std::mutex> lock(mutex_);
            searched_on_.push_back(current_thread_name());
        });
        Ldap_Init();
    }

    void TearDown() override {
        // Comes first, so that no new request is accepted while the callback and the host are
        // taken down.
        Ldap_Final();
        if (host_) {
            // The callback is destroyed on the thread that made it, which needs the host still
            // running. Tests that never call make_callback have no host.
            host_->run([this] { callback_.reset(); });
            host_.reset();
        }
        NS_TA::CTaskActionThreadManager::RemoveInstance();
        dirqueryx_set_search_observer({});
        // Looked at last, when nothing is left that could still hold a session.
        EXPECT_EQ(dirqueryx_open_sessions(), 0);
    }

    // A callback object made on the main thread that keeps what it is handed.
    void make_callback() {
        host_ = std::make_unique<support::AppHost>(root_);
        host_->run([this] {
            callback_ = std::make_unique<support::TestCallback>();
            callback_->on_call([this](NS_TA::CTaskAction* job) {
                Answer answer;
                answer.request_type = job->GetRequestType();
                answer.succeeded = job->IsOperationSucceed();
                answer.error = job->GetTaskActionErrorType();
                answer.thread = current_thread_name();
                // A job of another kind leaves number and items empty, and the test's comparison
                // then fails.
                if (auto* ldap = dynamic_cast<CLdapAction*>(job)) {
                    answer.number = ldap->GetNumber();
                    answer.items = items_of(*ldap);
                }
                {
                    // The inner block gives the lock back before the notify, so the woken thread
                    // does not have to wait for it.
                    std::lock_guard<std::mutex> lock(mutex_);
                    answers_.push_back(answer);
                }
                answered_.notify_all();
            });
        });
    }

    // Starts a search from the main thread; the one answer that comes back. The answer is kept
    // by the callback's action, which runs after the trace records the call and, with a thread
    // given, on that thread: wait for the answer itself.
    Answer search_from_main(const char* key, ORV_MsgQueueHelper::chThreadLocal* thread = nullptr) {
        EXPECT_TRUE(host_->call([&] { return Ldap_SearchAsync(key, 0, 0, callback_.get(), thread); }));
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked before waiting too, so an answer that came before this line is
        // not missed.
        EXPECT_TRUE(answered_.wait_for(lock, std::chrono::seconds(30), [this] { return !answers_.empty(); }));
        EXPECT_EQ(answers_.size(), 1u);
        // After a time-out the vector is empty and back() would be undefined; the default Answer
        // lets the test go on and fail in its checks.
        Answer answer = answers_.empty() ? Answer() : answers_.back();
        // Emptied so that the next search of the same test again expects exactly one.
        answers_.clear();
        return answer;
    }

    std::vector<std::string> searched_on() {
        // Returns a copy made under the lock, since the observer may add to the list at any time.
        std::lock_guard<std::mutex> lock(mutex_);
        return searched_on_;
    }

    // Declared first and so destroyed last: the directory and the host are both built on this
    // root.
    support::PhoneRoot root_;
    std::unique_ptr<support::SlapdDirectory> directory_;
    std::unique_ptr<support::AppHost> host_;
    std::unique_ptr<support::TestCallback> callback_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<Answer> answers_;
    std::vector<std::string> searched_on_;
};

TEST_F(DirectorySearch, FinishedJobReachesTheCallbackOnTheCallingThread) {
    make_callback();
    const Answer answer = search_from_main("1001");
    EXPECT_EQ(answer.request_type, NS_TA::TA_REQUEST_LDAP);
    EXPECT_EQ(answer.number, "1001");
    EXPECT_TRUE(answer.succeeded);
    EXPECT_EQ(answer.items, (std::vector<Item>{{"Alice Able", "1001"}, {"Alice Able", "555-0101"}}));
    EXPECT_EQ(answer.thread, "app_ziRazod");
    // One search only, and on a thread other than the caller's, so waiting for the server does not
    // hold up the main thread.
    EXPECT_EQ(searched_on(), std::vector<std::string>{"ThreadPostLDAP"});
}

TEST_F(DirectorySearch, FinishedJobReachesTheCallbackOnTheThreadGiven) {
    make_callback();
    auto* worker = chProcessLocal::GetLocalThreadByName("ThreadLocalContactSearch");
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(search_from_main("1001", worker).thread, "ThreadLocalContactSearch");
    // The thread given stays the callback object's place of delivery.
    EXPECT_EQ(search_from_main("1001").thread, "ThreadLocalContactSearch");
}

TEST_F(DirectorySearch, ResultIsSortedByNameThenNumberWhenConfigured) {
    make_callback();
    configParser_SetConfigInt("LDAPSort", 1);
    // Equal names are ordered by number, "2000" before "555-0199", and the two equal records both
    // stay.
    EXPECT_EQ(search_from_main("2000").items,
              (std::vector<Item>{{"Alex Same", "2000"}, {"Alex Same", "2000"}, {"Alex Same", "555-0199"},
                                 {"Berta Desk", "2000"}}));
}

TEST_F(DirectorySearch, SearchWithoutServerComesBackFailed) {
    make_callback();
    // The settings still name the server's address, but nothing listens there any more.
    directory_->stop();
    const Answer answer = search_from_main("1001");
    EXPECT_FALSE(answer.succeeded);
    // The job fails at the bind, before any search, and still reaches the callback, so a caller is
    // not left waiting.
    EXPECT_EQ(answer.error, NS_TA::TA_LDAP_NOT_BOUND);
    EXPECT_TRUE(answer.items.empty());
}

TEST_F(DirectorySearch, RefusedRequestsStartNothing) {
    make_callback();
    // Each case is wrong in one point only, so the refusal can be put down to that point.
    struct Case {
        const char* name;
        bool started;
        const char* key;
        int start;
        int count;
        bool callback;
    } const cases[] = {
        {"not started", false, "1001", 0, 0, true}, {"null key", true, nullptr, 0, 0, true},
        {"no callback", true, "1001", 0, 0, false}, {"negative start", true, "1001", -1, 0, true},
        {"negative count", true, "1001", 0, -1, true},
    };
    for (const Case& c : cases) {
        // Ldap_Init runs again for each of the later cases, also when it is already started. The
        // last case leaves it started for the accepted request below.
        if (c.started) {
            Ldap_Init();
        } else {
            Ldap_Final();
        }
        EXPECT_FALSE(host_->call([&] {
            return Ldap_SearchAsync(c.key, c.start, c.count, c.callback ? callback_.get() : nullptr, nullptr);
        })) << c.name;
    }
    // Both kinds of page the callers ask for are accepted.
    EXPECT_TRUE(host_->call([&] { return Ldap_SearchAsync("1001", 20, 1000, callback_.get(), nullptr); }));
    ASSERT_TRUE(callback_->trace()->wait_calls(1));
    // An empty round through the main thread gives a second call already waiting there the chance
    // to arrive before the calls are counted.
    host_->run([] {});
    // Both counts cover the whole test: the five refused requests added neither a call nor a
    // search.
    EXPECT_EQ(callback_->trace()->calls().size(), 1u);
    EXPECT_EQ(searched_on().size(), 1u);
}

TEST_F(DirectorySearch, ExactMatchKeepsTheFirstEqualNumberOrNothing) {
    // The key 2000 finds several records with that number, and exact match keeps one. The key "555
    // 0101" finds an entry on the server, but neither of its numbers is the same text, so exact
    // match leaves nothing; without it both numbers come back.
    struct Case {
        const char* key;
        bool exact;
        std::vector<std::string> numbers;
    } const cases[] = {
        {"2000", true, {"2000"}},
        {"555-0199", true, {"555-0199"}},
        // The server matches numbers without their blanks and hyphens; none of them equals this key.
        {"555 0101", true, {}},
        {"555 0101", false, {"1001", "555-0101"}},
    };
    for (const Case& c : cases) {
        // The job is run directly on the test's thread, without host or callback, and belongs to
        // the test until it is destroyed below.
        CLdapAction* job = TaskAction_CreateLdapAction();
        job->SetNumber(c.key);
        job->SetExactMatchFlag(c.exact);
        EXPECT_TRUE(TaskAction_ExecAction(job)) << c.key;
        // An empty list after exact match is a success, not a failure.
        EXPECT_TRUE(job->IsOperationSucceed()) << c.key;
        std::vector<std::string> numbers;
        for (const Item& item : items_of(*job)) numbers.push_back(item.number);
        EXPECT_EQ(numbers, c.numbers) << c.key;
        // Checked before the job is destroyed: running it has to close the session, not its
        // destruction.
        EXPECT_EQ(dirqueryx_open_sessions(), 0) << "unbound after the search";
        EXPECT_EQ(TaskAction_DestroyLdapAction(job), 0);
    }
}

}  // namespace
