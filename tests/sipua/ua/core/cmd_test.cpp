// The command line: options, the lone "trace=" argument, log modes and level lists, and the
// options that end the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "slog/slog.h"
#include "ua/core/sipua_cmd.h"

namespace {

// A mutable argv for the parser.
class Argv {
public:
    // Pointers are taken in a second loop, after the last string is stored: growing the vector
    // moves the strings, and a short string may keep its characters inside the object. The closing
    // null matches the argv of main and is not counted by argc().
    Argv(std::initializer_list<const char*> words) {
        for (const char* word : words) storage_.emplace_back(word);
        for (std::string& word : storage_) pointers_.push_back(&word[0]);
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// The options point into `args`, which must outlive them.
sipua_cmd_options_t parse(Argv& args) {
    sipua_cmd_options_t options{};
    sipua_cmd_parse_options(&options, args.argc(), args.argv());
    return options;
}

class CmdTest : public ::testing::Test {
protected:
    // Levels and outputs are global to the logger, so they are put back for the next test.
    void TearDown() override { slog_reset(); }

    // Applies options with standard output silenced.
    static void apply(sipua_cmd_options_t* options) {
        // Applying the options may print to standard output; the text is captured and dropped, and
        // the tests look at the resulting bits and levels.
        testing::internal::CaptureStdout();
        sipua_cmd_apply_log_options(options);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(CmdTest, OptionsAreKept) {
    Argv args{"sipua", "-m", "syslog", "--loglevel", "any=3"};
    const sipua_cmd_options_t options = parse(args);
    EXPECT_STREQ(options.logmode, "syslog");
    EXPECT_STREQ(options.loglevel, "any=3");
    Argv bare{"sipua"};
    const sipua_cmd_options_t none = parse(bare);
    EXPECT_EQ(none.logmode, nullptr);
    EXPECT_EQ(none.loglevel, nullptr);
}

TEST_F(CmdTest, ALoneTraceArgumentLogsEverythingAtSixOnStandardOutput) {
    Argv args{"sipua", "trace=1"};
    sipua_cmd_options_t options = parse(args);
    EXPECT_STREQ(options.logmode, "stdout");
    EXPECT_STREQ(options.loglevel, "any=6");
    apply(&options);
    EXPECT_EQ(options.logmode_bits, SLOG_MODE_STDOUT);
    for (int module = 0; module < SLOG_MODULE_COUNT; ++module) EXPECT_EQ(slog_get_level(module), 6);
    // Only as the single argument.
    Argv two{"sipua", "trace=1", "x"};
    // With a third word the same argument sets no level, so the shortcut depends on the argument
    // count and not on the text alone.
    EXPECT_EQ(parse(two).loglevel, nullptr);
}

// The bits add up: syslog is 1, stdout 2 and time 4, so "STDOUT,time" gives 2 + 4 = 6 and all
// three give 7. Words are found as substrings, which is why "xstdoutx" gives 2. No mode at all
// means syslog, while a mode without a known word gives 0.
TEST_F(CmdTest, ModeBitsComeFromTheWordsAnywhereIgnoringCase) {
    const struct {
        const char* mode;
        int bits;
    } cases[] = {{nullptr, 1}, {"STDOUT,time", 6}, {"syslog", 1}, {"SysLog,StdOut,TIME", 7}, {"xstdoutx", 2}, {"none", 0}};
    for (const auto& c : cases) {
        sipua_cmd_options_t options{};
        options.logmode = c.mode;
        apply(&options);
        EXPECT_EQ(options.logmode_bits, c.bits) << (c.mode ? c.mode : "(none)");
    }
}

// Entries apply from left to right, and "any" overwrites what came before: "any=3,mem=6" leaves
// mem at 6, "mem=6,any=3" leaves it at 3. Modules that a given list does not reach stand at 4, but
// at 5 when there is no list. An unknown name such as xxx0 is skipped and the entries after it
// still apply.
TEST_F(CmdTest, LevelListsSetTheNamedModulesInOrder) {
    const struct {
        const char* list;
        int all;                     // threshold of the modules not named below
        std::vector<std::pair<int, int>> own;  // {module, threshold}
    } cases[] = {
        {nullptr, 5, {}},
        {"any=3,mem=6", 3, {{SLOG_MODULE_MEM, 6}}},
        {"mem=6,any=3", 3, {}},
        {"any=7", 7, {}},
        {"dns=9", 4, {{SLOG_MODULE_DNS, 9}}},
        {"xxx0=3,sua=7", 4, {{SLOG_MODULE_SUA, 7}}},
        {"CALL=8,Blf=1", 4, {{SLOG_MODULE_CALL, 8}, {SLOG_MODULE_BLF, 1}}},
    };
    for (const auto& c : cases) {
        sipua_cmd_options_t options{};
        options.loglevel = c.list;
        apply(&options);
        EXPECT_EQ(options.loglevel_given, c.list != nullptr ? 1 : 0);
        // Every module is checked, not just the named ones, so an entry that spills over to a
        // neighbour is noticed.
        for (int module = 0; module < SLOG_MODULE_COUNT; ++module) {
            int expected = c.all;
            for (const auto& own : c.own)
                if (own.first == module) expected = own.second;
            EXPECT_EQ(slog_get_level(module), expected) << (c.list ? c.list : "(none)") << " module " << module;
        }
    }
}

using CmdDeathTest = CmdTest;

// A valid entry does not rescue a list: "mem=6,dns" ends the program although its first half is
// well formed.
TEST_F(CmdDeathTest, MalformedListsAndOtherOptionsPrintTheUsageAndEndWithZero) {
    // The threadsafe style runs the test binary anew for each child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* list : {"any", "any=", "sua=x", "mem=6,dns"}) {
        sipua_cmd_options_t options{};
        options.loglevel = list;
        EXPECT_EXIT(
            {
                dup2(2, 1);
                sipua_cmd_apply_log_options(&options);
            },
            testing::ExitedWithCode(0), "Usage: SIP version:7.0.0.22-Release")
            << list;
    }
    // Three kinds of word lists end alike: options that are answered with the usage even when a
    // value follows, an unknown option, and -m without its value. The pattern is the module line
    // of the usage text.
    for (std::initializer_list<const char*> words :
         {std::initializer_list<const char*>{"sipua", "-r", "x"}, {"sipua", "--prefixid", "7"}, {"sipua", "-h"},
          {"sipua", "--help"}, {"sipua", "-z"}, {"sipua", "-m"}})
        EXPECT_EXIT(
            {
                dup2(2, 1);
                Argv args(words);
                parse(args);
            },
            testing::ExitedWithCode(0), "module:ANY MEM MMC SIP STR SDL SUA REG CALLBLF BLA MSG DNS TLD \n");
}

TEST_F(CmdDeathTest, VersionPrintsTheBuildAndEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* option : {"-v", "--version"}) {
        // The statement sits in a lambda because the preprocessor would take the comma inside the
        // braces of args as a separator of macro arguments.
        auto run = [option] {
            dup2(2, 1);
            Argv args{"sipua", option};
            parse(args);
        };
        // Build date and time change with each build, so they are matched by shape; the day may be
        // padded with a space. The release number is matched literally.
        EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                    "\\[SIP\\] Build:\\[ \\([A-Z][a-z][a-z] [ 0-9][0-9] [0-9]+,[0-9:]+\\) \\] Release-Version:\\[ 7\\.0\\.0\\.22 \\] \n");
    }
}

}  // namespace
