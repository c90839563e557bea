// The configuration rule runner: rules applied in file order, incomplete rules, and the step's
// end when its file is missing or empty while the rest of the device part still runs.
#include <filesystem>
#include <string>

#include "datamigrate_fixture.h"

namespace datamigrate_test {
namespace {

constexpr char kRuleFile[] = "/phone/resource/datamigrate.xml";
constexpr char kUserFile[] = "/config/user/user.ini";

TEST_F(DataMigrateTest, RulesCopyTheirValuesInFileOrderAndIncompleteOnesFailAlone) {
    install("datamigrate.xml", kRuleFile);
    root_.write("/config/old.ini", "[Old]\na=alpha\nb=beta\nc=gamma value\ne=eps\nf1=first\nf2=second\ng=Line 1\n");
    root_.write(kUserFile, "[New]\nd=kept?\ne=kept?\n");

    ToolRun result = run({"dev"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ini_value(kUserFile, "New", "a"), "alpha");
    EXPECT_EQ(ini_value(kUserFile, "New", "b"), "<none>");  // no "dstKey"
    EXPECT_EQ(ini_value(kUserFile, "New", "c"), "gamma value");
    EXPECT_EQ(ini_value(kUserFile, "New", "d"), "");  // missing source key
    EXPECT_EQ(ini_value(kUserFile, "New", "e"), "");  // no "srcKey"
    EXPECT_EQ(ini_value(kUserFile, "New", "f"), "second");  // the later rule wins
    EXPECT_EQ(ini_value("/config/user/voip/sipAccount1.cfg", "account", "label"), "Line 1");
    EXPECT_EQ(ini_value(kUserFile, "New", "i"), "<none>");  // relative destination refused
    // Failed: the rule without "dstKey", the one whose destination is a directory, the relative one.
    EXPECT_EQ(result.lines_with(" 60 WARN: Sync config fail!\n"), 3) << result.log;
    EXPECT_EQ(ini_value("/config/old.ini", "Old", "a"), "alpha");
}

TEST_F(DataMigrateTest, AMissingOrEmptyRuleFileEndsOnlyItsStep) {
    struct Case {
        const char* rules;  // nullptr: no rule file
        const char* logged;
    };
    const Case cases[] = {
        {nullptr, " 60 WARN: The file [/phone/resource/datamigrate.xml] not exist !\n"},
        {"<rules/>", " 60 WARN: No config translate record!\n"},
        {"<?xml version=\"1.0\"?><!-- none -->", " 60 WARN: No config translate record!\n"},
        {"<rules><rule srcFile=", " 60 WARN: No config translate record!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules ? c.rules : "(no file)");
        if (c.rules) root_.write(kRuleFile, c.rules);
        root_.write(kUserFile, "[Backlight]\nnBacklightTime=2\n");
        enable_device_part();
        install("dialplan.xml", "/config/data/dialplan.xml");

        ToolRun result = run({"dev"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.lines_with(c.logged), 1) << result.log;
        EXPECT_EQ(result.lines_with("Sync config fail!"), 0);
        // The steps before and after the rules ran.
        EXPECT_EQ(ini_value(kUserFile, "Backlight", "nBacklightTime"), "120");
        EXPECT_TRUE(root_.exists("/config/data/DialPlan.xml"));
        std::filesystem::remove(root_.path("/config/data/DialPlan.xml"));
    }
}

}  // namespace
}  // namespace datamigrate_test
