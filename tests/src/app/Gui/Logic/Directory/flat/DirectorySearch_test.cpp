// The background search of the local phone book started through the flat interface: a burst of
// keys behind a busy worker runs once with the last key, and the result comes back on the main
// thread.
#include <atomic>
#include <thread>

#include "FlatFixture.h"
#include "LocalContactSearchAction.h"
#include "TaskActionCallbackBase.h"
#include "TaskActionInterface.h"
#include "support/task_jobs.h"
#include "support/wait.h"

namespace local_contacts_test {
namespace {

// The requester: keeps what each hand-back brought.
class Requester : public NS_TA::CTaskActionCallbackBase {
public:
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override {
        auto* search = static_cast<NS_DIRECTORY::CLocalContactSearchAction*>(job);
        std::lock_guard<std::mutex> lock(mutex_);
        pages_.push_back(search->GetSearchResult());
        errors_.push_back(job->GetTaskActionErrorType());
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<NS_DIRECTORY::ContactGeneralSearchItemListData> pages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pages_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    std::vector<int> errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::vector<NS_DIRECTORY::ContactGeneralSearchItemListData> pages_;
    std::vector<int> errors_;
    std::vector<std::thread::id> threads_;
};

// A job of the contact-search worker that waits at the gate; its trace outlives it.
std::shared_ptr<support::JobTrace> Occupy(support::Gate& gate) {
    support::TestJob* job = NS_TA::CreateObject<support::TestJob>();
    job->type(NS_TA::TA_REQUEST_SUPER_SEARCH).async().hold(gate);
    auto trace = job->trace();
    EXPECT_TRUE(TaskAction_ExecAction(job));
    job->Release();
    return trace;
}

TEST_F(FlatTest, AQuickBurstOfKeysSearchesOnceWithTheLastKeyAndAnswersOnTheMainThread) {
    WriteGroups(DefaultGroups());
    WriteContacts({Element("contact", {{"display_name", "Ann"}, {"mobile_number", "1230"}, {"group_id_name", "2"}}),
                   Element("contact", {{"display_name", "Bob"}, {"mobile_number", "1299"}, {"group_id_name", "2"}}),
                   Element("contact", {{"display_name", "Cy"}, {"mobile_number", "1234"}, {"group_id_name", "1"}}),
                   Element("contact", {{"display_name", "Dee"}, {"mobile_number", "9123"}, {"group_id_name", "3"}})});
    Open();
    auto requester = Main([] { return std::make_shared<Requester>(); });
    support::Gate gate;
    auto busy = Occupy(gate);
    ASSERT_TRUE(busy->wait_started());
    NS_DIRECTORY::ContactGeneralSearchItemListData page;
    page.m_nIndexFrom = 0;
    page.m_nCountToGet = 1;  // a page of one: the total still counts every match
    for (const char* key : {"1", "12", "123"})
        EXPECT_EQ(Main([&] { return Directory_SearchWithMutlNumberAsync(&page, "All Contacts", key, requester.get()); }),
                  1)
            << key;
    EXPECT_EQ(Main([&] { return Directory_SearchWithMutlNumberAsync(&page, "All Contacts", nullptr, requester.get()); }),
              0);
    EXPECT_EQ(Main([&] { return Directory_SearchWithMutlNumberAsync(&page, "No Such Group", "1", requester.get()); }), 0);
    gate.open();
    // A job posted after the searches has run: so has every search that was going to.
    auto after = Occupy(gate);
    ASSERT_TRUE(after->wait_destroyed());
    ASSERT_TRUE(support::wait_until([&] { return !requester->pages().empty(); }, std::chrono::seconds(10)));
    Main([] {});
    const auto pages = requester->pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].m_strSearchKey, "123");
    EXPECT_EQ(pages[0].m_nTotalCount, 2);  // Ann and Dee; Cy is blacklisted
    EXPECT_EQ(pages[0].m_listData.size(), 1u);
    EXPECT_EQ(requester->errors(), std::vector<int>{0});
    EXPECT_EQ(requester->threads(), std::vector<std::thread::id>{host_->thread_id()});
    Main([&] { requester.reset(); });
}

TEST_F(FlatTest, TheSearchJobTellsItsOutcomeByItsErrorKind) {
    WriteContacts({Element("contact", {{"display_name", "Ann"}, {"mobile_number", "1230"}, {"group_id_name", "2"}})});
    Open();
    Main([] {
        NS_DIRECTORY::CLocalContactSearchAction* job = TaskAction_CreateLocalContactSearchAction();
        ASSERT_NE(job, nullptr);
        job->SetSearchGroupId(0);
        job->SetSearchCount(10);
        struct Case {
            bool read;
            const char* key;
            bool done;
            int error;
        };
        for (const Case& c : {Case{false, "a", false, 46}, Case{true, "zzz", false, 70}, Case{true, "an", true, 0},
                              Case{true, "", true, 0}}) {
            SCOPED_TRACE(c.key);
            job->SetRead(c.read);
            job->SetSearchString(c.key);
            EXPECT_EQ(job->Exec(), c.done);
            EXPECT_EQ(job->GetTaskActionErrorType(), c.error);
        }
        TaskAction_DestroyLocalContactSearchAction(job);
        TaskAction_DestroyLocalContactSearchAction(nullptr);
    });
}

}  // namespace
}  // namespace local_contacts_test
