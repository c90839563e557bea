// Thresholds per module and the setting texts that change them.
#include <map>

#include "log_capture.h"

namespace {

// Module numbers whose thresholds the table cases look at; 300 and -1 share the slot of the
// numbers without their own.
const int kProbedModules[] = {0, 3, 11, 58, 255, 300, -1};

// Applies a setting text the way a program does, through the record's third word.
int apply(const char* text) {
    // option_given stays 0 here, so the text takes effect through setting alone. The result is 0
    // when the whole text was accepted and -1 when an item was skipped.
    run_cmd_log_record record{};
    record.setting = reinterpret_cast<intptr_t>(text);
    return run_cmd_log_apply(&record);
}

using LevelsTest = LogTest;

TEST_F(LevelsTest, NormalLineOfModuleThreePassesAtSixAndSevenNotAtFour) {
    const struct {
        const char* setting;
        bool written;
    } cases[] = {{"3=6", true}, {"3=7", true}, {"3=4", false}};
    // The cases run without a reset between them, so each setting has to replace the previous
    // threshold of module 3. The line has level 6 and is written while the threshold is 6 or more.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(apply(c.setting), 0);
        size_t before = captured().size();
        app_log(3, 6, "call %d ended", 7);
        auto lines = captured();
        ASSERT_EQ(lines.size(), before + (c.written ? 1 : 0));
        if (c.written) {
            EXPECT_EQ(lines.back().module, 3);
            EXPECT_EQ(lines.back().level, 6);
            EXPECT_EQ(lines.back().text, "call 7 ended");
        }
    }
}

TEST_F(LevelsTest, SettingOneModuleLeavesTheOthersAtTheirOwn) {
    // The second apply must not bring module 11 back to 6, so settings add up over calls. Module
    // 58 keeps 6, which is why its level 7 line is dropped below.
    ASSERT_EQ(apply("11=4"), 0);
    ASSERT_EQ(apply("3=7"), 0);
    EXPECT_EQ(logsinkx_threshold(3), 7);
    EXPECT_EQ(logsinkx_threshold(11), 4);
    EXPECT_EQ(logsinkx_threshold(58), 6);
    app_log(11, 6, "not written");
    app_log(11, 4, "written");
    app_log(58, 7, "not written either");
    auto lines = captured();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "written");
}

TEST_F(LevelsTest, SettingTextsApplyLeftToRightAndSkipWhatDoesNotParse) {
    const struct {
        const char* text;
        std::map<int, int> thresholds;  // modules not named keep 6
        int warnings;
    } cases[] = {
        {"ANY=3,58=7", {{0, 3}, {3, 3}, {11, 3}, {58, 7}, {255, 3}, {300, 3}, {-1, 3}}, 0},
        {"58=7,ANY=3", {{0, 3}, {3, 3}, {11, 3}, {58, 3}, {255, 3}, {300, 3}, {-1, 3}}, 0},
        {"ANY =6", {}, 0},
        {" 3 = 7 ,\t11=4 ", {{3, 7}, {11, 4}}, 0},
        {"255=2", {{255, 2}}, 0},
        {"", {}, 1},
        {"ANY=", {}, 1},
        {"x=3", {}, 1},
        {"3=abc", {}, 1},
        {"3", {}, 1},
        {"256=7", {}, 1},
        {"3=10", {}, 1},
        {"-1=3", {}, 1},
        {"any=3", {}, 1},
        {"3=7,bad,11=4", {{3, 7}, {11, 4}}, 1},
        {"3=7,", {{3, 7}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        logsinkx_reset();
        // The captured lines are not cleared between cases, so the warnings of one case are the
        // difference from this count.
        int warned_before = warnings();
        // One bad item is enough for -1 although the good ones still apply: "3=7,bad,11=4" sets
        // modules 3 and 11 and gives one warning. A trailing comma counts as an empty, bad item.
        EXPECT_EQ(apply(c.text), c.warnings == 0 ? 0 : -1);
        EXPECT_EQ(warnings() - warned_before, c.warnings);
        for (int module : kProbedModules) {
            auto named = c.thresholds.find(module);
            EXPECT_EQ(logsinkx_threshold(module), named == c.thresholds.end() ? 6 : named->second)
                << "module " << module;
        }
    }
}

TEST_F(LevelsTest, SkippedItemIsNamedInItsWarning) {
    // The blanks around the bad item are trimmed before it is quoted, so the warning shows "x=3"
    // without them.
    apply("3=7, x=3 ");
    auto lines = captured();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("\"x=3\""), std::string::npos) << lines[0].text;
}

TEST_F(LevelsTest, WarningOfABadSettingIsWrittenEvenWhenWarningsAreOff) {
    // ANY=0 also lowers the platform module, whose threshold would hold back an ordinary warning.
    // The one about "x" must get through all the same, or a bad setting could hide its own report.
    apply("ANY=0,x");
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(logsinkx_threshold(LOGSINK_MODULE_PLATFORM), 0);
}

}  // namespace
