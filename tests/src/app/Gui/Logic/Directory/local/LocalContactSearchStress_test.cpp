// The background search walks the phone book on its worker while the main thread keeps changing
// it: every page it hands back is a page of matches, and nothing it remembers outlives its record
// (AddressSanitizer), nor does it race with the changes (ThreadSanitizer).
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommonUnitsInterface.h"
#include "LocalContactSearchAction.h"
#include "LocalContactsFixture.h"
#include "support/wait.h"
#include "toolbelt.h"

namespace local_contacts_test {
namespace {

using namespace NS_DIRECTORY;

const char* const kKeys[] = {"c", "c1", "c12", "c123", "5", "55", "555", "5551", "2", "22"};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Asks the next search each time a page came back, checking the page, until it is stopped.
class SearchLoop : public NS_TA::CTaskActionCallbackBase {
public:
    explicit SearchLoop(CContactGeneralModel* model) : model_(model) {}

    bool Next() {
        const int round = rounds_.load();
        return model_->SearchAsync(round % 4 == 0 ? "local_contact_3" : "local_contact_0", kKeys[round % kKeyCount],
                                   round % 3, 5, this);
    }
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override {
        const ContactGeneralSearchItemListData page = static_cast<CLocalContactSearchAction*>(job)->GetSearchResult();
        const std::string key = CommonAPI_StringConvert(page.m_strSearchKey, 1);
        if (page.m_listData.size() > 5 || page.m_nTotalCount < static_cast<int>(page.m_listData.size())) ++bad_;
        for (const ContactGeneralItemData& entry : page.m_listData) {
            const bool matches = CommonAPI_IsSearchByT9(key)
                                     ? CommonAPI_StringMatch(entry.m_strMobileNumber, key, false, 1) ||
                                           CommonAPI_StringMatch(entry.m_strOfficeNumber, key, false, 1) ||
                                           CommonAPI_StringMatch(CommonUnits_ToKeyString(entry.m_strDisplayName),
                                                                 key, false, 1)
                                     : CommonAPI_StringMatch(entry.m_strDisplayName, key, false, 1);
            if (!matches || entry.m_strGroupName == "Blacklist") ++bad_;
        }
        ++rounds_;
        if (!stop_.load() && !Next()) ++refused_;
    }

    std::atomic<int> rounds_{0};
    std::atomic<int> bad_{0};
    std::atomic<int> refused_{0};  // refused while a reload ran
    std::atomic<bool> stop_{false};

private:
    CContactGeneralModel* model_;
};

TEST_F(LocalContactsTest, ABackgroundSearchWalksWhileTheMainThreadChangesThePhoneBook) {
    std::vector<std::string> contacts;
    for (int i = 0; i < 300; ++i)
        contacts.push_back(Contact("c" + std::to_string(100 + i), i % 7 == 0 ? "1" : i % 3 == 0 ? "3" : "0",
                                   "555" + std::to_string(1000 + i)));
    WriteContacts(contacts);
    CContactGeneralModel* model = Open();
    std::unique_ptr<SearchLoop> loop;
    Main([&] {
        loop = std::make_unique<SearchLoop>(model);
        ASSERT_TRUE(loop->Next());
    });

    for (int i = 0; i < 60; ++i) {
        const std::string name = "c" + std::to_string(100 + i * 4);
        Main([&] {
            model->AddContact(Record("c9" + std::to_string(i), "All Contacts", "5559" + std::to_string(i)));
            model->UpdateContactData(name, Record(name + "x", "Family", "5551" + std::to_string(i)));
            model->RemoveContact("c" + std::to_string(101 + i * 4));
            model->SetContactGroupId("c" + std::to_string(102 + i * 4), 1);
            if (i % 10 == 0) model->AddGroup(GroupRecord("g" + std::to_string(i)));
            if (i % 10 == 5) model->RemoveGroup("g" + std::to_string(i - 5));
            if (i % 20 == 10) model->RemoveGroup("Family");
            if (i % 20 == 15) model->AddGroup(GroupRecord("Family"));
            if (i % 15 == 7) model->ReloadGroupAndItemByHttp();
        });
        // Let a reload's job come back now and then.
        if (i % 15 == 7)
            support::wait_until([&] { return !Main([&] { return model->IsReloadGroupAndItemByHttp(); }); },
                                std::chrono::seconds(10));
        // A refused search (during a reload) starts the loop again.
        Main([&] {
            if (loop->refused_.exchange(0) > 0) loop->Next();
        });
    }
    const int before = loop->rounds_.load();
    ASSERT_TRUE(support::wait_until([&] { return loop->rounds_.load() > before + 3; }, std::chrono::seconds(20)));
    // Stopped on the main thread; a search still out is detached with the loop.
    const std::pair<int, int> seen = Main([&] {
        loop->stop_ = true;
        const std::pair<int, int> counts(loop->rounds_.load(), loop->bad_.load());
        loop.reset();
        return counts;
    });
    EXPECT_GT(seen.first, 20);
    EXPECT_EQ(seen.second, 0);
}

}  // namespace
}  // namespace local_contacts_test
