// The incremental search of the local phone book: fresh searches, narrowing and page copies, digit
// and text keys, the group filter, the multi-number window and the refusals.
#include <functional>
#include <string>
#include <vector>

#include "ContactGeneralSearchHelper.h"
#include "LocalContactsFixture.h"
#include "toolbelt.h"

namespace local_contacts_test {
namespace {

using NS_DIRECTORY::CContactGeneralSearchHelper;
using NS_DIRECTORY::ContactGeneralSearchItemListData;

// One search's outcome: the result, the page's names, its total, and how many matches it tried.
struct Outcome {
    bool found = false;
    std::vector<std::string> names;
    int total = -1;
    unsigned long tried = 0;
};

class LocalContactSearchTest : public LocalContactsTest {
protected:
    // The helper searches on the main thread, where the model lives.
    Outcome Find(const std::string& key, int group = 0, int from = 0, int count = 10, bool multi = false) {
        return Main([&] {
            ContactGeneralSearchItemListData page;
            page.m_nIndexFrom = from;
            page.m_nCountToGet = count;
            Outcome outcome;
            const unsigned long before = toolbeltx_match_count();
            outcome.found = helper_.Search(&page, group, key, multi);
            outcome.tried = toolbeltx_match_count() - before;
            for (const ContactGeneralItemData& entry : page.m_listData) outcome.names.push_back(entry.m_strDisplayName);
            outcome.total = page.m_nTotalCount;
            if (outcome.found && !key.empty()) {
                EXPECT_EQ(page.m_strSearchKey, key);
            }
            return outcome;
        });
    }

    CContactGeneralSearchHelper helper_;
};

using NameList = std::vector<std::string>;

TEST_F(LocalContactSearchTest, AKeyOneCharacterLongerNarrowsTheLastMatches) {
    // Name indexes: "abe" 223, "ace" 223, "bad" 223, "cat" 228, "dog" 364, "ada" 232.
    WriteContacts({Contact("abe", "0"), Contact("ace", "0"), Contact("ada", "0"), Contact("bad", "3"),
                   Contact("cat", "0", "700"), Contact("dog", "0", "228")});
    CContactGeneralModel* model = Open();
    const size_t contacts = model->GetItemList().size();

    const Outcome two = Find("2");
    EXPECT_EQ(two.names, (NameList{"dog", "abe", "ace", "ada", "bad", "cat"}));  // the number match first
    EXPECT_GE(two.tried, contacts);
    const Outcome twentyTwo = Find("22");
    EXPECT_EQ(twentyTwo.names, (NameList{"dog", "abe", "ace", "bad", "cat"}));
    EXPECT_LE(twentyTwo.tried, 4 * two.names.size());  // the six remembered, not the phone book
    const Outcome last = Find("228");
    EXPECT_EQ(last.names, (NameList{"dog", "cat"}));
    EXPECT_LE(last.tried, 4 * twentyTwo.names.size());
    EXPECT_EQ(last.total, 2);

    // Shorter again: afresh over the whole phone book.
    const Outcome back = Find("22");
    EXPECT_EQ(back.names, twentyTwo.names);
    EXPECT_GE(back.tried, contacts);
    // The same key, another page: copied without matching.
    const Outcome page = Find("22", 0, 2, 2);
    EXPECT_EQ(page.names, (NameList{"ace", "bad"}));
    EXPECT_EQ(page.total, 5);
    EXPECT_EQ(page.tried, 0u);
    // The same key in another group: afresh ("bad" is the one in group 3).
    EXPECT_EQ(Find("22", 3).names, NameList{"bad"});
    // A key changed in another way than by one character: afresh.
    EXPECT_GE(Find("23").tried, contacts);
    EXPECT_GE(Find("2345").tried, contacts);
}

TEST_F(LocalContactSearchTest, DigitKeysListNumberMatchesFirstAndEachContactOnce) {
    WriteContacts({Contact("alan", "0"),             // name index 2526
                   Contact("Bea", "0", "0800252"),   // 232
                   Contact("cal", "0", "22525"),     // 225
                   Contact("zed", "0", "5252")});    // 933
    CContactGeneralModel* model = Open();
    ASSERT_EQ(Names(model), (NameList{"alan", "Bea", "cal", "zed"}));

    // Whatever their place in the phone book, number matches come before name matches.
    EXPECT_EQ(Find("252").names, (NameList{"Bea", "cal", "zed", "alan"}));
    EXPECT_EQ(Find("2526").names, (NameList{"alan"}));
    // "cal" matches by number and by name: once.
    EXPECT_EQ(Find("225").names, (NameList{"cal"}));
    EXPECT_EQ(Find("23").names, (NameList{"Bea"}));
    // Text keys match the display name in either case; the page echoes the key as typed.
    EXPECT_EQ(Find("A").names, (NameList{"alan", "Bea", "cal"}));
    EXPECT_EQ(Find("AL").names, (NameList{"alan", "cal"}));
    EXPECT_EQ(Find("al ").names, NameList{});
}

TEST_F(LocalContactSearchTest, BlacklistedContactsAreFoundOnlyInTheBlacklist) {
    WriteContacts({Contact("ann", "0"), Contact("andy", "1"), Contact("anton", "3")});
    Open();
    EXPECT_EQ(Find("an", 0).names, (NameList{"ann", "anton"}));
    EXPECT_EQ(Find("an", 1).names, (NameList{"andy"}));
    EXPECT_EQ(Find("an", 3).names, (NameList{"anton"}));
    EXPECT_EQ(Find("26", 1).names, (NameList{"andy"}));
}

TEST_F(LocalContactSearchTest, AnEmptyKeyForgetsAndRefusalsChangeNothing) {
    WriteContacts({Contact("ann", "0"), Contact("bob", "0")});
    Open();
    ASSERT_EQ(Find("a").names, (NameList{"ann"}));

    // Refused: nothing remembered is lost, so the next key still narrows.
    struct Refusal {
        const char* what;
        std::function<bool()> search;
    };
    const Refusal refusals[] = {
        {"a negative group", [&] {
             ContactGeneralSearchItemListData page;
             return helper_.Search(&page, -1, "an", false);
         }},
        {"no page", [&] { return helper_.Search(nullptr, 0, "an", false); }},
    };
    for (const Refusal& refusal : refusals) EXPECT_FALSE(Main(refusal.search)) << refusal.what;
    EXPECT_LE(Find("an").tried, 4u);

    // An empty key: true, the page untouched, and the next search starts afresh.
    const bool cleared = Main([&] {
        ContactGeneralSearchItemListData page;
        page.m_nTotalCount = 77;
        page.m_strSearchKey = "kept";
        return helper_.Search(&page, 0, "", false) && page.m_nTotalCount == 77 && page.m_strSearchKey == "kept" &&
               page.m_listData.empty();
    });
    EXPECT_TRUE(cleared);
    EXPECT_GE(Find("ann").tried, 2u);

    // Without the model.
    Main([] { CContactGeneralModel::ReleaseInstance(); });
    EXPECT_FALSE(Find("ann").found);
}

TEST_F(LocalContactSearchTest, TheMultiNumberWindowCountsThreeEntriesPerContact) {
    std::vector<std::string> contacts;
    for (int i = 0; i < 12; ++i) contacts.push_back(Contact("n" + std::to_string(10 + i), "0"));
    WriteContacts(contacts);
    Open();

    const Outcome first = Find("n", 0, 0, 10, true);
    EXPECT_TRUE(first.found);
    EXPECT_EQ(first.names.size(), 10u);
    EXPECT_EQ(first.total, 12);
    // Position 30 lies within three times the twelve matches: accepted, though no contact is there.
    const Outcome far = Find("n", 0, 30, 5, true);
    EXPECT_TRUE(far.found);
    EXPECT_TRUE(far.names.empty());
    EXPECT_EQ(far.total, 12);
    EXPECT_FALSE(Find("n", 0, 30, 5, false).found);
    EXPECT_FALSE(Find("n", 0, 36, 5, true).found);
}

TEST_F(LocalContactSearchTest, NarrowingDropsWhatNoLongerMatchesAndHidesWhatLostItsGroup) {
    WriteGroups(DefaultGroups());
    WriteContacts({Contact("ann", "3"), Contact("anna", "0"), Contact("andy", "0")});
    CContactGeneralModel* model = Open();
    ASSERT_EQ(Find("an").names, (NameList{"andy", "ann", "anna"}));

    // The group file loses group 3; the groups are read again (the contacts stay as they are).
    WriteGroups({Group(0, "All Contacts", 1), Group(1, "Blacklist", 1)});
    ASSERT_TRUE(Main([&] { return model->ReloadGroupXml(); }));

    const Outcome narrowed = Find("ann");
    EXPECT_EQ(narrowed.names, (NameList{"anna"}));  // "andy" dropped; "ann" kept but not shown
    EXPECT_EQ(narrowed.total, 1);
    const Outcome copied = Find("ann", 0, 0, 10);
    EXPECT_EQ(copied.names, (NameList{"anna"}));
    EXPECT_EQ(copied.total, 2);  // a page copy counts what is remembered
    EXPECT_EQ(copied.tried, 0u);
}

TEST_F(LocalContactSearchTest, AChangeOfTheContactsMakesTheNextSearchStartAfresh) {
    WriteContacts({Contact("ann", "0"), Contact("bob", "0")});
    CContactGeneralModel* model = Open();
    ASSERT_EQ(Find("a").names, (NameList{"ann"}));

    // The model's helper is reset; this one is the test's, so the model's own searches show it.
    ContactGeneralSearchItemListData page;
    page.m_nCountToGet = 10;
    ASSERT_TRUE(Main([&] { return model->Search(&page, "local_contact_0", "a"); }));
    ASSERT_GE(Main([&] { return model->AddContact(Record("abe")); }), 0);
    const unsigned long before = toolbeltx_match_count();
    ContactGeneralSearchItemListData again;
    again.m_nCountToGet = 10;
    ASSERT_TRUE(Main([&] { return model->Search(&again, "local_contact_0", "ab"); }));
    EXPECT_GE(toolbeltx_match_count() - before, 3u);
    ASSERT_EQ(again.m_listData.size(), 1u);
    EXPECT_EQ(again.m_listData.front().m_strDisplayName, "abe");
}

}  // namespace
}  // namespace local_contacts_test
