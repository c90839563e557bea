// The directory helpers: casts of remote phone book entries, the soft key reader, the root finder,
// the network test and the number text.
#include <gtest/gtest.h>

#include <string>

#include "DirectoryUtility.h"
#include "boardctl_sim.h"
#include "support/phone_root.h"

namespace {

using namespace NS_DIRECTORY;

TEST(DirectoryUtility, RemoteCastsGiveTheEntryOnlyForItsOwnKind) {
    ContactRemoteMenu menu;
    ContactRemoteUnit unit;
    ContactRemoteHotKey key;
    // Each kind is a single digit in its own decimal place, so one comparison checks all three:
    // menu 1, unit 2 and hot key 3 give 100 + 20 + 3 = 123.
    EXPECT_EQ(menu.GetType() * 100 + unit.GetType() * 10 + key.GetType(), 123);
    EXPECT_EQ(Base2HotKey(&menu), nullptr);
    EXPECT_EQ(Base2HotKey(static_cast<ContactRemoteItemBase*>(nullptr)), nullptr);
    EXPECT_EQ(Base2HotKey(&key), &key);
    // A const base pointer goes in here, while the other casts start from non-const objects.
    EXPECT_EQ(Base2Menu(static_cast<const ContactRemoteItemBase*>(&menu)), &menu);
    EXPECT_EQ(Base2Menu(&unit), nullptr);
    EXPECT_EQ(Base2Unit(&unit), &unit);
    EXPECT_EQ(Base2Unit(&key), nullptr);
}

// The result follows the name held after parsing, not whether a Name element was present: without
// one, "Earlier" stays and gives true, while an empty earlier name gives false. The URL is stored
// even when the result is false.
TEST(DirectoryUtility, SoftKeyTakesTrimmedNameAndUrl) {
    const struct {
        const char* xml;
        const char* earlierName;
        bool result;
        const char* name;
        const char* url;
    } cases[] = {
        {"<SoftKeyItem><Name> Next </Name><URL> http://h/p2 </URL></SoftKeyItem>", "", true, "Next", "http://h/p2"},
        {"<SoftKeyItem><Name>   </Name><URL>http://h/</URL></SoftKeyItem>", "old", false, "", "http://h/"},
        {"<SoftKeyItem><URL>http://h/p3</URL></SoftKeyItem>", "Earlier", true, "Earlier", "http://h/p3"},
        {"<SoftKeyItem><URL>http://h/p3</URL></SoftKeyItem>", "", false, "", "http://h/p3"},
        {"<SoftKeyItem><Name>\tTab\t</Name></SoftKeyItem>", "", true, "\tTab\t", "kept"},  // blanks only
    };
    for (const auto& c : cases) {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(c.xml));
        ContactRemoteHotKey key;
        key.m_strName = c.earlierName;
        // A marker that must survive when the item has no URL element, as in the last row.
        key.m_strUrl = "kept";
        EXPECT_EQ(ParseSoftKeyNode(&key, document.first_child()), c.result) << c.xml;
        EXPECT_EQ(key.m_strName, c.name) << c.xml;
        EXPECT_EQ(key.m_strUrl, c.url) << c.xml;
    }
    pugi::xml_document empty;
    ContactRemoteHotKey key;
    // The first child of an empty document is a null node, which must be refused like the null key
    // below.
    EXPECT_FALSE(ParseSoftKeyNode(&key, empty.first_child()));
    EXPECT_FALSE(ParseSoftKeyNode(nullptr, empty));
}

TEST(DirectoryUtility, RootIsFoundByTheEndOfItsName) {
    pugi::xml_document document;
    // By default pugixml drops the declaration and the comment. These flags keep both as top-level
    // nodes, so the search has to pass over them to reach the elements.
    ASSERT_TRUE(document.load_string("<?xml version=\"1.0\"?><!-- c --><RemotePhoneDirectory/><Other/>",
                                     pugi::parse_default | pugi::parse_declaration | pugi::parse_comments));
    EXPECT_STREQ(FindRootNodeByMask(document, "tory").name(), "RemotePhoneDirectory");
    EXPECT_STREQ(FindRootNodeByMask(document, "her").name(), "Other");
    EXPECT_TRUE(FindRootNodeByMask(document, "directory").empty());  // case counts
    EXPECT_TRUE(FindRootNodeByMask(document, "Remote").empty());    // a beginning is no end
    // The mask has 27 characters and the longest element name 20, so a start position taken as
    // name length minus mask length would fall below zero.
    EXPECT_TRUE(FindRootNodeByMask(document, "LongerThanEveryTopLevelName").empty());
    EXPECT_TRUE(FindRootNodeByMask(pugi::xml_document(), "tory").empty());
}

TEST(DirectoryUtility, NetworkTestFollowsTheBoardAndNumbersBecomeText) {
    support::PhoneRoot root;
    // The state is switched within one test, so an answer remembered from the first call would
    // fail the second check.
    boardx::state_set(boardx::key::kNetworkReady, "1");
    EXPECT_TRUE(IsNetworkConnected());
    boardx::state_set(boardx::key::kNetworkReady, "0");
    EXPECT_FALSE(IsNetworkConnected());
    EXPECT_EQ(IntToString(-5), "-5");
    EXPECT_EQ(IntToString(0), "0");
}

}  // namespace
