// The local contacts and groups model: limits, names and their order, the look-ups by number, the
// ring choice, the changes of contacts and groups with their error ids, counts and call-history
// updates.
#include <functional>
#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "LocalContactsFixture.h"

namespace local_contacts_test {
namespace {

using namespace NS_DIRECTORY;

// The tests here make their changes through Main and read counts and lists straight from the test.
// Most refusals show up twice, as a return value and as an error id, and both are checked.
class LocalContactModelTest : public LocalContactsTest {
protected:
    // The error id the last refusal set (0 when none since the last call).
    static int Error() { return CommonUnits_SetErrorId(0); }
};

// Both limits are already reached when the model opens: 1000 contacts outside the blacklist and 30
// inside it. They are counted apart, so a move can break one limit although the total stays at
// 1030.
TEST_F(LocalContactModelTest, AThousandContactsAndThirtyBlacklistedOnesCoexistAndNoMore) {
    std::vector<std::string> contacts;
    // Group id "0" is All Contacts and "1" is the Blacklist. Starting the numbers at 1000 and 100
    // gives the names a fixed width, so their alphabetical order is also their numeric order.
    for (int i = 0; i < 1000; ++i) contacts.push_back(Contact("c" + std::to_string(1000 + i), "0"));
    for (int i = 0; i < 30; ++i) contacts.push_back(Contact("b" + std::to_string(100 + i), "1"));
    WriteContacts(contacts);
    CContactGeneralModel* model = Open();
    ASSERT_EQ(model->GetCurrentContactCount(), 1000);
    ASSERT_EQ(model->GetCurrentBlackCount(), 30);
    // Drops an id that the loading may have left, so that the loop starts from 0.
    Error();

    struct Refused {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the model comes
        // in as the argument. An entry that needs a capture would not convert.
        int (*operation)(CContactGeneralModel*);
        int result;
        int error;
    };
    // Id -7 means the contacts outside the blacklist are full, -8 that the blacklist is. The
    // boolean moves are mapped to 0 or -1, while MoveListToGroup returns the error id itself. In
    // its list only "b100" counts as an arrival, since "c1001" is already outside: 1000 + 1 is
    // over the limit.
    const Refused refused[] = {
        {"a 1001st contact", [](CContactGeneralModel* m) { return m->AddContact(Record("new")); }, -1, -7},
        {"a 31st blacklisted", [](CContactGeneralModel* m) { return m->AddBlackContact(Record("new")); }, -1, -8},
        {"a move into the blacklist", [](CContactGeneralModel* m) { return m->Local2Black("c1000") ? 0 : -1; }, -1, -8},
        {"a move out of it", [](CContactGeneralModel* m) { return m->Black2Local("b100") ? 0 : -1; }, -1, -7},
        {"a change into the blacklist",
         [](CContactGeneralModel* m) { return m->UpdateContactData("c1000", Record("c1000", "Blacklist")); }, -1, -8},
        {"a list moved out of it",
         [](CContactGeneralModel* m) { return m->MoveListToGroup({"b100", "c1001"}, "Family"); }, -7, -7},
    };
    // The entries run one after another on the same model, so a refusal that changed a count would
    // upset the entries after it.
    for (const Refused& entry : refused) {
        EXPECT_EQ(Main([&] { return entry.operation(model); }), entry.result) << entry.what;
        EXPECT_EQ(Error(), entry.error) << entry.what;
    }
    // The refusals left nothing half done: the counts stand, and "c1000", which two entries tried
    // to blacklist, is still in group 0.
    EXPECT_EQ(model->GetCurrentContactCount(), 1000);
    EXPECT_EQ(model->GetCurrentBlackCount(), 30);
    EXPECT_EQ(model->MyFindContact("c1000")->m_nGroupId, 0);

    // 50 groups with the two fixed ones: 48 user groups, three of them the defaults.
    for (int i = 0; i < 45; ++i) ASSERT_GE(Main([&] { return model->AddGroup(GroupRecord("g" + std::to_string(i))); }), 0);
    // The five groups present at the start and the 45 added make 50, so this one is over the
    // limit. The two fixed groups count towards it.
    EXPECT_EQ(Main([&] { return model->AddGroup(GroupRecord("one more")); }), -1);
    EXPECT_EQ(Error(), -9);
    EXPECT_EQ(model->GetCurrentGroupCount(), 50);
}

// Order and uniqueness both ignore case, for contacts and for user groups. The names of the two
// fixed groups are the exception: only their exact spelling is taken.
TEST_F(LocalContactModelTest, NamesAreUniqueWithoutRegardToCaseAndSortedSo) {
    CContactGeneralModel* model = Open();
    for (const char* name : {"carol", "Bob", "alice", "Dave", "bea"}) ASSERT_GE(Main([&] { return model->AddContact(Record(name)); }), 0);
    // "bea" comes before "Bob" because e sorts before o once case is ignored. A byte-wise order
    // would have put "Bob" and "Dave" in front.
    EXPECT_EQ(Names(model), (std::vector<std::string>{"alice", "bea", "Bob", "carol", "Dave"}));

    // These operations capture the model, so the table needs std::function and not a function
    // pointer.
    struct Case {
        const char* what;
        std::function<int()> operation;
        int error;
    };
    // Ids by cause: -2 for a contact name in use, -1 for a group name in use, -4 for an unknown
    // group name, -3 for an unknown group id. "BOB" meets the "Bob" added above, and "family"
    // meets the default "Family".
    const Case cases[] = {
        {"contact BOB", [&] { return model->AddContact(Record("BOB")); }, -2},
        {"group family", [&] { return model->AddGroup(GroupRecord("family")); }, -1},
        {"group All Contacts", [&] { return model->AddGroup(GroupRecord("All Contacts")); }, -1},
        {"group Blacklist", [&] { return model->AddGroup(GroupRecord("Blacklist")); }, -1},
        {"contact in no group", [&] { return model->AddContact(Record("zed", "Nowhere")); }, -4},
        {"contact in group 9", [&] { return model->AddContactById(9, Record("zed")); }, -3},
    };
    // The return value is -1 for every cause, so only the error id tells them apart. For a group
    // name in use the two happen to be equal.
    for (const Case& refused : cases) {
        EXPECT_EQ(Main(refused.operation), -1) << refused.what;
        EXPECT_EQ(Error(), refused.error) << refused.what;
    }
    // Another spelling of a fixed name is a user group like any other.
    EXPECT_EQ(Main([&] { return model->AddGroup(GroupRecord("all contacts")); }), 1);
    // AddGroup returns the place in the list, not the id. "all contacts" went to place 1, right
    // behind the fixed first group, so "BLACKLIST" lands at 2, ahead of "Company".
    EXPECT_EQ(Main([&] { return model->AddGroup(GroupRecord("BLACKLIST")); }), 2);
    // The two fixed groups hold the first and the last place whatever the alphabet says; the user
    // groups are sorted between them.
    EXPECT_EQ(GroupNames(model), (std::vector<std::string>{"All Contacts", "all contacts", "BLACKLIST", "Company",
                                                           "Family", "Friend", "Blacklist"}));
    // None of the refused contacts slipped in: the five added at the start are still the whole
    // list.
    EXPECT_EQ(Names(model).size(), 5u);
}

// A new group takes the largest id in use plus one. With 2147483647 taken, the top of a 32-bit
// int, the next id would overflow, so the group is refused although there is room in the list and
// ids 2 and up are free.
TEST_F(LocalContactModelTest, NoIdIsLeftAfterTheLargestOne) {
    WriteGroups({Group(0, "All Contacts", 1), Group(2147483647, "Last"), Group(1, "Blacklist", 1)});
    CContactGeneralModel* model = Open();
    EXPECT_EQ(Main([&] { return model->AddGroup(GroupRecord("Next")); }), -1);
    EXPECT_EQ(Error(), -3);
    EXPECT_EQ(GroupNames(model), (std::vector<std::string>{"All Contacts", "Last", "Blacklist"}));
}

// A look-up compares the whole number with the office, mobile and other number of a contact. When
// two contacts share a number, the order by name decides, not the order in the file.
TEST_F(LocalContactModelTest, NumbersMatchExactlyAndTheFirstContactByNameWins) {
    // "Zed" and "adam" share 200, with "Zed" first in the file. The numbers sit in three different
    // fields, so a look-up that skipped one of them would fail here.
    WriteContacts({Element("contact", {{"display_name", "Zed"}, {"mobile_number", "200"}}),
                   Element("contact", {{"display_name", "adam"}, {"office_number", "200"}}),
                   Element("contact", {{"display_name", "Bo"}, {"other_number", "+49301"}, {"group_id_name", "1"}}),
                   Element("contact", {{"display_name", "quiet"}, {"group_id_name", "1"}})});
    CContactGeneralModel* model = Open();

    struct Case {
        const char* number;
        const char* name;
        bool black;
    };
    // The near misses are a tail of a stored number (301), the number without its plus (49301), a
    // shorter prefix (20) and a longer number (2000). None of them may match.
    const Case cases[] = {
        {"200", "adam", false}, {"+49301", "Bo", true}, {"301", "", false}, {"49301", "", false},
        {"20", "", false},      {"2000", "", false},    {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Main([&] { return model->GetContactNameByPhoneNumber(c.number); }), c.name) << c.number;
        // The blacklisted "quiet" has no number at all: an empty number is still not blacklisted.
        EXPECT_EQ(Main([&] { return model->IsBlackContactNumber(c.number); }), c.black) << c.number;
    }
    // A null number is answered with false, like an empty one.
    EXPECT_FALSE(Main([&] { return model->IsBlackContactNumber(nullptr); }));
    ContactGeneralItemData found;
    EXPECT_TRUE(Main([&] { return model->GetContactDataByNumber(&found, "+49301"); }));
    EXPECT_EQ(found.m_strDisplayName, "Bo");
    // The file holds only the group id 1; the group's name is filled in for the caller.
    EXPECT_EQ(found.m_strGroupName, "Blacklist");
    EXPECT_FALSE(Main([&] { return model->GetContactDataByNumber(&found, ""); }));
    // What comes back is the group's display name, not a ring path, whatever the call's name
    // suggests.
    EXPECT_EQ(Main([&] { return model->GetGroupRingByContact("Bo"); }), "Blacklist");
}

// The ring is chosen in three steps: the contact's own if its file exists, else the group's
// without a check, else an empty string.
TEST_F(LocalContactModelTest, AContactRingThatExistsWinsElseTheGroupRing) {
    // This is the only ring file the test creates. "gone.wav" and "family.wav" are named in the
    // records but not written.
    root_.write("/data/userdata/sound/mine.wav", "RIFF");
    WriteGroups({Group(0, "All Contacts", 1), Element("group", {{"id_name", "3"}, {"display_name", "Family"},
                                                                {"ring", "Config:family.wav"}}),
                 Group(4, "Friend"), Group(1, "Blacklist", 1)});
    // One contact for each case: "a" has a ring that exists, "b" a missing one in a group with a
    // ring, "c" none in a group without one, and "d" only a photo.
    WriteContacts({Element("contact", {{"display_name", "a"}, {"mobile_number", "1"}, {"ring", "Config:mine.wav"},
                                       {"group_id_name", "4"}}),
                   Element("contact", {{"display_name", "b"}, {"mobile_number", "2"}, {"ring", "Config:gone.wav"},
                                       {"group_id_name", "3"}}),
                   Element("contact", {{"display_name", "c"}, {"mobile_number", "3"}, {"group_id_name", "4"}}),
                   Element("contact", {{"display_name", "d"}, {"mobile_number", "4"},
                                       {"default_photo", "Config:d.png"}})});
    CContactGeneralModel* model = Open();

    // Number 9 belongs to nobody and gives the same empty answer as "c", who has no ring anywhere.
    const std::pair<const char*, const char*> cases[] = {
        {"1", "/data/userdata/sound/mine.wav"},
        {"2", "/data/userdata/sound/family.wav"},  // the group's, not looked for
        {"3", ""},
        {"9", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Main([&] { return model->GetContactRingByNumber(c.first, nullptr); }), c.second) << c.first;
    // "Config:" stands for a different folder by kind of file: the sound folder for rings, the
    // contact-image folder for photos. A contact without a photo gives an empty path here, not a
    // default image.
    EXPECT_EQ(Main([&] { return model->GetContactImageByNumber("4", nullptr); }), "/data/userdata/contact-image/d.png");
    EXPECT_EQ(Main([&] { return model->GetContactImageByNumber("1", nullptr); }), "");

    // Forgets the log so far, so that the comparison below sees the lines of one call only.
    Forget();
    Main([&] { model->GetContactRingByNumber("2", "ignored"); });
    // The contact's ring is logged before its file is looked for, which is why the missing
    // "gone.wav" still shows in the first line.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"pItemData->m_strRing = /data/userdata/sound/gone.wav",
                                                  "The ring path in group is: /data/userdata/sound/family.wav",
                                                  "After locate ring, the path is: /data/userdata/sound/family.wav"}));
    Forget();
    Main([&] { model->GetContactRingByNumber("1", nullptr); });
    EXPECT_EQ(Logged(), (std::vector<std::string>{"pItemData->m_strRing = /data/userdata/sound/mine.wav",
                                                  "The ring path in contact is: /data/userdata/sound/mine.wav",
                                                  "After locate ring, the path is: /data/userdata/sound/mine.wav"}));
}

TEST_F(LocalContactModelTest, GroupChangesKeepIdsAndMoveContactsOfRemovedGroups) {
    CContactGeneralModel* model = Open();
    Main([&] {
        model->AddContact(Record("ann", "Family"));
        model->AddContact(Record("ben", "Friend"));
    });
    // The two additions are forgotten here, so the notices and writes below belong to the removal
    // alone.
    Forget();

    // Removing a group with contacts writes the contact file, then the group file.
    ASSERT_TRUE(Main([&] { return model->RemoveGroup("Family"); }));
    EXPECT_EQ(Notices(), (std::vector<Notice>{kChanged, kChanged}));
    std::vector<std::string> writes;
    // The log holds other lines too; only the ends of the two saves matter for the order. With the
    // contacts written first, a stop between the two writes would leave no contact pointing at a
    // group that is gone from the file.
    for (const std::string& line : Logged())
        if (line.find("ToXml end") != std::string::npos) writes.push_back(line);
    EXPECT_EQ(writes, (std::vector<std::string>{"CContactGeneralModel::SaveContactToXml end",
                                                "CContactGeneralModel::SaveGroupToXml end"}));
    // Contacts of a removed group fall back to group 0, in memory and in the file.
    EXPECT_EQ(Main([&] { return model->GetContactGroupId("ann"); }), 0);
    EXPECT_EQ(root_.read(files::kContactFile).find("group_id_name=\"3\""), std::string::npos);
    EXPECT_EQ(root_.read(files::kGroupFile).find("Family"), std::string::npos);

    // The fixed groups are refused with -6, while a name that is not in the list, like "Family"
    // the second time below, gives -4.
    for (const char* fixed : {"All Contacts", "Blacklist"}) {
        EXPECT_FALSE(Main([&] { return model->RemoveGroup(fixed); })) << fixed;
        EXPECT_EQ(Error(), -6) << fixed;
    }
    EXPECT_FALSE(Main([&] { return model->RemoveGroup("Family"); }));
    EXPECT_EQ(Error(), -4);

    // A rename keeps the id, so the members stay; the group moves to its new place.
    EXPECT_EQ(Main([&] { return model->UpdateGroupData("Friend", GroupRecord("Allies")); }), 1);
    // Id 4 is the one "Friend" had. The 1 returned by the rename is the new place, ahead of
    // "Company".
    EXPECT_EQ(Main([&] { return model->GetGIdByGName("Allies"); }), 4);
    EXPECT_EQ(Main([&] { return model->GetGroupRingByContact("ben"); }), "Allies");
    // The rename follows the rules for a new group: "company" meets "Company" despite the case,
    // and the exact name "Blacklist" is reserved.
    EXPECT_EQ(Main([&] { return model->UpdateGroupData("Allies", GroupRecord("company")); }), -1);
    EXPECT_EQ(Error(), -1);
    EXPECT_EQ(Main([&] { return model->UpdateGroupData("Allies", GroupRecord("Blacklist")); }), -1);
    EXPECT_EQ(GroupNames(model), (std::vector<std::string>{"All Contacts", "Allies", "Company", "Blacklist"}));
    // The same name changes the ring only.
    EXPECT_EQ(Main([&] { return model->UpdateGroupData("Company", GroupRecord("Company", "/a.wav")); }), 2);
    // Place 2 was returned and id 2 is looked up here; for "Company" the two happen to be equal.
    EXPECT_EQ(model->MyFindGroupById(2)->m_strRing, "/a.wav");

    // Removing all groups takes the user groups only. A second call finds nothing to remove and
    // fails with -4.
    EXPECT_TRUE(Main([&] { return model->RemoveAllGroup(); }));
    EXPECT_EQ(GroupIds(model), (std::vector<int>{0, 1}));
    EXPECT_FALSE(Main([&] { return model->RemoveAllGroup(); }));
    EXPECT_EQ(Error(), -4);
    EXPECT_EQ(Main([&] { return model->GetContactGroupId("ben"); }), 0);
}

TEST_F(LocalContactModelTest, ContactChangesKeepMarksGroupsAndCounts) {
    CContactGeneralModel* model = Open();
    // "nobody" is not a contact and is passed over; the mark on "ann" is still set, so the count
    // becomes 1.
    Main([&] {
        model->AddContact(Record("ann", "Family", "100"));
        model->AddContact(Record("Ben"));
        model->ToFavorateList({"ann", "nobody"});
    });
    EXPECT_EQ(model->GetCurrentFavorateCount(), 1);

    // A rename keeps the mark and the group and moves the contact to its new place.
    EXPECT_EQ(Main([&] { return model->UpdateContactData("ann", Record("Cyd", "Family", "100")); }), 0);
    // The 0 returned by the rename is the place "ann" held before. The renamed contact now stands
    // behind "Ben".
    EXPECT_EQ(Names(model), (std::vector<std::string>{"Ben", "Cyd"}));
    EXPECT_TRUE(model->MyFindContact("Cyd")->m_bFavorate);
    EXPECT_EQ(model->MyFindContact("Cyd")->m_nGroupId, 3);
    // The name index is worked out again from the new name, one keypad digit for each letter: c is
    // 2, y is 9, d is 3.
    EXPECT_EQ(model->MyFindContact("Cyd")->m_strNameIndex, "293");
    // "ben" is taken by "Ben" whatever the case, and the refused change leaves "Cyd" as it was.
    EXPECT_EQ(Main([&] { return model->UpdateContactData("Cyd", Record("ben", "Family")); }), -1);
    EXPECT_EQ(Error(), -2);
    EXPECT_EQ(Main([&] { return model->UpdateContactData("nobody", Record("x")); }), -1);
    EXPECT_EQ(Error(), -5);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"Ben", "Cyd"}));

    // Moves between the blacklist and the others, with the count following.
    EXPECT_TRUE(Main([&] { return model->Local2Black("Ben"); }));
    // Already blacklisted gives -10; taking out a contact that is not in the blacklist gives -12.
    EXPECT_FALSE(Main([&] { return model->Local2Black("Ben"); }));
    EXPECT_EQ(Error(), -10);
    EXPECT_FALSE(Main([&] { return model->Black2Local("Cyd"); }));
    EXPECT_EQ(Error(), -12);
    EXPECT_EQ(model->GetCurrentBlackCount(), 1);
    // The contact count leaves the blacklist out, so two contacts show as one and one.
    EXPECT_EQ(model->GetCurrentContactCount(), 1);
    // A plain change of the group name has the same effect on the counts as Local2Black.
    EXPECT_EQ(Main([&] { return model->UpdateContactData("Cyd", Record("Cyd", "Blacklist", "100")); }), 1);
    EXPECT_EQ(model->GetCurrentBlackCount(), 2);
    // The unknown name in the list is skipped and does not fail the move: the result is 0 and both
    // blacklisted contacts leave.
    EXPECT_EQ(Main([&] { return model->MoveListToGroup({"Ben", "Cyd", "nobody"}, "Friend"); }), 0);
    EXPECT_EQ(model->GetCurrentBlackCount(), 0);
    // This call only asks, and answers with the error id itself: -4 for an unknown group name.
    EXPECT_EQ(Main([&] { return model->IsListCanMove({"Ben"}, "Nowhere"); }), -4);

    EXPECT_TRUE(Main([&] { return model->RemoveContact("Cyd"); }));
    EXPECT_EQ(model->GetCurrentFavorateCount(), 0);
    EXPECT_FALSE(Main([&] { return model->RemoveContact("Cyd"); }));
    EXPECT_EQ(Error(), -5);
    // Group id 0 in the action covers the contacts of the other groups as well: "Ben" is in
    // "Friend" by now and goes too.
    EXPECT_TRUE(Main([&] { return model->RemoveAllContactsByClickAction("local_contact_0"); }));
    EXPECT_TRUE(model->GetItemList().empty());
    EXPECT_EQ(model->GetCurrentContactCount(), 0);
}

TEST_F(LocalContactModelTest, TheCallHistoryFollowsTheNamesOfNumbers) {
    CContactGeneralModel* model = Open();
    support::LogicStubRecorder::clear();

    // One contact with three numbers is added, changed and removed. The change swaps the mobile
    // number, keeps the office number and drops the third one.
    Main([&] {
        model->AddContact(Record("ann", "All Contacts", "100", "200", "300"));
        model->UpdateContactData("ann", Record("ann", "All Contacts", "101", "200", ""));
        model->RemoveContact("ann");
    });

    std::vector<std::string> updates;
    // The text is office, mobile and other number, then the name, parted by bars. An empty name
    // takes the name off those numbers.
    for (const support::StubCall& call : History()) updates.push_back(call.name + " " + call.text);
    // Number 200 did not change in the second step, so it causes no update there. The removal
    // sends the two numbers that are left, 200 and 101, in a single update.
    EXPECT_EQ(updates, (std::vector<std::string>{
                           "CallLog_UpdateLog 200|100|300|ann",  // office, mobile, other
                           "CallLog_UpdateLog 100|||",           // the old mobile number forgets the name
                           "CallLog_UpdateLog 101|||ann",        // the new one carries it
                           "CallLog_UpdateLog 300|||",           // the other number went
                           "CallLog_UpdateLog 200|101||",        // removed
                       }));
}

}  // namespace
}  // namespace local_contacts_test
