// The local phone book's files: what a new phone writes, the written format, what reading
// repairs, the export, the update mark and files that do not hold their document.
#include <unistd.h>

#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "LocalContactsFixture.h"
#include "orv_registry.h"

namespace local_contacts_test {
namespace {

class LocalContactFilesTest : public LocalContactsTest {};

// The last argument is the default, so a phone whose mark was never written reads as 0, the same
// as one whose mark was reset.
int UpdateMark() { return orvGetRegistryInt(files::kUpdateMarkFile, "update", "type", 0); }

// The file and the model order the groups differently at first: the defaults are written by id, 0
// to 4, while the model lists "Blacklist" (id 1) last.
TEST_F(LocalContactFilesTest, ANewPhoneWritesTheFiveDefaultGroupsAndNoContacts) {
    CContactGeneralModel* model = Open();

    EXPECT_EQ(GroupIds(model), (std::vector<int>{0, 2, 3, 4, 1}));
    EXPECT_EQ(GroupNames(model), (std::vector<std::string>{"All Contacts", "Company", "Family", "Friend", "Blacklist"}));
    EXPECT_EQ(root_.read(files::kGroupFile),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_group>\n"
              "\t<group id_name=\"0\" display_name=\"All Contacts\" ring=\"\" read_only=\"1\" />\n"
              "\t<group id_name=\"1\" display_name=\"Blacklist\" ring=\"\" read_only=\"1\" />\n"
              "\t<group id_name=\"2\" display_name=\"Company\" ring=\"\" read_only=\"0\" />\n"
              "\t<group id_name=\"3\" display_name=\"Family\" ring=\"\" read_only=\"0\" />\n"
              "\t<group id_name=\"4\" display_name=\"Friend\" ring=\"\" read_only=\"0\" />\n"
              "</root_group>\n");
    // No contact file is made until there is a contact to store; its absence is a normal state and
    // not an error.
    EXPECT_FALSE(root_.exists(files::kContactFile));
    // Two of the five defaults are read-only, "All Contacts" and "Blacklist"; the other three can
    // be changed by the user.
    EXPECT_EQ(LoggedCount("s_defGList[i].m_isReadOnly = 1"), 2);
    EXPECT_EQ(LoggedCount("s_defGList[i].m_isReadOnly = 0"), 3);
    EXPECT_TRUE(Notices().empty());

    // The result is the new group's position and not its id. "Work" sorts after "Friend" and
    // before "Blacklist", which makes it entry 4 counted from 0, while its id is 5, the next after
    // the defaults' 0 to 4.
    EXPECT_EQ(Main([&] { return model->AddGroup(GroupRecord("Work")); }), 4);
    EXPECT_EQ(Main([&] { return model->GetGIdByGName("Work"); }), 5);
}

TEST_F(LocalContactFilesTest, WrittenFilesHoldEveryAttributeInOrderWithPathsInStoredForm) {
    CContactGeneralModel* model = Open();
    Main([&] {
        // Ids follow the order of adding and not the sorted order: "zoo" gets 5 and "Apple" 6,
        // although "Apple" stands before "zoo" in the file.
        model->AddGroup(GroupRecord("zoo", "/data/userdata/sound/z.wav"));
        model->AddGroup(GroupRecord("Apple"));
        // The three numbers are given as mobile, office, other, while the file writes office
        // first. Three different values would expose a swap.
        ContactGeneralItemData bob = Record("Bob Ray", "Family", "100", "200", "300");
        bob.m_strRing = "/data/userdata/sound/a.wav";
        bob.m_strPhoto = "/data/userdata/contact-image/p.png";
        bob.m_nLine = 2;
        bob.m_nSelectedPhoto = 3;
        model->AddContact(bob);
        model->AddContact(Record("al"));
        // Favourites are set by name on contacts already in the book, so this has to follow the
        // adds.
        model->ToFavorateList({"Bob Ray"});
    });

    // name_index spells the name in telephone keypad digits with 0 for a space: "al" gives 25, and
    // "Bob Ray" gives 262, 0, 729. Sorting ignores case, otherwise "Bob Ray" would precede "al".
    // Ring and photo paths are shortened to "Config:" and the file name.
    EXPECT_EQ(root_.read(files::kContactFile),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_contact>\n"
              "\t<contact display_name=\"al\" office_number=\"\" mobile_number=\"\" other_number=\"\" line=\"0\" "
              "ring=\"\" group_id_name=\"0\" default_photo=\"\" selected_photo=\"0\" is_favorate=\"0\" "
              "name_index=\"25\" />\n"
              "\t<contact display_name=\"Bob Ray\" office_number=\"200\" mobile_number=\"100\" other_number=\"300\" "
              "line=\"2\" ring=\"Config:a.wav\" group_id_name=\"3\" default_photo=\"Config:p.png\" "
              "selected_photo=\"3\" is_favorate=\"1\" name_index=\"2620729\" />\n"
              "</root_contact>\n");
    // "All Contacts" first, the user groups in strcasecmp order, "Blacklist" last.
    EXPECT_EQ(root_.read(files::kGroupFile),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_group>\n"
              "\t<group id_name=\"0\" display_name=\"All Contacts\" ring=\"\" read_only=\"1\" />\n"
              "\t<group id_name=\"6\" display_name=\"Apple\" ring=\"\" read_only=\"0\" />\n"
              "\t<group id_name=\"2\" display_name=\"Company\" ring=\"\" read_only=\"0\" />\n"
              "\t<group id_name=\"3\" display_name=\"Family\" ring=\"\" read_only=\"0\" />\n"
              "\t<group id_name=\"4\" display_name=\"Friend\" ring=\"\" read_only=\"0\" />\n"
              "\t<group id_name=\"5\" display_name=\"zoo\" ring=\"Config:z.wav\" read_only=\"0\" />\n"
              "\t<group id_name=\"1\" display_name=\"Blacklist\" ring=\"\" read_only=\"1\" />\n"
              "</root_group>\n");
}

TEST_F(LocalContactFilesTest, ReadingRepairsWhatTheFilesGetWrong) {
    // Group 0 carries a foreign name here, and groups 2 and 4 are left out. A missing user group
    // is accepted as it is; the name of group 0 is not.
    WriteGroups({Group(0, "Everyone", 1), Group(3, "Family"), Group(1, "Blacklist", 1)});
    std::vector<std::string> contacts = {
        Contact("amy", "7"),  // no group 7: group 0
        Element("contact", {{"display_name", "ben"}, {"is_favorate", "true"}}),
        Element("contact", {{"display_name", "cat"}, {"is_favorate", "1"}, {"group_id_name", "3"}}),
        Element("contact", {{"display_name", "dan"}, {"name_index", "999"}, {"line", "4x"}}),
        Contact("Eve", "0"),
        Contact("eve", "0"),  // a case variant of an earlier name: dropped
        Element("contact", {{"display_name", "fay"}}),  // no group: group 0
    };
    // Group 1 is the blacklist, which holds at most 30 contacts. The names run from x100 to x130,
    // 31 in all, so the last one read is one too many.
    for (int i = 0; i < 31; ++i) contacts.push_back(Contact("x" + std::to_string(100 + i), "1"));
    WriteContacts(contacts);

    CContactGeneralModel* model = Open();

    EXPECT_EQ(GroupNames(model), (std::vector<std::string>{"All Contacts", "Family", "Blacklist"}));
    // The fixed name went back to the file at once.
    EXPECT_NE(root_.read(files::kGroupFile).find("id_name=\"0\" display_name=\"All Contacts\""), std::string::npos);
    // The repair of the group name is announced once, whereas a new phone that writes its defaults
    // announces nothing.
    EXPECT_EQ(Notices(), std::vector<Notice>{kChanged});
    const auto group_of = [&](const char* name) { return Main([&] { return model->GetContactGroupId(name); }); };
    EXPECT_EQ(group_of("amy"), 0);
    EXPECT_EQ(group_of("fay"), 0);
    EXPECT_EQ(group_of("cat"), 3);
    // Only "cat" counts: the attribute must be "1", and the "true" of "ben" is read as not a
    // favourite.
    EXPECT_EQ(model->GetCurrentFavorateCount(), 1);
    EXPECT_TRUE(model->MyFindContact("cat")->m_bFavorate);
    EXPECT_FALSE(model->MyFindContact("ben")->m_bFavorate);
    // The stored 999 is ignored and the index is worked out again from the name: d, a, n lie on
    // keys 3, 2 and 6.
    EXPECT_EQ(model->MyFindContact("dan")->m_strNameIndex, "326");
    // The line number is read up to the first character that is not a digit, so "4x" gives 4.
    EXPECT_EQ(model->MyFindContact("dan")->m_nLine, 4);
    // Of two names that differ only in case the first read wins, and the lookup itself is exact:
    // "Eve" is found, "eve" is not.
    EXPECT_EQ(model->MyFindContact("eve"), nullptr);
    EXPECT_NE(model->MyFindContact("Eve"), nullptr);
    EXPECT_EQ(model->GetCurrentBlackCount(), 30);
    EXPECT_EQ(model->MyFindContact("x130"), nullptr);
    // Blacklisted contacts are counted apart. The six are amy, ben, cat, dan, Eve and fay.
    EXPECT_EQ(model->GetCurrentContactCount(), 6);

    // The dropped entries and the stale index leave the file at the next write.
    EXPECT_FALSE(Main([&] { return model->ReloadContactXml(); }));
    // Removing one contact rewrites the whole file from the model, which is how the repairs made
    // while reading reach the disk.
    EXPECT_TRUE(Main([&] { return model->RemoveContact("amy"); }));
    const std::string written = root_.read(files::kContactFile);
    EXPECT_NE(written.find("display_name=\"dan\""), std::string::npos);
    EXPECT_NE(written.find("name_index=\"326\""), std::string::npos);
    EXPECT_EQ(written.find("999"), std::string::npos);
    // The quotes and the lower case matter in this search, because the surviving "Eve" is still in
    // the file.
    EXPECT_EQ(written.find("\"eve\""), std::string::npos);
    EXPECT_EQ(written.find("x130"), std::string::npos);
}

// Ids mean nothing on another phone, so the export refers to groups by name and leaves out
// id_name, read_only, name_index and selected_photo. The model holds real paths and they are
// exported as they are; the "Config:" form exists just in the phone's own files.
TEST_F(LocalContactFilesTest, TheExportNamesGroupsAndKeepsRealPaths) {
    CContactGeneralModel* model = Open();
    Main([&] {
        ContactGeneralItemData ann = Record("ann", "Family", "100");
        ann.m_strRing = "/data/userdata/sound/a.wav";
        ann.m_strPhoto = "/data/userdata/contact-image/p.png";
        ann.m_nSelectedPhoto = 2;
        model->AddContact(ann);
        model->ToFavorateList({"ann"});
    });

    // An empty path selects the default export file; any other path is used as given.
    for (const char* asked : {"", "/tmp/out.xml"}) {
        ASSERT_TRUE(Main([&] { return model->ExportContactAndGroup(asked); }));
        const std::string path = *asked ? asked : "/config/data/contact_xported.xml";
        const std::string exported = root_.read(path);
        // Compares the text up to the second group, which pins the header, the root element and
        // the exact attributes of a group.
        EXPECT_EQ(exported.substr(0, exported.find("<group display_name=\"Company\"")),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_group>\n"
                  "\t<group display_name=\"All Contacts\" ring=\"\" />\n\t")
            << path;
        // The contact's group_id_name holds "Family" here, where the phone's own file holds 3.
        // Both root elements follow each other in one file, groups first.
        EXPECT_NE(exported.find("</root_group>\n<root_contact>\n"
                                "\t<contact display_name=\"ann\" office_number=\"\" mobile_number=\"100\" "
                                "other_number=\"\" line=\"0\" ring=\"/data/userdata/sound/a.wav\" "
                                "group_id_name=\"Family\" default_photo=\"/data/userdata/contact-image/p.png\" "
                                "is_favorate=\"1\" />\n</root_contact>\n"),
                  std::string::npos)
            << exported;
    }
    // The contact file keeps the id and the stored forms.
    EXPECT_NE(root_.read(files::kContactFile).find("ring=\"Config:a.wav\" group_id_name=\"3\""), std::string::npos);
}

// The mark is a set of bits, 1 for contacts and 2 for groups. Adding a contact gives 1, and adding
// a group after it gives 1 | 2 = 3, so neither change hides the other.
TEST_F(LocalContactFilesTest, TheUpdateMarkCollectsWhatChangedUntilTheWebPagesResetIt) {
    CContactGeneralModel* model = Open();
    EXPECT_EQ(UpdateMark(), 0);

    Main([&] { model->AddContact(Record("ann")); });
    EXPECT_EQ(UpdateMark(), 1);
    Main([&] { model->AddGroup(GroupRecord("Work")); });
    EXPECT_EQ(UpdateMark(), 3);

    // The setter returns 0 on failure. Stopping here keeps a failed reset from looking like a
    // wrong mark in the checks that follow.
    ASSERT_NE(orvSetRegistryInt(files::kUpdateMarkFile, "update", "type", 0), 0);  // the web pages read it
    // A lookup changes nothing and so must leave the mark at 0.
    Main([&] { model->GetContactNameByPhoneNumber("1"); });
    EXPECT_EQ(UpdateMark(), 0);
    // "Work" has no members, so its removal touches no contact and sets the group bit alone.
    Main([&] { model->RemoveGroup("Work"); });
    EXPECT_EQ(UpdateMark(), 2);
}

struct UnusableCase {
    const char* file;
    const char* content;
};

// Each row is a full life of the model: write the bad file, open, check, change, release and
// delete. The files are deleted at the end so that no row finds the leftovers of the one before.
TEST_F(LocalContactFilesTest, AFileThatDoesNotHoldItsDocumentIsKeptAside) {
    // Being well-formed XML is not enough: the second and the last row parse, but their root
    // element belongs to the other file. An empty group file also counts as unusable, unlike a
    // missing one, which simply means a new phone.
    const UnusableCase cases[] = {
        {files::kContactFile, "not xml <"},
        {files::kContactFile, "<?xml version=\"1.0\"?>\n<root_group><group id_name=\"0\"/></root_group>\n"},
        {files::kContactFile, "<root_contact><contact display_name=\"ann\"/>"},  // cut short
        {files::kGroupFile, ""},
        {files::kGroupFile, "<?xml version=\"1.0\"?>\n<root_contact/>\n"},
    };
    for (const UnusableCase& unusable : cases) {
        SCOPED_TRACE(std::string(unusable.file) + " holding " + unusable.content);
        // The file must be in place before Open, because the model reads its files when it is
        // created.
        root_.write(unusable.file, unusable.content);
        CContactGeneralModel* model = Open();
        const std::string kept = std::string(unusable.file) + ".bad";
        ASSERT_TRUE(root_.exists(kept));
        // The content is kept byte for byte under the name with ".bad" added, so the user's data
        // can still be recovered by hand.
        EXPECT_EQ(root_.read(kept), unusable.content);
        // The two files are replaced differently: the contact file stays absent until a contact is
        // stored, while the group file is written again at once with the defaults.
        if (std::string(unusable.file) == files::kContactFile)
            EXPECT_FALSE(root_.exists(unusable.file));
        else
            EXPECT_NE(root_.read(unusable.file).find("display_name=\"Friend\""), std::string::npos);

        // Group 0 and 1 and the other defaults are there either way; the next change writes a
        // new file and leaves the one kept aside alone.
        EXPECT_EQ(model->GetCurrentGroupCount(), 5);
        // Nothing is taken over from a damaged file, not even the complete entry "ann" in the row
        // that is cut short.
        EXPECT_EQ(model->GetItemList().size(), 0u);
        // Zero is a valid result for the first contact, since a failure is negative.
        EXPECT_GE(Main([&] { return model->AddContact(Record("zed")); }), 0);
        EXPECT_NE(root_.read(files::kContactFile).find("zed"), std::string::npos);
        EXPECT_EQ(root_.read(kept), unusable.content);

        // Without the release the next Open would get the same instance and never read the next
        // row's file. It also comes before the deletions, while the model's files still exist.
        Main([] { CContactGeneralModel::ReleaseInstance(); });
        ::unlink(root_.path(kept).c_str());
        ::unlink(root_.path(files::kContactFile).c_str());
        ::unlink(root_.path(files::kGroupFile).c_str());
    }
}

}  // namespace
}  // namespace local_contacts_test
