// The dial rules: pattern conveniences, line lists, reading the three rule files (names, order,
// missing and unusable files, bounds), the four questions on a number and reloads by area.
#include <climits>
#include <string>

#include "DialRuleFixture.h"
#include "knobstore.h"

namespace dialrule_test {
namespace {

// The order is star, dot, then x. "x.*" first gets its star escaped, then the dot grows a star,
// and last the x becomes a plain dot. Were x replaced before the dots grow, "1xx" would end as
// "1.*.*" and match numbers of any length instead of three characters.
TEST(DialRuleTransformTest, AppliesTheThreeConveniencesInOrder) {
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"1xx", "1.."},  {"9.", "9.*"},          {"*12", "\\*12"}, {"[2-9]xx", "[2-9].."},
        {"x.*", "..*\\*"},  // the star is escaped before the dot grows one of its own
        {"", ""},
    };
    for (const auto& c : cases) {
        // TransformString changes its argument in place, so each row works on a copy.
        std::string pattern = c.pattern;
        CDialRuleController::TransformString(pattern);
        EXPECT_EQ(pattern, c.expected) << c.pattern;
    }
}

// Each item between commas is read as a leading integer. "3x" gives 3, while an empty item or
// "abc" gives 0 and is dropped. Negative values stay, and a value too large for an int ends at
// INT_MAX.
TEST(DialRuleLineTest, LineListsReadLikeAtoiAndDropZeros) {
    const struct {
        const char* text;
        std::list<int> expected;
    } cases[] = {
        {"1,3", {1, 3}},  {"1,,3", {1, 3}}, {"", {}},          {"0", {}},
        {"abc", {}},      {" 2,3x", {2, 3}}, {"-1", {-1}},      {"0,16,", {16}},
        {"99999999999", {INT_MAX}},  // atoi of the 32-bit phone
    };
    for (const auto& c : cases) {
        CRuleData rule;
        // The 7 put in beforehand must be gone afterwards: SetLineId replaces the list and does
        // not add to it.
        rule.listLineId = {7};
        rule.SetLineId(c.text);
        EXPECT_EQ(rule.listLineId, c.expected) << c.text;
    }
    CRuleData some;
    some.SetLineId("1,3");
    EXPECT_TRUE(some.IsValidLineId(1));
    EXPECT_TRUE(some.IsValidLineId(3));
    EXPECT_FALSE(some.IsValidLineId(2));
    EXPECT_FALSE(some.IsValidLineId(0));
    CRuleData every;
    every.SetLineId("0");
    EXPECT_TRUE(every.IsValidLineId(0));
    EXPECT_TRUE(every.IsValidLineId(5));
}

// Callers pass an account counted from 0, while the files list lines counted from 1. "1,,3"
// therefore covers accounts 0 and 2 but not 1. "abc" yields an empty list, so that rule holds for
// any account.
TEST_F(DialRuleTest, RulesApplyToTheLineOfAccountPlusOne) {
    load(DIAL_RULE_DIALNOW, kDialNow,
         R"(<dialnow><Data DialNowRule="1" LineID="1,,3"/><Data DialNowRule="2" LineID="abc"/></dialnow>)");
    EXPECT_TRUE(rules().IsDialNowNumber("1", 0));
    EXPECT_FALSE(rules().IsDialNowNumber("1", 1));
    EXPECT_TRUE(rules().IsDialNowNumber("1", 2));
    for (int account : {0, 1, 5}) EXPECT_TRUE(rules().IsDialNowNumber("2", account)) << account;
}

TEST_F(DialRuleTest, NamesAreCaseSensitivePerFileAndOrderIsKept) {
    // This file needs the element "Data" with non-empty "Prefix" and "Replace", and takes its
    // lines from either "LineID" or "lines". Entries spelled otherwise are skipped without making
    // the file unusable.
    root_.write(kDialPlan, R"(<dialrule>
        <Data Prefix="1" Replace="a"/>
        <data Prefix="2" Replace="b"/>
        <Data prefix="3" Replace="c"/>
        <Data Prefix="4" Replace=""/>
        <Data Prefix="4"/>
        <Data Prefix="" Replace="d"/>
        <Data Prefix="5" Replace="e" LineID="2"/>
        <Data Prefix="5" Replace="f" lines="1"/>
        <Data Prefix="7x" Replace="first"/>
        <Data Prefix="x1" Replace="second"/>
        <Other Prefix="6" Replace="g"/>
    </dialrule>)");
    // Here the element is "Data", the pattern is in "DialNowRule", and the line list is read from
    // "LineID" only.
    root_.write(kDialNow, R"(<dialnow>
        <Data DialNowRule="1"/>
        <data DialNowRule="2"/>
        <Data dialnowrule="3"/>
        <Data DialNowRule="4" lines="2"/>
        <Data DialNowRule=""/>
    </dialnow>)");
    // This file is the lower-case one: element "data", pattern "rule" and line list "lines".
    root_.write(kDialBlock, R"(<dialblock>
        <data rule="1"/>
        <Data rule="2"/>
        <data Rule="3"/>
        <data rule="4" LineID="2"/>
        <data rule="5" lines="2"/>
    </dialblock>)");
    ASSERT_TRUE(rules().LoadDialRule(DIAL_RULE_ALL));
    EXPECT_EQ(log(), (std::vector<std::string>{"LoadDialPlan\n", "LoadDialNow\n", "LoadBlockOut\n"}));

    const struct {
        const char* number;
        int account;
        bool replaced;
        const char* out;
    } replaces[] = {
        {"1", 0, true, "a"},    {"2", 0, false, "2"}, {"3", 0, false, "3"},      {"4", 0, false, "4"},
        {"5", 1, true, "e"},    {"5", 0, true, "f"},  {"71", 0, true, "first"},  {"81", 0, true, "second"},
        {"6", 0, false, "6"},
    };
    for (const auto& c : replaces) {
        // The output starts as "old" to show that it is overwritten even when no rule matches: it
        // then holds the number as given.
        std::string out = "old";
        EXPECT_EQ(rules().GetReplaceNumber(c.number, out, c.account), c.replaced) << c.number;
        EXPECT_EQ(out, c.out) << c.number;
    }
    EXPECT_TRUE(rules().IsDialNowNumber("1", 0));
    EXPECT_FALSE(rules().IsDialNowNumber("2", 0));
    EXPECT_FALSE(rules().IsDialNowNumber("3", 0));
    EXPECT_TRUE(rules().IsDialNowNumber("4", 0));  // "lines" is no attribute of this file
    EXPECT_TRUE(rules().IsBlockOutNumber("1", 0));
    EXPECT_FALSE(rules().IsBlockOutNumber("2", 0));
    EXPECT_FALSE(rules().IsBlockOutNumber("3", 0));
    EXPECT_TRUE(rules().IsBlockOutNumber("4", 0));  // "LineID" is no attribute of this file
    EXPECT_FALSE(rules().IsBlockOutNumber("5", 0));
    EXPECT_TRUE(rules().IsBlockOutNumber("5", 1));
}

TEST_F(DialRuleTest, MissingFilesAreCreatedEmpty) {
    ASSERT_TRUE(rules().LoadDialRule(DIAL_RULE_ALL));
    EXPECT_EQ(log(), (std::vector<std::string>{"LoadDialPlan\n", "create new dialrule xml file\n", "LoadDialNow\n",
                                               "create new dialnow xml file\n", "LoadBlockOut\n",
                                               "create new dialblock xml file\n"}));
    // The created file holds just the empty root element, which the next load must accept as a
    // valid file without rules.
    EXPECT_NE(root_.read(kDialPlan).find("<dialrule />"), std::string::npos) << root_.read(kDialPlan);
    EXPECT_NE(root_.read(kDialNow).find("<dialnow />"), std::string::npos);
    EXPECT_NE(root_.read(kDialBlock).find("<dialblock />"), std::string::npos);
    // No ".bad" copy appears, since a missing file leaves nothing to keep.
    EXPECT_FALSE(root_.exists(std::string(kDialPlan) + ".bad"));
    std::string out;
    EXPECT_FALSE(rules().GetReplaceNumber("1", out, 0));
    EXPECT_FALSE(rules().IsDialNowNumber("1", 0));
    EXPECT_FALSE(rules().IsBlockOutNumber("1", 0));

    clear_log();
    ASSERT_TRUE(rules().LoadDialRule(DIAL_RULE_ALL));  // the created files are found now
    EXPECT_EQ(logged_with("create new"), 0);
}

TEST_F(DialRuleTest, UnusableFileIsKeptAsBadBeforeTheEmptyDocumentIsWritten) {
    // The padding alone reaches the size limit and the tags push the file past it. The XML itself
    // is well formed, so size is the only reason to refuse it.
    const std::string too_large = "<dialblock>" + std::string(CDialRuleController::kMaxRuleFileBytes, ' ') +
                                  "<data rule=\"1\"/></dialblock>";
    // Four ways to be unusable: a root that is never closed, an empty file, the root element of
    // another file, and too many bytes.
    const struct {
        DIAL_RULE kind;
        const char* path;
        std::string content;
        const char* created;
    } cases[] = {
        {DIAL_RULE_REPLACE, kDialPlan, "<dialrule><Data Prefix=\"1\" Replace=\"2\"/>", "<dialrule />"},
        {DIAL_RULE_DIALNOW, kDialNow, "", "<dialnow />"},
        {DIAL_RULE_BLOCKOUT, kDialBlock, "<dialrule><data rule=\"1\"/></dialrule>", "<dialblock />"},
        {DIAL_RULE_BLOCKOUT, kDialBlock, too_large, "<dialblock />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 60));
        clear_log();
        load(c.kind, c.path, c.content);
        const std::string bad = std::string(c.path) + ".bad";
        ASSERT_TRUE(root_.exists(bad));
        // The kept copy must equal the refused content exactly. The last two rows share one path,
        // so the fourth also shows that a newer bad file replaces the older copy.
        EXPECT_EQ(root_.read(bad), c.content);
        EXPECT_NE(root_.read(c.path).find(c.created), std::string::npos);
        EXPECT_EQ(logged_with("kept as " + bad), 1);
        EXPECT_EQ(logged_with("create new"), 1);
        std::string out;
        EXPECT_FALSE(rules().GetReplaceNumber("1", out, 0));
        EXPECT_FALSE(rules().IsDialNowNumber("1", 0));
        EXPECT_FALSE(rules().IsBlockOutNumber("1", 0));
    }
}

TEST_F(DialRuleTest, UnusableFileStaysWhenItCannotBeMovedAside) {
    const std::string content = "<dialrule><Data Prefix=\"1\" Replace=\"2\"";
    // The ".bad" name is taken by a directory with something in it, so the file cannot be moved
    // there.
    root_.write(std::string(kDialPlan) + ".bad/occupied", "");  // a directory in the way
    load(DIAL_RULE_REPLACE, kDialPlan, content);
    // When the move fails the file is left as it was and no empty document is written, because
    // writing one would destroy the only copy of the user's rules.
    EXPECT_EQ(root_.read(kDialPlan), content);
    EXPECT_EQ(logged_with("cannot move unusable"), 1);
    EXPECT_EQ(logged_with("create new"), 0);
    std::string out;
    EXPECT_FALSE(rules().GetReplaceNumber("1", out, 0));
}

TEST_F(DialRuleTest, DialNowQuestion) {
    load(DIAL_RULE_DIALNOW, kDialNow,
         R"(<dialnow><Data DialNowRule="1xx" LineID="2"/><Data DialNowRule="." LineID="3"/></dialnow>)");
    EXPECT_TRUE(rules().IsDialNowNumber("123", 1));
    // This log line shows the account as passed, whereas the two "No found" lines below show the
    // line, which is account plus one.
    EXPECT_EQ(logged("IsDialNowNumber = 123, lineid = 1\n"), 1);
    EXPECT_FALSE(rules().IsDialNowNumber("123", -1));
    EXPECT_TRUE(rules().IsDialNowNumber("", 2));  // "." matches the empty text too
    EXPECT_FALSE(rules().IsDialNowNumber("", 1));
    EXPECT_FALSE(rules().IsDialNowNumber("123", 0));
    EXPECT_EQ(logged("[CDialRuleController] No found dialnow number with lineid[ 1 ]\n"), 1);
    EXPECT_EQ(logged("[CDialRuleController] No found dialnow number with lineid[ 2 ]\n"), 1);
}

TEST_F(DialRuleTest, BlockOutQuestion) {
    load(DIAL_RULE_BLOCKOUT, kDialBlock,
         R"(<dialblock><data rule="900x" lines="1"/><data rule="110"/></dialblock>)");
    EXPECT_FALSE(rules().IsBlockOutNumber("", 0));
    EXPECT_TRUE(rules().IsBlockOutNumber("9001", 0));
    EXPECT_TRUE(rules().IsBlockOutNumber("110", -1));  // line 0: only rules without a line list

    load(DIAL_RULE_BLOCKOUT, kDialBlock, R"(<dialblock><data rule="900x" lines="1"/></dialblock>)");
    EXPECT_FALSE(rules().IsBlockOutNumber("9001", -1));
    EXPECT_FALSE(rules().IsBlockOutNumber("9001", 1));
    EXPECT_EQ(logged("[CDialRuleController] IsBlockOutNumber No Find [line id = 0]\n"), 1);
    EXPECT_EQ(logged("[CDialRuleController] IsBlockOutNumber No Find [line id = 2]\n"), 1);
}

TEST_F(DialRuleTest, ReplacementByTheFirstMatchingRule) {
    load(DIAL_RULE_REPLACE, kDialPlan, R"xml(<dialrule>
        <Data Prefix="8" Replace="other" LineID="2"/>
        <Data Prefix="9(.)" Replace="0$1"/>
        <Data Prefix="9123" Replace="never"/>
        <Data Prefix="(.)" Replace="$1$1"/>
    </dialrule>)xml");
    std::string number = "9123";
    // "9(.)" is turned into "9(.*)", so the group holds "123" and "0$1" gives "0123". The later
    // rule for the exact "9123" is not reached. With one string as both input and output, the
    // number must not be overwritten while it is still being read.
    EXPECT_TRUE(rules().GetReplaceNumber(number, number, 0));  // the call-out passes one string twice
    EXPECT_EQ(number, "0123");
    EXPECT_EQ(logged("[CDialRuleController] Replace num  [9123]-->[0123]\n"), 1);
    EXPECT_EQ(logged("[CDialRuleController] GetReplaceNumber:No Found 1\n"), 1);

    std::string out;
    // A negative account gets no replacement at all, not even from rules without a line list, but
    // the number is still copied to the output.
    EXPECT_FALSE(rules().GetReplaceNumber("9123", out, -1));
    EXPECT_EQ(out, "9123");

    // "(.)" also grows to take the whole number, and "$1$1" doubles it: 600 digits would become
    // 1200. The replacement fails, the number is handed back unchanged, and the result is still
    // true because a rule did match.
    const std::string long_number(600, '5');  // doubled it needs more than the 1024-byte buffer
    EXPECT_TRUE(rules().GetReplaceNumber(long_number, out, 0));
    EXPECT_EQ(out, long_number);
    EXPECT_EQ(logged("replace number fail[-48]\n"), 1);
    // The failure does not affect the next call: the same rule turns "12" into "1212".
    EXPECT_TRUE(rules().GetReplaceNumber("12", out, 0));
    EXPECT_EQ(out, "1212");

    load(DIAL_RULE_REPLACE, kDialPlan, R"(<dialrule><Data Prefix="1" Replace="2"/></dialrule>)");
    out = "old";
    EXPECT_FALSE(rules().GetReplaceNumber("3", out, 0));
    EXPECT_EQ(out, "3");
}

TEST_F(DialRuleTest, AreaCodeByLengthAndLine) {
    // Both length limits are inclusive, so with 7 and 8 the code goes before numbers of 7 or 8
    // digits. An empty code or a limit of 0 turns the feature off. Refused rows return the number
    // itself, except that a negative account or an empty number leaves the output untouched.
    const struct {
        const char* code;
        int min;
        int max;
        const char* lines;
        const char* number;
        int account;
        bool applied;
        const char* out;
    } cases[] = {
        {"010", 7, 8, "", "1234567", 0, true, "0101234567"},
        {"010", 7, 8, "", "12345678", 3, true, "01012345678"},
        {"010", 7, 8, "", "123456", 0, false, "123456"},
        {"010", 7, 8, "", "123456789", 0, false, "123456789"},
        {"010", 7, 8, "2", "1234567", 1, true, "0101234567"},
        {"010", 7, 8, "2", "1234567", 0, false, "1234567"},
        {"", 7, 8, "", "1234567", 0, false, "1234567"},
        {"010", 0, 8, "", "1234567", 0, false, "1234567"},
        {"010", 7, 0, "", "1234567", 0, false, "1234567"},
        {"010", 7, 8, "", "1234567", -1, false, "untouched"},
        {"010", 7, 8, "", "", 0, false, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.number + " account " + std::to_string(c.account));
        configParser_SetConfigString("AreaCode", c.code);
        configParser_SetConfigInt("AreaCodeMinLen", c.min);
        configParser_SetConfigInt("AreaCodeMaxLen", c.max);
        configParser_SetConfigString("AreaCodeAccount", c.lines);
        // The settings are read when this kind is loaded and not on each question, so every row
        // has to load again after changing them.
        ASSERT_TRUE(rules().LoadDialRule(DIAL_RULE_AREACODE));
        std::string out = "untouched";
        EXPECT_EQ(rules().GetAreaCodeNumber(c.number, out, c.account), c.applied);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(logged("[CDialRuleController] Replace area code [1234567]-->[0101234567]\n"), 2);

    // The settings still hold "010" with 7 to 8 digits and no line limit, which would apply to
    // this number. The false answer therefore comes from unloading.
    rules().UnLoadDialRule(DIAL_RULE_AREACODE);
    std::string out;
    EXPECT_FALSE(rules().GetAreaCodeNumber("1234567", out, 1));
}

TEST_F(DialRuleTest, ReloadByAreaReplacesThatKindOnly) {
    // Two versions of every kind; each probe tells whether the second one is in effect.
    auto write_version = [this](const std::string& v) {
        // The version text serves as replacement, pattern and area code at once, so a single
        // string marks all four kinds.
        root_.write(kDialPlan, "<dialrule><Data Prefix=\"1\" Replace=\"" + v + "\"/></dialrule>");
        root_.write(kDialNow, "<dialnow><Data DialNowRule=\"" + v + "\"/></dialnow>");
        root_.write(kDialBlock, "<dialblock><data rule=\"" + v + "\"/></dialblock>");
        configParser_SetConfigString("AreaCode", v);
        configParser_SetConfigInt("AreaCodeMinLen", 1);
        configParser_SetConfigInt("AreaCodeMaxLen", 9);
    };
    // Each question is true only for version "22". For the area code, "5" must come out as "225";
    // under version "11" it would be "115".
    auto second_in_effect = [](DIAL_RULE kind) {
        std::string out;
        switch (kind) {
            case DIAL_RULE_REPLACE: return rules().GetReplaceNumber("1", out, 0) && out == "22";
            case DIAL_RULE_DIALNOW: return rules().IsDialNowNumber("22", 0);
            case DIAL_RULE_AREACODE: return rules().GetAreaCodeNumber("5", out, 0) && out == "225";
            default: return rules().IsBlockOutNumber("22", 0);
        }
    };
    // Area 5 belongs to no rule kind. DIAL_RULE_ALL marks that row, so the reload is expected to
    // return false and none of the four kinds may change.
    const struct {
        int area;
        DIAL_RULE kind;
    } cases[] = {{4, DIAL_RULE_REPLACE}, {6, DIAL_RULE_DIALNOW}, {18, DIAL_RULE_AREACODE}, {19, DIAL_RULE_BLOCKOUT},
                 {5, DIAL_RULE_ALL}};
    for (const auto& c : cases) {
        SCOPED_TRACE("area " + std::to_string(c.area));
        // Version "11" is loaded and "22" is then written without loading, so the new version can
        // take effect only through the reload by area.
        write_version("11");
        ASSERT_TRUE(rules().LoadDialRule(DIAL_RULE_ALL));
        write_version("22");
        EXPECT_EQ(rules().ReloadDialRuleByArea(c.area), c.kind != DIAL_RULE_ALL);
        for (DIAL_RULE kind : {DIAL_RULE_REPLACE, DIAL_RULE_DIALNOW, DIAL_RULE_AREACODE, DIAL_RULE_BLOCKOUT})
            EXPECT_EQ(second_in_effect(kind), kind == c.kind) << "kind " << kind;
    }
    // A kind that LoadDialRule does not know is refused with false.
    EXPECT_FALSE(rules().LoadDialRule(5));
}

TEST_F(DialRuleTest, PatternThatDoesNotCompileMatchesNothingAndIsLoggedOncePerLoad) {
    // "1(" opens a group that is never closed. Only this rule drops out; the rule after it in the
    // same file keeps working.
    load(DIAL_RULE_DIALNOW, kDialNow, R"(<dialnow><Data DialNowRule="1("/><Data DialNowRule="2"/></dialnow>)");
    EXPECT_EQ(logged_with("pattern [1(] does not compile"), 1);
    EXPECT_FALSE(rules().IsDialNowNumber("1(", 0));
    EXPECT_FALSE(rules().IsDialNowNumber("1", 0));
    EXPECT_TRUE(rules().IsDialNowNumber("2", 0));
    // The count is still 1 after three questions, so the pattern is compiled when the file is
    // loaded and not for each number.
    EXPECT_EQ(logged_with("does not compile"), 1);
    ASSERT_TRUE(rules().LoadDialRule(DIAL_RULE_DIALNOW));
    EXPECT_EQ(logged_with("does not compile"), 2);
}

TEST_F(DialRuleTest, RulesBeyondTheBoundAreIgnored) {
    std::string document = "<dialnow>";
    // The loop uses "<=" to write one rule more than the limit: with a limit of 1000 the patterns
    // run from 10000 to 11000.
    for (std::size_t i = 0; i <= CDialRuleController::kMaxRulesPerFile; ++i)
        document += "<Data DialNowRule=\"" + std::to_string(10000 + i) + "\"/>";
    load(DIAL_RULE_DIALNOW, kDialNow, document + "</dialnow>");
    // The number of kept compiled patterns equals the limit, so the extra rule is not compiled and
    // nothing remains from earlier loads.
    EXPECT_EQ(regExpx_KeptCount(), CDialRuleController::kMaxRulesPerFile);
    // The two questions sit on either side of the limit: 10999 is the last rule kept and 11000 the
    // first one ignored.
    EXPECT_TRUE(rules().IsDialNowNumber(std::to_string(10000 + CDialRuleController::kMaxRulesPerFile - 1), 0));
    EXPECT_FALSE(rules().IsDialNowNumber(std::to_string(10000 + CDialRuleController::kMaxRulesPerFile), 0));
    EXPECT_EQ(logged_with("rules after the first 1000 ignored"), 1);
}

}  // namespace
}  // namespace dialrule_test
