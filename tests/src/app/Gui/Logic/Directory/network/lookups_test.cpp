// The readers of the downloaded lists: the caller name of a number, the list requests of the
// directory screens and the copies into the local contacts and the blacklist.
#include <gtest/gtest.h>

#include "TaskActionThreadManager.h"
#include "lists_fixture.h"

namespace directory_test {
namespace {

using NS_DIRECTORY::CContactGeneralModel;

// Positions as click() takes them, valid after configure() without an argument. With
// configure(true) the enterprise list moves in at 2 and Personal becomes 5, so these values then
// name other directories.
constexpr int kGroup = 1, kGroupCommon = 2, kPersonal = 4;

class LookupsTest : public ListsTest {};

// The lookup walks the combined list in sort order and mostly keeps the last match, so the answer
// depends on how names sort as well as on the number. The cases fix this order: "Alpha" and "Zed"
// both have 300 and "Zed" wins. Numbers are compared whole: 493 does not find 4930, and +4930 and
// 4930 are different numbers. An empty number gives an empty name even though two entries have an
// empty number too.
TEST_F(LookupsTest, CallerNamesFollowTheMergedListsOrder) {
    configure();
    struct Case {
        const char* what;
        std::vector<Entry> group, group_common, enterprise_common, personal;
        const char* number;
        const char* name;
    };
    const Case cases[] = {
        // Group "Ann,Zeta" sorts by "ZetaAnn": a personal entry before it ends the walk at once...
        {"personal first", {group("Ann", "Zeta", "", "200")}, {}, {}, {personal("Aaron", "200")}, "200", "Aaron"},
        // ...and one after it overwrites the group match.
        {"personal last", {group("Ann", "Zeta", "", "200")}, {}, {}, {personal("Zz", "200")}, "200", "Zz"},
        {"group mobile", {group("Ann", "Zeta", "1", "2", "0170")}, {}, {}, {}, "0170", "Ann,Zeta"},
        {"two common, the later wins", {}, {common("Alpha", "300")}, {common("Zed", "300")}, {}, "300", "Zed"},
        {"plus only with plus", {group("Gus", "G", "4930")}, {common("Carl", "+4930")}, {}, {}, "+4930", "Carl"},
        {"no plus, no plus entry", {group("Gus", "G", "4930")}, {common("Carl", "+4930")}, {}, {}, "4930", "Gus,G"},
        {"no match", {group("Gus", "G", "4930")}, {}, {}, {}, "493", ""},
        {"empty number", {group("Gus", "G", "")}, {common("Empty", "")}, {}, {}, "", ""},
    };
    for (const Case& c : cases) {
        // All four lists are written for each case, the empty ones included. The model lives
        // through the whole loop, so a list left out here would still hold the entries of the case
        // before.
        fill("Group", c.group);
        fill("GroupCommon", c.group_common);
        fill("EnterpriseCommon", c.enterprise_common);
        fill("Personal", c.personal);
        EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) { return m.GetContactNameByNumber(c.number); }), c.name)
            << c.what;
    }
}

// Walks through the answers of GetContactListByClickAction: 0 when the record was filled, 1 when a
// download was started, 6 for an action that names no directory, 7 without network, 10 when there
// is no record, no action or nothing at the wanted index.
TEST_F(LookupsTest, ListRequestsCopyDownloadOrAnswerWhyNot) {
    configure();
    fill("Group", {group("A", "1", "11"), group("B", "2", "12"), group("C", "3", "13"), group("D", "4", "14"),
                   group("E", "5", "15")});
    fill("Personal", {personal("Pat", "21")});
    // The record carries the wanted window in (first index and count) and the entries with the
    // total count out. Without criteria the call gets an empty item and a false search flag, so it
    // is a plain list request.
    const auto request = [&](const std::string& action, int from, int count, ContactBroadSoftListData& data,
                             ContactBroadSoftItemData* criteria = nullptr) {
        data.m_nIndexFrom = from;
        data.m_nCountToGet = count;
        return on_main([&](CContactBroadSoftModel& m) {
            ContactBroadSoftItemData none;
            return m.GetContactListByClickAction(&data, action, criteria ? *criteria : none, false, criteria != nullptr);
        });
    };
    // "All Contact" without a search: the merged lists, nothing downloaded.
    ContactBroadSoftListData all;
    // A count of 0 does not mean an empty window here: all six entries come back, five from Group
    // and "Pat" from Personal.
    EXPECT_EQ(request(click(0), 0, 0, all), 0);
    EXPECT_EQ(display_names(all), (std::vector<std::string>{"A,1", "B,2", "C,3", "D,4", "E,5", "Pat"}));
    EXPECT_EQ(all.m_nTotalCount, 6);
    EXPECT_TRUE(jobs().empty());
    // A downloaded list: the wanted window, with its kind, and the whole count.
    ContactBroadSoftListData window;
    // The index counts from 0, so 1 with a count of 2 gives the second and third of five entries.
    // The total stays 5, because it describes the list and not the window.
    EXPECT_EQ(request(click(kGroup), 1, 2, window), 0);
    EXPECT_EQ(display_names(window), (std::vector<std::string>{"B,2", "C,3"}));
    EXPECT_EQ(window.m_listData.front().m_nType, NS_DIRECTORY::BSFT_ITEM_GROUP);
    EXPECT_EQ(window.m_nTotalCount, 5);
    ContactBroadSoftListData beyond;
    // Index 5 is the first one past a list of five entries, the smallest value that must be turned
    // down.
    EXPECT_EQ(request(click(kGroup), 5, 2, beyond), 10);
    EXPECT_TRUE(beyond.m_listData.empty());
    // Click actions that name no directory, and no record.
    for (const char* action : {"broadsoft_phonebook_0", "broadsoft_phonebook_9", "local_contact_1", "broadsoft_phonebook_x"}) {
        ContactBroadSoftListData data;
        EXPECT_EQ(request(action, 0, 5, data), 6) << action;
    }
    ContactBroadSoftListData unused;
    // An empty action is answered like a missing record, with 10, and not with the 6 of an action
    // that was read but names no directory.
    EXPECT_EQ(request("", 0, 5, unused), 10);
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) {
                  ContactBroadSoftItemData none;
                  return m.GetContactListByClickAction(nullptr, click(kGroup), none, false, false);
              }),
              10);
    // Never downloaded: 7 without network, else 1 with its download started.
    ContactBroadSoftListData common;
    EXPECT_EQ(request(click(kGroupCommon), 0, 5, common), 7);
    EXPECT_TRUE(jobs().empty());
    set_network(true);
    EXPECT_EQ(request(click(kGroupCommon), 0, 5, common), 1);
    ASSERT_TRUE(wait_notifications(1));  // the download came back (nothing listens there)
    EXPECT_EQ(notifications()[0].url, kListBase + "GroupCommon");
}

// The three searches differ in what stops them: criteria with nothing in them, a directory whose
// own list failed, and nothing at all. Only the last may leave a job; the network is on
// throughout, so a missing job cannot be blamed on it.
TEST_F(LookupsTest, SearchRequestsSendOnlyWhatIsWorthSearching) {
    configure();
    set_network(true);
    fill("Personal", {personal("Pat", "21")});
    // Only "," and no number on the personal directory: nothing to search for.
    ContactBroadSoftItemData criteria;
    // The display name holds the first and the last name with a comma between, so "," alone is two
    // empty halves. The call works on the caller's item and empties the name, which is why the
    // item is checked afterwards and needs a new name for the next search.
    criteria.m_strDisplayName = ",";
    ContactBroadSoftListData data;
    EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) {
                  return m.GetContactListByClickAction(&data, click(kPersonal), criteria, false, true);
              }),
              0);
    EXPECT_EQ(criteria.m_strDisplayName, "");
    EXPECT_TRUE(jobs().empty());
    // A directory whose list failed: no search for it.
    fill("Group", {}, 4);
    criteria.m_strDisplayName = "Jo,Li";
    EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) {
                  return m.GetContactListByClickAction(&data, click(kGroup), criteria, false, true);
              }),
              0);
    EXPECT_TRUE(jobs().empty());
    // A search that is worth it: the directory with its parameters becomes the current list and is fetched.
    fill("Group", {}, 3);
    EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) {
                  return m.GetContactListByClickAction(&data, click(kGroup), criteria, false, true);
              }),
              1);
    ASSERT_TRUE(wait_notifications(1));
    // "Jo,Li" is split at the comma, "Jo" into firstName and "Li" into lastName, each between
    // asterisks.
    EXPECT_EQ(notifications()[0].url, kListBase + "Group?firstName=*Jo*&lastName=*Li*");
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return NS_DIRECTORY::BroadSoftModelProbe::current_url(m); }),
              kListBase + "Group?firstName=*Jo*&lastName=*Li*");
    // PreSearchProcess on its own.
    const struct {
        const char* directory;
        const char* name;
        const char* number;
        bool worth;
    } cases[] = {
        {"Personal", "", "", false},        {"Personal", "", "12", true},        {"GroupCommon", ",", "", false},
        {"Group", "", "", true},            {"CustomContact/A", "", "", false},   {"CustomContact/A", "", "7", true},
    };
    // An empty search is worth sending to Group but not to Personal or to a custom directory,
    // where a number makes it worth it. The URL is a variable of its own for each case, since the
    // function takes it together with the criteria.
    for (const auto& c : cases) {
        ContactBroadSoftItemData wanted;
        wanted.m_strDisplayName = c.name;
        wanted.m_strNumber = c.number;
        std::string url = kListBase + c.directory;
        EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) { return m.PreSearchProcess(url, wanted); }), c.worth)
            << c.directory << " '" << c.name << "' '" << c.number << "'";
    }
}

// With the network on, the answer cannot be the 7 of a missing network. Clearing the thread list
// leaves no thread to take the job, so the start itself fails, and the failed start must not leave
// a job behind in the model.
TEST_F(LookupsTest, ADownloadThatDoesNotStartAnswers2) {
    configure();
    set_network(true);
    host_->run([] { NS_TA::CTaskActionThreadManager::GetInstance()->ClearThreadList(); });
    ContactBroadSoftListData data;
    data.m_nCountToGet = 5;
    EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) {
                  ContactBroadSoftItemData none;
                  return m.GetContactListByClickAction(&data, click(kGroup), none, false, false);
              }),
              2);
    EXPECT_TRUE(jobs().empty());
}

// Copies one entry of each kind twice, first into the local contacts and then into the blacklist.
// Group and Personal entries go into both, Enterprise and GroupCommon entries only into the local
// contacts, and the custom kind into neither. A name that is not in the list is refused as well.
TEST_F(LookupsTest, EntriesAreCopiedIntoTheLocalContactsByKind) {
    configure(true);  // Enterprise at position 2, Personal at 5
    fill("Group", {group("Gil", "Grey", "101", "", "0171")});
    fill("Enterprise", {enterprise("Eve", "East", "201", "0172")});
    fill("GroupCommon", {common("Cora", "301")});
    fill("Personal", {personal("Pia", "401")});
    fill("EnterpriseCommon", {custom("Cus", "Tom", "501")});  // a kind no copy takes
    struct Case {
        const char* directory;
        const char* name;
        int local;  // -1 refused, else added as
        // The name the copy is stored under. A name of two parts is turned round, "Gil,Grey" into
        // "Grey,Gil", while a single name stays as it is.
        const char* local_name;
        const char* local_mobile;
        const char* local_office;
        // Same meaning as local, for the copy into the blacklist.
        int black;
        const char* black_mobile;
        const char* black_office;
    };
    const Case cases[] = {
        {"Group", "Gil,Grey", 0, "Grey,Gil", "101", "0171", 0, "101", "0171"},
        {"Enterprise", "Eve,East", 0, "East,Eve", "201", "0172", -1, "", ""},
        {"GroupCommon", "Cora", 0, "Cora", "301", "", -1, "", ""},
        {"Personal", "Pia", 0, "Pia", "401", "", 0, "", "401"},
        {"EnterpriseCommon", "Cus,Tom", -1, "", "", "", -1, "", ""},
        {"Personal", "Nobody", -1, "", "", "", -1, "", ""},
    };
    for (const Case& c : cases) {
        const auto copy = [&](bool black) {
            return on_main([&](CContactBroadSoftModel& m) {
                // The copy functions get only a name and look it up in the current list, so the
                // directory has to be made current first.
                NS_DIRECTORY::BroadSoftModelProbe::set_current_url(m, kListBase + c.directory);
                const int result = black ? m.BroadSoft2Black(c.name) : m.BroadSoft2Local(c.name);
                CContactGeneralModel* local = CContactGeneralModel::GetInstance();
                const auto* added = local->MyFindContact(black ? (c.black < 0 ? "" : c.local_name) : c.local_name);
                // Mobile number, office number and group id in one string, "101|0171|0" for Gil's
                // local copy. The group id tells the two targets apart: 0 for the local contacts,
                // 1 for the blacklist.
                std::string seen = added == nullptr ? "none"
                                                    : added->m_strMobileNumber + "|" + added->m_strOfficeNumber + "|" +
                                                          std::to_string(added->m_nGroupId);
                // Both copies land in the same contact model under the same name. Without the
                // removal the blacklist copy would meet the contact that the local copy had just
                // added.
                if (added != nullptr) local->RemoveContact(c.local_name);
                // Negative results are folded into -1 and the others into 0, so the table does not
                // depend on the exact codes.
                return std::make_pair(result < 0 ? -1 : 0, seen);
            });
        };
        const auto local = copy(false);
        EXPECT_EQ(local.first, c.local) << c.name;
        if (c.local == 0) {
            EXPECT_EQ(local.second, std::string(c.local_mobile) + "|" + c.local_office + "|0") << c.name;
        }
        const auto black = copy(true);
        EXPECT_EQ(black.first, c.black) << c.name;
        if (c.black == 0) {
            EXPECT_EQ(black.second, std::string(c.black_mobile) + "|" + c.black_office + "|1") << c.name;
        }
    }
}

}  // namespace
}  // namespace directory_test
