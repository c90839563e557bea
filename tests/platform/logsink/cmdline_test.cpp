// The command-line log option and the record that carries it to run_cmd_log_apply.
#include <cstdio>
#include <vector>

#include "log_capture.h"

namespace {

using CmdlineTest = LogTest;

struct Parsed {
    int result;
    run_cmd_log_record record;
};

// The record starts zeroed, so a field that the parser leaves alone reads as 0 in the checks.
Parsed parse(const std::vector<const char*>& argv) {
    Parsed parsed{0, {}};
    parsed.result = run_cmd_parse(&parsed.record, static_cast<int>(argv.size()), argv.data(), 0);
    return parsed;
}

// "--logfile" only begins like the option and "-log" has a single dash, so neither counts. The
// "3=7" behind "-log" must not reach module 3, which stays at 6.
TEST_F(CmdlineTest, WithoutALogOptionTheRecordAndTheArgumentsStayAsTheyWere) {
    const std::vector<const char*> argv = {"guiapp", "-qws", "-style", "kestrel", "--logfile", "x", "-log", "3=7"};
    const std::vector<const char*> copy = argv;
    Parsed parsed = parse(argv);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.record.option_given, 0);
    EXPECT_EQ(parsed.record.reserved1, 0);
    EXPECT_EQ(parsed.record.setting, 0);
    EXPECT_EQ(parsed.record.reserved2, 0);
    // The vectors hold pointers, so this comparison notices an argument that was moved or replaced
    // in the array.
    EXPECT_EQ(argv, copy);
    EXPECT_EQ(run_cmd_log_apply(&parsed.record), 0);
    EXPECT_EQ(logsinkx_threshold(3), 6);
}

TEST_F(CmdlineTest, LogOptionRaisesOnlyTheModulesItNames) {
    const std::vector<std::vector<const char*>> forms = {
        {"guiapp", "--log", "3=7"},
        {"guiapp", "-qws", "--log=3=7", "-style", "kestrel"},
        {"guiapp", "--log", "ANY=4", "--log", "3=7"},  // the last one counts
    };
    for (const auto& argv : forms) {
        SCOPED_TRACE(argv[1]);
        // Without this reset the 3=7 of the previous form would still be in force and hide a form
        // that sets nothing.
        logsinkx_reset();
        const std::vector<const char*> copy = argv;
        Parsed parsed = parse(argv);
        EXPECT_EQ(parsed.result, 0);
        EXPECT_NE(parsed.record.option_given, 0);
        EXPECT_EQ(argv, copy);
        EXPECT_EQ(run_cmd_log_apply(&parsed.record), 0);
        EXPECT_EQ(logsinkx_threshold(3), 7);
        // If the ANY=4 of the third form were applied, modules 11 and 58 would stand at 4. Their 6
        // shows that a later option replaces an earlier one instead of adding to it.
        EXPECT_EQ(logsinkx_threshold(11), 6);
        EXPECT_EQ(logsinkx_threshold(58), 6);
    }
}

TEST_F(CmdlineTest, OptionAfterTheEndOfOptionsOrWithoutItsTextIsNotGiven) {
    Parsed after_end = parse({"datamigrate", "--", "--log", "3=7"});
    EXPECT_EQ(after_end.result, 0);
    EXPECT_EQ(after_end.record.option_given, 0);
    EXPECT_EQ(warnings(), 0);

    // A trailing "--log" with no text is an error, unlike the option behind "--": the result is -1
    // and one warning is logged, yet the record stays unset.
    Parsed without_text = parse({"datamigrate", "all", "--log"});
    EXPECT_EQ(without_text.result, -1);
    EXPECT_EQ(without_text.record.option_given, 0);
    EXPECT_EQ(without_text.record.setting, 0);
    EXPECT_EQ(warnings(), 1);

    run_cmd_log_record record{};
    EXPECT_EQ(run_cmd_parse(nullptr, 1, nullptr, 0), -1);
    EXPECT_EQ(run_cmd_log_apply(nullptr), 0);
    EXPECT_EQ(run_cmd_log_apply(&record), 0);
}

// The start-up of the phone application: without a log option it applies "ANY =<ServerLogLevel>"
// from a zeroed 32-byte buffer through the record's third word.
TEST_F(CmdlineTest, ServerLogLevelFallbackSetsEveryModule) {
    const struct {
        std::vector<const char*> argv;
        int expected_module_3, expected_module_11;
    } cases[] = {
        {{"guiapp", "-qws"}, 4, 4},
        {{"guiapp", "--log", "3=7"}, 7, 6},
    };
    const int server_log_level = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.size());
        logsinkx_reset();
        run_cmd_log_record record{};
        char fallback[32] = {};
        run_cmd_parse(&record, static_cast<int>(c.argv.size()), c.argv.data(), 0);
        run_cmd_log_apply(&record);
        // Only the first case gets here. In the second, the fallback would overwrite the threshold
        // 7 of module 3 with 4. The buffer must still exist during the apply, because the record
        // carries just its address.
        if (record.option_given == 0) {
            std::snprintf(fallback, sizeof fallback, "ANY =%d", server_log_level);
            record.setting = reinterpret_cast<intptr_t>(fallback);
            EXPECT_EQ(run_cmd_log_apply(&record), 0);
        }
        EXPECT_EQ(logsinkx_threshold(3), c.expected_module_3);
        EXPECT_EQ(logsinkx_threshold(11), c.expected_module_11);
        // Module 300 has no threshold of its own, so it follows ANY as module 11 does.
        EXPECT_EQ(logsinkx_threshold(300), c.expected_module_11);
        EXPECT_EQ(warnings(), 0);
    }
}

}  // namespace
