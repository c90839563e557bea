// The door-phone look-ups over the list file under the path root.
#include <gtest/gtest.h>

#include <string>

#include "sidekicks.h"
#include "support/phone_root.h"

namespace {

// Puts a door-phone list at kFile under a PhoneRoot and checks what the two look-ups read from it.
// The look-ups take a number but no path, so each test sets up its root before it asks. The cases
// go from no file, through a good list, to files that give nothing: broken XML, too many bytes,
// too many items.
constexpr const char* kFile = "/config/data/doorphonedata.xml";

TEST(SidekicksTest, WithoutTheFileThereAreNoDoorPhones) {
    support::PhoneRoot root;
    EXPECT_FALSE(application_FindDoorPhoneByNumber("1009"));
    EXPECT_EQ(application_GetDoorPhonePhoto("1009"), "");
}

TEST(SidekicksTest, EntriesAreFoundByTheirExactNumber) {
    // Twin repeats number 1009 without a photo or a pin, so a look-up that took the last match
    // would fail below.
    support::PhoneRoot root({{kFile,
                              "<DoorPhone>\n"
                              "<item display_name=\"Gate\" phone_number=\"1009\" unlock_pin=\"*1\" send_audio=\"1\""
                              " send_video=\"0\" photo=\"/config/data/gate.jpg\"/>\n"
                              "<item display_name=\"Back\" phone_number=\"1010\" send_audio=\"0\"/>\n"
                              "<item display_name=\"Twin\" phone_number=\"1009\"/>\n"
                              "</DoorPhone>\n"}});
    DoorPhoneEntry gate;
    ASSERT_TRUE(application_FindDoorPhoneByNumber("1009", &gate));
    EXPECT_EQ(gate.strNumber, "1009");
    EXPECT_EQ(gate.strName, "Gate");  // the first entry of the number
    EXPECT_EQ(gate.strPhoto, "/config/data/gate.jpg");
    EXPECT_EQ(gate.strOpenDoorCode, "*1");
    EXPECT_TRUE(gate.bSendAudio);
    EXPECT_FALSE(gate.bSendVideo);
    EXPECT_EQ(application_GetDoorPhonePhoto("1009"), "/config/data/gate.jpg");

    DoorPhoneEntry back;
    ASSERT_TRUE(application_FindDoorPhoneByNumber("1010", &back));
    EXPECT_FALSE(back.bSendAudio);
    EXPECT_TRUE(back.bSendVideo);  // missing flags are on
    EXPECT_EQ(back.strPhoto, "");

    // A shorter number, a longer one, an empty one and an unlisted one all miss. These calls leave
    // out the entry argument, which is optional.
    for (const char* other : {"100", "10090", "", "1011"}) EXPECT_FALSE(application_FindDoorPhoneByNumber(other)) << other;
    EXPECT_FALSE(application_FindDoorPhoneByNumber(nullptr));
}

TEST(SidekicksTest, AnUnusableFileGivesNoDoorPhones) {
    // The item is never closed. Number 1009 can be read before the error, yet a broken file must
    // give no entries at all.
    support::PhoneRoot root({{kFile, "<DoorPhone><item phone_number=\"1009\">"}});
    EXPECT_FALSE(application_FindDoorPhoneByNumber("1009"));

    // The padding ends just above the size limit, so this list is well formed and is refused for
    // its length.
    std::string large = "<DoorPhone>";
    while (large.size() <= static_cast<std::size_t>(kMaxDoorPhoneFileBytes)) large += "<item phone_number=\"1\"/>";
    large += "<item phone_number=\"1009\"/></DoorPhone>";
    root.write(kFile, large);
    EXPECT_FALSE(application_FindDoorPhoneByNumber("1009"));
}

TEST(SidekicksTest, OnlyTheFirstHundredItemsCount) {
    std::string list = "<DoorPhone>";
    // The loop fills the limit with the numbers from 0, so "99" is the hundredth item and "late"
    // the first one too many.
    for (std::size_t i = 0; i < kMaxDoorPhones; ++i) list += "<item phone_number=\"" + std::to_string(i) + "\"/>";
    list += "<item phone_number=\"late\"/></DoorPhone>";
    support::PhoneRoot root({{kFile, list}});
    EXPECT_TRUE(application_FindDoorPhoneByNumber("99"));
    EXPECT_FALSE(application_FindDoorPhoneByNumber("late"));
}

}  // namespace
