// The network directory's records: kinds and casts, display names and sort order, the merge of
// two lists, the screens' record and the per-list record.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ContactBroadSoftModel.h"

namespace {

using namespace NS_DIRECTORY;

// The entries differ only in their names, the parts that sorting and display use.
ContactBroadSoftGroup group(const std::string& first, const std::string& last) {
    ContactBroadSoftGroup entry;
    entry.m_strFirstName = first;
    entry.m_strLastName = last;
    return entry;
}

TEST(BroadSoftRecords, CastsGiveTheEntryOnlyForItsOwnKind) {
    ContactBroadSoftGroup g;
    ContactBroadSoftPersonal p;
    ContactBroadSoftCommon c;
    ContactBroadSoftEnterprise e;
    ContactBroadSoftCustom u;
    ContactBroadSoftItemBase none;
    // The null pointer stands last on purpose: the loop over kinds stops before it, while the loop
    // over casts includes it, so a cast of null has to give null.
    const std::vector<ContactBroadSoftItemBase*> entries = {&g, &p, &c, &e, &u, &none, nullptr};
    // In the order of the entries above. The plain base record has kind 0, and no cast accepts it.
    const std::vector<unsigned int> kinds = {1, 2, 3, 4, 5, 0};
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) EXPECT_EQ(entries[i]->GetType(), kinds[i]);
    for (ContactBroadSoftItemBase* entry : entries) {
        // Enterprise and custom entries are cast through a pointer to const, so both forms of the
        // casts are used.
        const ContactBroadSoftItemBase* constant = entry;
        EXPECT_EQ(Base2Group(entry), entry == &g ? &g : nullptr);
        EXPECT_EQ(Base2Personal(entry), entry == &p ? &p : nullptr);
        EXPECT_EQ(Base2Common(entry), entry == &c ? &c : nullptr);
        EXPECT_EQ(Base2Enterprise(constant), entry == &e ? &e : nullptr);
        EXPECT_EQ(Base2Custom(constant), entry == &u ? &u : nullptr);
    }
}

TEST(BroadSoftRecords, CopiesKeepTheirKindAndAssignmentCopiesOnlyTexts) {
    ContactBroadSoftGroup source = group("Ann", "Orr");
    source.m_strDepartment = "Sales";
    ContactBroadSoftGroup copy(source);
    // A copy made by the constructor takes over the kind, unlike the assignment further down.
    EXPECT_EQ(copy.GetType(), 1u);
    EXPECT_EQ(copy.m_strDepartment, "Sales");
    ContactBroadSoftEnterprise target;
    // The cast picks the assignment of the shared base. With the kind copied too, an enterprise
    // entry would from then on be cast as a group one.
    static_cast<ContactBroadSoftUser&>(target) = source;  // the texts, not the kind
    EXPECT_EQ(target.GetType(), 4u);
    EXPECT_EQ(target.m_strFirstName, "Ann");
    // Resetting empties the texts only; the kind belongs to the object for its whole life.
    target.Reset();
    EXPECT_EQ(target.GetType(), 4u);
    // The joined texts are empty only if both are.
    EXPECT_EQ(target.m_strFirstName + target.m_strDepartment, "");
}

TEST(BroadSoftRecords, NamesAndOrderFollowLastThenFirstNameIgnoringCase) {
    const ContactBroadSoftGroup ann = group("Ann", "Orr");
    const ContactBroadSoftGroup bob = group("bob", "orr");
    ContactBroadSoftPersonal personal;
    // One text without a comma, chosen as the beginning of the key "orrbob".
    personal.m_strName = "Orrb";
    ContactBroadSoftCustom custom;
    custom.m_strLastName = "Ng";
    const ContactBroadSoftItemBase none;
    EXPECT_EQ(BroadSoftDisplayName(&ann), "Ann,Orr");
    EXPECT_EQ(BroadSoftDisplayName(&bob), "bob,orr");
    // The comma stays when a part is missing, so a last name alone is shown with a leading comma.
    EXPECT_EQ(BroadSoftDisplayName(&custom), ",Ng");
    EXPECT_EQ(BroadSoftDisplayName(&personal), "Orrb");
    // The key is last name then first name with nothing between and its case kept; Comp is what
    // ignores case.
    EXPECT_EQ(BroadSoftSortKey(&ann), "OrrAnn");
    EXPECT_TRUE(Comp(&ann, &bob));   // orrann < orrbob
    EXPECT_FALSE(Comp(&bob, &ann));
    // An entry is not before itself. Sorting needs this strict order, and it has to hold for empty
    // keys as well.
    EXPECT_FALSE(Comp(&ann, &ann));
    EXPECT_TRUE(Comp(&personal, &bob));  // "orrb" is a beginning of "orrbob"
    EXPECT_FALSE(Comp(&none, &none));
    EXPECT_TRUE(Comp(&none, &ann));  // an empty key first
}

TEST(BroadSoftRecords, MergeTakesTheSecondListsEntryFirstOnEqualKeys) {
    ContactBroadSoftGroup a = group("Ann", "Orr"), b = group("Bob", "Orr"), c = group("Cy", "Orr");
    ContactBroadSoftEnterprise sameAsB;
    // Another kind of entry with the name in capitals: its key "ORRBOB" equals "OrrBob" once case
    // is ignored, but the pointers differ, so the result shows which one came first.
    static_cast<ContactBroadSoftUser&>(sameAsB) = group("BOB", "ORR");
    // The two rows with equal keys swap the lists, which shows that the place in the second list
    // decides and not the kind of entry. std::list::merge does the opposite and puts the first
    // list's element first.
    const struct {
        const char* name;
        std::list<ContactBroadSoftItemBase*> first;
        std::list<ContactBroadSoftItemBase*> second;
        std::list<ContactBroadSoftItemBase*> merged;
    } cases[] = {
        {"empty and three", {}, {&a, &b, &c}, {&a, &b, &c}},
        {"three and empty", {&a, &b, &c}, {}, {&a, &b, &c}},
        {"interleaved", {&a, &c}, {&b}, {&a, &b, &c}},
        {"equal keys", {&b}, {&sameAsB}, {&sameAsB, &b}},
        {"equal keys reversed", {&sameAsB}, {&b}, {&b, &sameAsB}},
    };
    for (const auto& merge : cases) {
        std::list<ContactBroadSoftItemBase*> out;
        mergeList(merge.first, merge.second, out);
        // The lists hold pointers, so this compares the very entries and their order, not just
        // equal names.
        EXPECT_EQ(out, merge.merged) << merge.name;
    }
}

TEST(BroadSoftRecords, ScreensRecordTakesTheTextsOfTheEntrysKind) {
    ContactBroadSoftEnterprise enterprise;
    static_cast<ContactBroadSoftUser&>(enterprise) = group("Jo", "Li");
    enterprise.m_strNumber = "4002";
    enterprise.m_strMobile = "0170";
    enterprise.m_strDepartment = "Sales";
    ContactBroadSoftCustom custom;
    custom.m_strFirstName = "Kim";
    custom.m_strName = "own name";
    custom.m_strImpId = "kim@im";
    custom.m_strMobile = "0171";
    ContactBroadSoftCommon common;
    common.m_strName = "Reception";
    common.m_strNumber = "100";

    ContactBroadSoftItemData data;
    // The same record is filled three times, and a text that an entry does not have must not
    // survive from the fill before.
    data.m_strCity = "left over";
    BroadSoftItemToData(&enterprise, data);
    EXPECT_EQ(data.m_nType, 4);
    EXPECT_EQ(data.m_strDisplayName, "Jo,Li");
    // Joined with bars so that one comparison covers four fields. The end is empty because the old
    // city was cleared.
    EXPECT_EQ(data.m_strNumber + "|" + data.m_strMobile + "|" + data.m_strDepartment + "|" + data.m_strCity, "4002|0170|Sales|");
    BroadSoftItemToData(&custom, data);
    // A custom entry is shown by first and last name even when it has a name of its own, hence
    // "Kim," and not "own name".
    EXPECT_EQ(data.m_strDisplayName, "Kim,");
    EXPECT_EQ(data.m_strImpId + "|" + data.m_strMobile + "|" + data.m_strDepartment, "kim@im|0171|");
    // A common entry has one name, shown as it is. The mobile number 0171 of the custom entry has
    // to be gone.
    BroadSoftItemToData(&common, data);
    EXPECT_EQ(data.m_nType, 3);
    EXPECT_EQ(data.m_strDisplayName + "|" + data.m_strNumber + "|" + data.m_strMobile, "Reception|100|");
}

TEST(BroadSoftRecords, ResettingAListKeepsItsEntriesAlive) {
    // The test owns the entry; the list below only borrows its address.
    auto entry = std::make_unique<ContactBroadSoftGroup>(group("Ann", "Orr"));
    CContactBroadSoftModel::ListItemData list;
    // A new record is in state 0, from which a list can be made ready for download. The sum stands
    // for three zeros.
    EXPECT_EQ(list.m_nStatus + list.m_nServerTotalCount + list.m_nCountPerPage, 0);
    list.m_listItem.push_back(entry.get());
    list.m_nStatus = 3;
    list.m_nServerTotalCount = 120;
    // Empties the list of pointers and sets state and total back without deleting what they point
    // to. Deleting here would free an entry that its owner frees again.
    list.Reset();
    EXPECT_TRUE(list.m_listItem.empty());
    EXPECT_EQ(list.m_nStatus + list.m_nServerTotalCount, 0);
    EXPECT_EQ(entry->m_strFirstName, "Ann");  // still there (and ASan sees no double free below)
}

}  // namespace
