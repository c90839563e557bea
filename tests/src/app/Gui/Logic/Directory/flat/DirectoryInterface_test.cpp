// The directory's flat functions over the local phone book read from fixture files: look-ups by
// number, the blacklist, rings and pictures, groups, the configured directories, the default icons,
// the shutdown's saving and the registration of the handlers.
#include <algorithm>

#include "CommonUnitsInterface.h"
#include "FlatFixture.h"
#include "knobstore.h"

namespace local_contacts_test {
namespace {

// The tests write group and contact files, open the local model where they need it, and call the
// flat functions, mostly inside Main. FlatLookUpTest prepares one phone book whose contacts share
// numbers, lack rings or point at missing files, so that each look-up has a fallback to show. The
// FlatTest cases start without that book and write files or settings of their own.
constexpr char kOwnRing[] = "/phone/resource/sysdata/sound/own.wav";
constexpr char kGroupRing[] = "/phone/resource/sysdata/sound/group.wav";  // never written
constexpr char kAnnPhoto[] = "/data/userdata/contact-image/ann.png";

// `field` names the one number attribute the contact gets, which lets a test put the same number
// under mobile, office or other. Ring and photo are written even when empty.
std::string Person(const std::string& name, const char* field, const std::string& number, int group,
                   const std::string& ring = "", const std::string& photo = "") {
    return Element("contact", {{"display_name", name}, {field, number}, {"group_id_name", std::to_string(group)},
                               {"ring", ring}, {"default_photo", photo}});
}

class FlatLookUpTest : public FlatTest {
protected:
    void SetUp() override {
        FlatTest::SetUp();
        // The blacklist has id 1 but stands at position 3, and Family has id 3 at position 2, so a
        // mix-up of id and position shows in the group test.
        WriteGroups({Group(0, "All Contacts", 1),
                     Element("group", {{"id_name", "2"}, {"display_name", "Company"}, {"ring", kGroupRing}}),
                     Element("group", {{"id_name", "3"}, {"display_name", "Family"}, {"ring", ""}}),
                     Group(1, "Blacklist", 1)});
        // Only these two media files are written, and their content is a mere placeholder. The
        // gone.* paths and the group ring stay missing on purpose.
        root_.write(kOwnRing, "RIFF");
        root_.write(kAnnPhoto, "png");
        // "bob" before "Ann" in the file: the model keeps them in name order without regard to case.
        WriteContacts({Person("bob", "mobile_number", "123", 2, "/phone/resource/sysdata/sound/gone.wav",
                              "/data/userdata/contact-image/gone.png"),
                       Person("Ann", "office_number", "123", 2, kOwnRing, kAnnPhoto),
                       Person("Cid", "other_number", "+123", 3, "/phone/resource/sysdata/sound/gone.wav"),
                       Person("Dan", "mobile_number", "555", 2),
                       Person("Pest", "mobile_number", "666", 1), Person("Pal", "office_number", "666", 2)});
        Open();
    }
};

TEST_F(FlatLookUpTest, NumbersMatchExactlyAndTheFirstContactInNameOrderAnswers) {
    // The expected fallback picture is set and read back through the common units, then compared
    // with what the directory returns for contacts without a photo and for unknown numbers.
    const std::string fallback = Main([] {
        CommonUnits_SetDefaultIcon(CU_ICON_CONTACT_IMAGE, "/phone/resource/default/default_photo.png");
        return CommonUnits_GetDefaultContactImage();
    });
    ASSERT_EQ(fallback, "/phone/resource/default/default_photo.png");
    struct Case {
        const char* number;
        const char* name;
        const char* ring;
        std::string image;
    };
    // Ring of "+123": Cid's gone.wav does not exist, so group 3 is asked, and its ring is empty.
    // Ring of "555": Dan has none, so group 2 gives its path although that file is missing too.
    const Case cases[] = {
        {"123", "Ann", kOwnRing, kAnnPhoto},   // before "bob", who has the number too
        {"+123", "Cid", "", fallback},         // its ring is missing, its group has none
        {"555", "Dan", kGroupRing, fallback},  // no ring: the group's, not checked for existence
        {"12", "", "", fallback},              // no partial match
        {"0123", "", "", fallback},
        {"", "", "", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Main([&] {
            EXPECT_EQ(Directory_GetContactNameByNumber(c.number), c.name);
            // The second argument never shows up in the result, not even when the number is
            // unknown.
            EXPECT_EQ(Directory_GetContactRingByNumber(c.number, "unused"), c.ring);
            EXPECT_EQ(Directory_GetContactImageByNumber(c.number, "unused"), c.image);
        });
    }
    Main([&] {
        EXPECT_EQ(Directory_GetContactNameByNumber(nullptr), "");
        EXPECT_EQ(Directory_GetContactRingByNumber(nullptr, nullptr), "");
        NS_DIRECTORY::ContactGeneralItemData data;
        EXPECT_EQ(Directory_GetContactDataByNumber(&data, "+123"), 1);
        EXPECT_EQ(data.m_strDisplayName, "Cid");
        EXPECT_EQ(Directory_GetContactDataByName(&data, "bob"), 1);
        EXPECT_EQ(data.m_strMobileNumber, "123");
        // Names are compared with regard to case here, although the ordering of the contacts
        // disregards it.
        EXPECT_EQ(Directory_GetContactDataByName(&data, "Bob"), 0);
        EXPECT_EQ(Directory_GetContactDataByNumber(nullptr, "123"), 0);
    });
}

TEST_F(FlatLookUpTest, OnlyABlacklistedContactMakesANumberBlack) {
    Main([] {
        // Pal of group 2 comes before Pest of group 1 in name order, so looking only at the first
        // contact with the number would miss the blacklisted one.
        EXPECT_TRUE(Directory_IsBlackContact("666"));  // also an ordinary contact's number
        EXPECT_FALSE(Directory_IsBlackContact("123"));
        EXPECT_FALSE(Directory_IsBlackContact("66"));
        EXPECT_FALSE(Directory_IsBlackContact(""));
        EXPECT_FALSE(Directory_IsBlackContact(nullptr));
    });
}

TEST_F(FlatLookUpTest, GroupsByPositionAndNameWithTheBlacklistLast) {
    Main([] {
        EXPECT_EQ(Directory_GetLocalGroupCount(), 4);
        EXPECT_EQ(Directory_GetGroupNameByIndex(0), "All Contacts");
        // Four groups take positions 0 to 3, so 4 is the first position past the end.
        EXPECT_EQ(Directory_GetGroupNameByIndex(4), "");
        EXPECT_EQ(Directory_GetGIdByGName("Family"), 3);
        EXPECT_EQ(Directory_GetGIdByGName("family"), -1);
        // Position 0 is an ordinary group, and -1 and 4 lie just outside the list; none of them
        // may count as the blacklist.
        for (int index : {-1, 0, 2, 4}) EXPECT_EQ(Directory_IsBlacklistIndex(index), 0) << index;
        EXPECT_EQ(Directory_IsBlacklistIndex(3), 1);
        NS_DIRECTORY::ContactGroupListData list;
        // Asking for more entries than the four that exist still succeeds.
        list.m_nCountToGet = 10;
        EXPECT_EQ(Directory_GetGroupList(&list), 1);
        EXPECT_EQ(Directory_GetGroupList(nullptr), 0);
    });
}

// Open() is not called here, so there is no model to ask: count and id answer -1, which keeps them
// apart from an empty list or id 0, while the other calls answer 0 or an empty name.
TEST_F(FlatTest, WithoutTheLocalModelGroupsAnswerMinusOne) {
    EXPECT_EQ(Directory_GetLocalGroupCount(), -1);
    EXPECT_EQ(Directory_GetGIdByGName("Company"), -1);
    EXPECT_EQ(Directory_IsBlacklistIndex(0), 0);
    EXPECT_EQ(Directory_GetGroupNameByIndex(0), "");
    NS_DIRECTORY::ContactGroupListData list;
    EXPECT_EQ(Directory_GetGroupList(&list), 0);
}

TEST_F(FlatTest, OtherDirectoriesAreTheRemoteBooksTheNetworkDirectoryOrLdap) {
    // Both switches are set to 0 first, so the checks do not depend on the values the
    // configuration starts with.
    configParser_SetConfigInt("BSFTActive", 0);
    configParser_SetConfigInt("LDAPSwitch", 0);
    Main([] {
        EXPECT_EQ(Directory_IsRemoteContactConfigured(), 0);
        EXPECT_EQ(Directory_IsBroadSoftContactConfigured(), 0);
        EXPECT_FALSE(Directory_IsLdapContactConfigured());
        EXPECT_EQ(Directory_IsOtherLocalContactConfigured(), 0);
        // The list starts with an entry to show that the call empties it even when it has no names
        // to add.
        std::list<std::string> names = {"kept"};
        EXPECT_EQ(Directory_GetAllConfiguredItemName(&names), 1);
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(Directory_GetAllConfiguredItemName(nullptr), 0);
        EXPECT_EQ(Directory_GetRemoteDisplayName(), "");
    });
    // Only the value 1 switches LDAP on; 2 is nonzero and still counts as off. The answer for
    // other directories follows, since nothing else is configured.
    for (int value : {2, 1}) {
        configParser_SetConfigInt("LDAPSwitch", value);
        Main([value] {
            EXPECT_EQ(Directory_IsLdapContactConfigured(), value == 1);
            EXPECT_EQ(Directory_IsOtherLocalContactConfigured(), value == 1 ? 1 : 0);
        });
    }
    // Puts the switch back to off, so the 1 from the last round does not stay set.
    configParser_SetConfigInt("LDAPSwitch", 0);
}

TEST_F(FlatTest, AnUnknownIconTypeGivesNothingAndASetReplaces) {
    // Asked twice, so that a first query for an unknown type is seen not to change the second
    // answer.
    EXPECT_EQ(Directory_GetDefaultIcon(static_cast<EDirectoryDefaultIconType>(5)), "");
    EXPECT_EQ(Directory_GetDefaultIcon(static_cast<EDirectoryDefaultIconType>(5)), "");
    Directory_SetDefaultIcon(DIRECTORY_ICON_GROUP, "/first.png");
    Directory_SetDefaultIcon(DIRECTORY_ICON_GROUP, "/second.png");
    Directory_SetDefaultIcon(DIRECTORY_ICON_DEFAULT_PHOTO, "/photo.png");
    EXPECT_EQ(Directory_GetDefaultIcon(DIRECTORY_ICON_GROUP), "/second.png");
    // The two general image getters return the same icons that were set by type.
    EXPECT_EQ(Directory_GetGroupGeneralImage(), "/second.png");
    EXPECT_EQ(Directory_GetContactGeneralImage(), "/photo.png");
}

TEST_F(FlatTest, TheShutdownWritesNoListWithoutChanges) {
    WriteGroups(DefaultGroups());
    WriteContacts({Person("Ann", "mobile_number", "1", 2)});
    // The files are read back after writing, so the comparison below is against their exact text;
    // a rewrite in another layout would fail it even with the same contacts.
    const std::string groups = root_.read(files::kGroupFile);
    const std::string contacts = root_.read(files::kContactFile);
    EXPECT_TRUE(Main([] { return Directory_PreLoadConfigureFile(); }));
    EXPECT_TRUE(Main([] { return Directory_UnInit(); }));
    EXPECT_EQ(root_.read(files::kGroupFile), groups);
    EXPECT_EQ(root_.read(files::kContactFile), contacts);
}

TEST_F(FlatTest, RegistrationAddsExactlyTheTwoHandlers) {
    // Entries present beforehand are left out of the comparison. The handlers must not be
    // registered yet at this point, or they would be filtered out and `added` would lack them.
    const std::vector<OrvxHandlerEntry> before = orvx_msghandler_entries();
    EXPECT_EQ(Directory_RegisterMessage(), 1);
    std::vector<OrvxHandlerEntry> added;
    for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
        if (std::find(before.begin(), before.end(), entry) == before.end()) added.push_back(entry);
    // Each handler covers a single message, so the first and last id of its range are equal. The
    // comparison also fixes the order: the configuration change before the timer.
    const std::vector<OrvxHandlerEntry> expected = {
        {NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, NS_DIRECTORY::OnDirectoryMessage},
        {TM_TIMER, TM_TIMER, NS_DIRECTORY::OnTimerOut}};
    EXPECT_EQ(added, expected);
}

}  // namespace
}  // namespace local_contacts_test
