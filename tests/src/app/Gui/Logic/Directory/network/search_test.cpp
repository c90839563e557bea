// The incremental search over the downloaded lists: fresh searches, narrowing and window copies
// told apart by the search's log lines, digit and text keys, and a search thread against the main
// thread's page loads, searches and reloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "CommonUnitsInterface.h"
#include "lists_fixture.h"
#include "support/files.h"
#include "support/xsi_documents.h"
#include "toolbelt.h"

namespace directory_test {
namespace {

constexpr int kPersonal = 4;

class SearchTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        configure();
        // Zoe's number matches the digit keys 5, 53 and 539; the others' names (keypad digits).
        fill("Personal", {personal("Amy", "222"), personal("Jewel", "100"), personal("Ken", "101"),
                          personal("Max", "+49301"), personal("Zoe", "+539")});
        fill("Group", {group("Jewel", "Other", "900")});
    }

    struct Outcome {
        std::vector<std::string> names;
        int total;
        const char* how;  // "fresh", "narrowed" or "copied"
    };
    Outcome search(const std::string& directory, const std::string& key, int from = 0, int count = 10) {
        const auto count_lines = [&](const char* text) {
            const auto lines = log_lines();
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        const auto fresh = count_lines("MyReSearch Begin");
        const auto continued = count_lines("MyIsFromLastSearch");
        ContactBroadSoftListData data;
        data.m_nIndexFrom = from;
        data.m_nCountToGet = count;
        const bool done = on_main([&](CContactBroadSoftModel& m) { return m.Search(&data, kListBase + directory, key); });
        EXPECT_TRUE(done) << key;
        for (const ContactBroadSoftItemData& d : data.m_listData) EXPECT_EQ(d.m_nType, 0) << d.m_strDisplayName;
        const char* how = count_lines("MyReSearch Begin") > fresh           ? "fresh"
                          : count_lines("MyIsFromLastSearch") > continued ? "narrowed"
                                                                          : "copied";
        return {display_names(data), data.m_nTotalCount, how};
    }
};

TEST_F(SearchTest, KeysNarrowTheLastMatchesOrSearchAfresh) {
    using V = std::vector<std::string>;
    const struct {
        const char* directory;
        const char* key;
        int from;
        int count;
        V names;
        int total;
        const char* how;
    } steps[] = {
        {"Personal", "5", 0, 10, V{"Zoe", "Jewel", "Ken"}, 3, "fresh"},  // the number match first
        {"Personal", "53", 0, 10, V{"Zoe", "Jewel", "Ken"}, 3, "narrowed"},
        {"Personal", "539", 0, 10, V{"Zoe", "Jewel"}, 2, "narrowed"},
        {"Personal", "53", 0, 10, V{"Zoe", "Jewel", "Ken"}, 3, "fresh"},
        {"Personal", "539", 0, 1, V{"Zoe"}, 2, "narrowed"},
        {"Personal", "539", 1, 1, V{"Jewel"}, 2, "copied"},
        {"Group", "539", 0, 10, V{"Jewel,Other"}, 1, "fresh"},  // another directory
        {"Personal", "49", 0, 10, V{"Max"}, 1, "fresh"},         // "+49301" without its plus
        {"Personal", "Je", 0, 10, V{"Jewel"}, 1, "fresh"},       // text, lower-cased
        {"Personal", "Jew", 0, 10, V{"Jewel"}, 1, "fresh"},      // the last key is "Je" as typed
        {"Personal", "je", 0, 10, V{"Jewel"}, 1, "fresh"},
        {"Personal", "jew", 0, 10, V{"Jewel"}, 1, "narrowed"},
        {"Personal", "jewx", 0, 10, V{}, 0, "narrowed"},
    };
    for (const auto& s : steps) {
        const Outcome o = search(s.directory, s.key, s.from, s.count);
        EXPECT_EQ(o.names, s.names) << s.directory << " " << s.key;
        EXPECT_EQ(o.total, s.total) << s.directory << " " << s.key;
        EXPECT_STREQ(o.how, s.how) << s.directory << " " << s.key;
    }
}

TEST_F(SearchTest, EmptyKeysUnknownListsAndClickActions) {
    EXPECT_EQ(search("Personal", "5").how, std::string("fresh"));
    // An empty key forgets: the same key again is a fresh search.
    ContactBroadSoftListData untouched;
    untouched.m_nTotalCount = 77;
    EXPECT_TRUE(on_main([&](CContactBroadSoftModel& m) { return m.Search(&untouched, kListBase + "Personal", ""); }));
    EXPECT_EQ(untouched.m_nTotalCount, 77);
    EXPECT_EQ(search("Personal", "5").how, std::string("fresh"));
    // Refusals.
    EXPECT_FALSE(on_main([&](CContactBroadSoftModel& m) { return m.Search(nullptr, kListBase + "Personal", "5"); }));
    EXPECT_FALSE(on_main([&](CContactBroadSoftModel& m) { return m.Search(&untouched, "", "5"); }));
    // A list that does not exist has nothing; its "search" succeeds with nothing copied.
    EXPECT_TRUE(on_main([&](CContactBroadSoftModel& m) { return m.Search(&untouched, kListBase + "Nowhere", "5"); }));
    EXPECT_TRUE(untouched.m_listData.empty());
    // Through a click action: the directory becomes the current one; an unfitting action changes nothing.
    on_main([](CContactBroadSoftModel& m) { NS_DIRECTORY::BroadSoftModelProbe::set_current_url(m, "kept"); });
    for (const char* action : {"broadsoft_phonebook_0", "broadsoft_phonebook_9", "local_contact_2"}) {
        ContactBroadSoftListData data;
        EXPECT_FALSE(on_main([&](CContactBroadSoftModel& m) { return m.SearchLocal(&data, action, "5"); })) << action;
        EXPECT_TRUE(data.m_listData.empty());
    }
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return NS_DIRECTORY::BroadSoftModelProbe::current_url(m); }), "kept");
    ContactBroadSoftListData data;
    data.m_nCountToGet = 10;
    EXPECT_TRUE(on_main([&](CContactBroadSoftModel& m) { return m.SearchLocal(&data, click(kPersonal), "ken"); }));
    EXPECT_EQ(display_names(data), std::vector<std::string>{"Ken"});
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return NS_DIRECTORY::BroadSoftModelProbe::current_url(m); }),
              kListBase + "Personal");
    // "All Contact": every list merged.
    ContactBroadSoftListData all;
    all.m_nCountToGet = 10;
    EXPECT_TRUE(on_main([&](CContactBroadSoftModel& m) { return m.SearchLocal(&all, click(0), "jewel"); }));
    EXPECT_EQ(display_names(all), (std::vector<std::string>{"Jewel", "Jewel,Other"}));
}

// Every record matches the key: its keypad name or a number for digit keys, its name for text.
bool matches(const ContactBroadSoftItemData& d, const std::string& key) {
    const auto has = [&](const std::string& text) { return CommonAPI_StringMatch(text, key, false, 1); };
    if (CommonAPI_IsSearchByT9(key))
        return has(CommonUnits_ToKeyString(d.m_strDisplayName)) || has(d.m_strNumber) || has(d.m_strMobile) ||
               has(d.m_strExtension);
    return has(d.m_strDisplayName);
}

TEST_F(SearchTest, ASearchThreadBesideTheMainThreadsLoadsSearchesAndReloads) {
    // A page of the personal directory as a download writes it.
    std::vector<support::xsi::NamedNumber> page;
    for (int i = 0; i < 200; ++i) page.push_back({"Name" + std::to_string(i) + (i % 2 ? "Jo" : "Li"), "5" + std::to_string(i)});
    root_.write("/tmp/page.xml", support::xsi::personal_document(page));
    const std::string personal = kListBase + "Personal";
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0};
    std::atomic<int> wrong{0};
    CContactBroadSoftModel& model = this->model();
    std::thread searcher([&] {
        const char* keys[] = {"5", "51", "511", "jo", "li", "name1", "5", "9"};
        for (int i = 0; !stop.load(); ++i) {
            const std::string key = keys[i % 8];
            ContactBroadSoftListData data;
            data.m_nCountToGet = 20;
            model.Search(&data, i % 3 == 0 ? std::string("All Contact") : personal, key);
            for (const auto& d : data.m_listData)
                if (!matches(d, key) || d.m_nType != 0) ++wrong;
            ++searches;
        }
    });
    for (int round = 0; round < 30; ++round) {
        on_main([&](CContactBroadSoftModel& m) {
            m.MyClearMap(false);  // the reload
            m.MyMakeReadyForDownload(personal);
            m.MyLoadDataFromFile(personal, "/tmp/page.xml");
            ContactBroadSoftListData data;
            data.m_nCountToGet = 5;
            m.SearchLocal(&data, click(kPersonal), round % 2 ? "jo" : "51");
            for (const auto& d : data.m_listData)
                if (!matches(d, round % 2 ? "jo" : "51")) ++wrong;
        });
    }
    while (searches.load() < 50) std::this_thread::yield();
    stop = true;
    searcher.join();
    EXPECT_EQ(wrong.load(), 0);
    // After the last load the list is whole.
    EXPECT_EQ(names("Personal").size(), 200u);
}

}  // namespace
}  // namespace directory_test
