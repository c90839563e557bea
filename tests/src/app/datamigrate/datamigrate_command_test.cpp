// The command line: the usage text, the words and the parts they run, the device part's guard
// and the backlight unit conversion; every run exits with 0.
#include <filesystem>
#include <string>

#include "datamigrate_fixture.h"
#include "orv_cipher.h"
#include "orv_profile.h"

namespace datamigrate_test {
namespace {

constexpr char kUserFile[] = "/config/user/user.ini";
constexpr char kAccountFile[] = "/config/user/voip/sipAccount0.cfg";
constexpr char kVersionFile[] = "/config/version.ini";

TEST_F(DataMigrateTest, WithoutAnArgumentItLogsTheUsageAtNormalLevel) {
    ToolRun result = run({}, true);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.lines_with(std::string(" 60 INFO: Usage: \n#") + DATAMIGRATE_PROGRAM + " [all|dev|pwd]\n"), 1)
        << result.log;
}

// A backlight time in minutes (the device part's mark) and a plain password with a factory that
// enciphers (the password switch's mark), under each word and guard.
TEST_F(DataMigrateTest, EachWordRunsItsPartsAndTheGuardStopsOnlyTheDevicePart) {
    struct Case {
        const char* word;
        const char* guard;  // "bEnableFromOld", nullptr: no version file
        bool devicePart;
        bool passwordSwitch;
    };
    const Case cases[] = {
        {"all", nullptr, true, true}, {"all", "1", true, true},  {"all", "0", false, true},
        {"dev", nullptr, true, false}, {"dev", "0", false, false}, {"dev", "7", true, false},
        {"pwd", "0", false, true},    {"pwd", "1", false, true},  {"other", "1", false, false},
        {"ALL", "1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " with guard " + (c.guard ? c.guard : "(none)"));
        root_.write(kUserFile, "[Backlight]\nnBacklightTime=5\n");
        root_.write("/phone/factory/user/user.ini", "[PhoneSetting]\nEnLock=1\n");
        root_.write(kAccountFile, "[account]\npassword=s3cret-0\n");
        if (c.guard)
            root_.write("/config/version.ini", std::string("[SyncConfig]\nbEnableFromOld=") + c.guard + "\n");
        else
            std::filesystem::remove(root_.path("/config/version.ini"));

        ToolRun result = run({c.word});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(ini_value(kUserFile, "Backlight", "nBacklightTime"), c.devicePart ? "300" : "5");
        // The device part's later steps ran too: each reports its missing input.
        EXPECT_EQ(result.lines_with("The file [/phone/resource/datamigrate.xml] not exist !"), c.devicePart ? 1 : 0);
        EXPECT_EQ(result.lines_with("Fail to load remote phonebook !!"), c.devicePart ? 1 : 0);

        std::string password = ini_value(kAccountFile, "account", "password");
        char plain[PW_DATA_OUT_SIZE];
        EXPECT_EQ(pw_data_decrypt(password.c_str(), plain) != 0, c.passwordSwitch);
        EXPECT_STREQ(plain, "s3cret-0");
        EXPECT_EQ(ini_value(kUserFile, "PhoneSetting", "EnLock"), "<none>");
        // A whole device part clears its guard; otherwise the guard stays as it was.
        EXPECT_EQ(ini_value(kVersionFile, "SyncConfig", "bEnableFromOld"),
                  c.devicePart ? "0" : c.guard ? c.guard : "<none>");
    }
}

// The tool runs at every start: once a device part has run whole, later runs leave what it
// converted, and what the phone changed since, alone.
TEST_F(DataMigrateTest, ASecondRunChangesNothing) {
    install("contactData.xml", "/config/data/contactData.xml");
    root_.write("/config/old.ini", "[Old]\nkey=from-old\n");
    root_.write("/phone/resource/datamigrate.xml",
                "<rules><rule srcFile=\"/config/old.ini\" srcSec=\"Old\" srcKey=\"key\" dstFile=\"/config/user/user.ini\" "
                "dstSec=\"New\" dstKey=\"key\"/></rules>");
    ASSERT_EQ(run({"dev"}).exitCode, 0);
    ASSERT_EQ(ini_value(kUserFile, "New", "key"), "from-old");

    // The phone adds a contact and changes the carried-over setting.
    const std::string contacts = "/config/data/contact_list.xml";
    pugi::xml_document list = xml(contacts);
    list.child("root_contact").append_child("contact").append_attribute("display_name") = "Added later";
    ASSERT_TRUE(list.save_file(root_.path(contacts).c_str()));
    orvSetProfileString(kUserFile, "New", "key", "changed");
    const std::string before = root_.read(contacts);

    const ToolRun second = run({"dev"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(root_.read(contacts), before);
    EXPECT_NE(before.find("Added later"), std::string::npos);
    EXPECT_EQ(ini_value(kUserFile, "New", "key"), "changed");
    EXPECT_EQ(second.lines_with("Contact"), 0) << second.log;
}

TEST_F(DataMigrateTest, BacklightTimesBelowAMinuteAreTakenAsMinutes) {
    struct Case {
        const char* stored;  // nullptr: no such key
        const char* converted;
    };
    const Case cases[] = {{"5", "300"}, {"60", "60"}, {"0", "0"}, {"59", "3540"}, {"61", "61"},
                          {"-2", "-120"}, {"-2147483648", "-2147483648"}, {nullptr, "<none>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        root_.write(kUserFile, c.stored ? std::string("[Backlight]\nnBacklightTime=") + c.stored + "\n" : "[Other]\nk=v\n");
        enable_device_part();
        EXPECT_EQ(run({"dev"}).exitCode, 0);
        EXPECT_EQ(ini_value(kUserFile, "Backlight", "nBacklightTime"), c.converted);
    }
}

}  // namespace
}  // namespace datamigrate_test
