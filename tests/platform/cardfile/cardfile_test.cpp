// The web pages' phone book store: groups and contacts read from the files, reread when the
// phone changed them, unreadable files, the bounds, and files written by the phone
// application's own writer.
#include <gtest/gtest.h>

#include <string>

#include "ContactLocalManager.h"
#include "support/phone_root.h"

// The default group file and one contact, written by the phone application's own writer
// (cardfile_writer.cpp: its records and ours do not meet in one unit).
bool WriteWithThePhonesWriter(const char* groups, const char* contacts);

namespace {

using NS_DIRECTORY::CContactLocalManager;
using NS_DIRECTORY::ContactGroupData;

constexpr const char* kGroups = "/config/data/contact_group_list.xml";
constexpr const char* kContacts = "/config/data/contact_list.xml";

std::string group_name(int id) {
    ContactGroupData group;
    return CContactLocalManager::GetInstance()->GetGroupDataByID(&group, id) ? group.m_strDisplayName : "(none)";
}

std::string name_of(const std::string& number) {
    return CContactLocalManager::GetInstance()->GetContactNameByPhoneNumber(number);
}

class CardfileTest : public ::testing::Test {
protected:
    support::PhoneRoot root;
};

TEST_F(CardfileTest, GroupsAndContactsComeFromTheFilesAndFollowTheirChanges) {
    root.write(kGroups,
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_group>\n"
               "\t<group id_name=\"0\" display_name=\"All Contacts\" ring=\"\" read_only=\"1\"/>\n"
               "\t<group id_name=\"7\" display_name=\"Sales &amp; Co\" ring=\"Ring3.wav\" read_only=\"0\"/>\n"
               "</root_group>\n");
    root.write(kContacts,
               "<root_contact><contact display_name=\"Ann\" office_number=\"100\" mobile_number=\"555\" "
               "group_id_name=\"7\"/><contact display_name=\"Ben\" other_number=\"200\"/></root_contact>");
    EXPECT_EQ(group_name(7), "Sales & Co");
    EXPECT_EQ(group_name(0), "All Contacts");
    EXPECT_EQ(group_name(3), "(none)");
    EXPECT_FALSE(CContactLocalManager::GetInstance()->GetGroupDataByID(nullptr, 0));
    EXPECT_EQ(name_of("555"), "Ann");
    EXPECT_EQ(name_of("200"), "Ben");
    EXPECT_EQ(name_of(""), "");
    EXPECT_EQ(name_of("999"), "");

    // The phone rewrote the group file: the next question sees it.
    root.write(kGroups, "<root_group><group id_name=\"7\" display_name=\"Renamed group\"/></root_group>");
    EXPECT_EQ(group_name(7), "Renamed group");
    EXPECT_TRUE(CContactLocalManager::GetInstance()->ReloadGroupXml());

    // Unreadable files leave nothing behind.
    root.write(kGroups, "<root_other/>");
    EXPECT_FALSE(CContactLocalManager::GetInstance()->ReloadGroupXml());
    EXPECT_EQ(group_name(7), "(none)");
    root.write(kContacts, "not xml");
    EXPECT_FALSE(CContactLocalManager::GetInstance()->ReloadContactXml());
    EXPECT_EQ(name_of("555"), "");
}

TEST_F(CardfileTest, WhatTheFilesHoldIsKeptWithinThePhonesLimits) {
    std::string groups = "<root_group>";
    for (int id = 0; id < 200; ++id)
        groups += "<group id_name=\"" + std::to_string(id) + "\" display_name=\"G" + std::to_string(id) + "\"/>";
    root.write(kGroups, groups + "</root_group>");
    EXPECT_TRUE(CContactLocalManager::GetInstance()->ReloadGroupXml());
    EXPECT_EQ(group_name(static_cast<int>(CContactLocalManager::kMaxGroups) - 1),
              "G" + std::to_string(CContactLocalManager::kMaxGroups - 1));
    EXPECT_EQ(group_name(static_cast<int>(CContactLocalManager::kMaxGroups)), "(none)");
}

TEST_F(CardfileTest, FilesOfThePhoneApplicationsWriterAreRead) {
    ASSERT_TRUE(WriteWithThePhonesWriter(kGroups, kContacts));
    EXPECT_EQ(group_name(4), "Friend");
    EXPECT_EQ(group_name(1), "Blacklist");
    EXPECT_EQ(name_of("0171 2345"), "Doe, \"Jane\" <x>");
}

}  // namespace
