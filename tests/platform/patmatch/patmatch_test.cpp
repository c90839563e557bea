// Whole-text matching, rewriting into a bounded buffer, patterns that do not compile, the match
// limits and the kept compiled patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "patmatch.h"

namespace {

constexpr int kMatchLimitReached = -47;  // the engine's code for the match limit
constexpr int kResultTooLong = -48;      // and for a result that does not fit

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(PatmatchTest, MatchesOnlyTheWholeText) {
    // "a|ab" against "ab" is the telling case: the first alternative matches just "a", so the
    // engine has to go on to the second one to cover the whole text. A plain search followed by a
    // length check would get it wrong.
    const MatchCase cases[] = {
        {"1..", "123", true},    {"1..", "12", false},    {"1..", "1234", false},
        {"1..", "0123", false},  {"a|ab", "ab", true},    {"(1|12)3?", "12", true},
        {"", "", true},          {"", "1", false},        {"\\*12", "*12", true},
        {"\\*12", "1*12", false}, {"[2-9]\\d", "55", true}, {"[2-9]\\d", "15", false},
        {"9.*", "9", true},      {".", "\n", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        int result = regExp_IsMatchedExact(c.pattern, c.text);
        // A mismatch has to give PATMATCH_NO_MATCH itself, so a pattern that failed to compile
        // cannot pass for one that did not match.
        if (c.matches)
            EXPECT_EQ(result, 0);
        else
            EXPECT_EQ(result, PATMATCH_NO_MATCH);
    }
}

struct ReplaceCase {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* expected;
};

TEST(PatmatchTest, RewritesTheWholeTextWithGroupReferences) {
    // In the second case group 1 takes "010" and group 2 takes "1234", so "${2}-$1" gives
    // "1234-010". "$$" stands for one dollar sign, which keeps the "1" after it from being read as
    // a group number.
    const ReplaceCase cases[] = {
        {"9(.*)", "9123", "0$1", "0123"},
        {"(\\d{3})(\\d+)", "0101234", "${2}-$1", "1234-010"},
        {"(1)?(2)", "2", "[$1]$2", "[]2"},  // a group that took no part
        {"(1)", "1", "$5", ""},             // a group that does not exist
        {"1", "1", "$$1", "$1"},
        {"1.", "12", "x\\1", "x\\1"},       // a backslash is copied
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.replacement);
        char buffer[64];
        // The buffer starts uninitialised, so it is compared only after a rewrite that succeeded.
        ASSERT_EQ(regExp_Replace(c.pattern, c.text, c.replacement, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(PatmatchTest, RewriteSucceedsOnlyWhenTheResultAndItsNulFit) {
    char buffer[8];
    // Three times "12" is 6 characters, 7 bytes with the NUL: a size of 7 is just enough and 6 is
    // one short.
    ASSERT_EQ(regExp_Replace("(.*)", "12", "$1$1$1", buffer, 7), 0);
    EXPECT_STREQ(buffer, "121212");
    // Filling the buffer first shows that the failing call itself leaves an empty string, not a
    // part of the result.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(regExp_Replace("(.*)", "12", "$1$1$1", buffer, 6), kResultTooLong);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(regExp_Replace("1", "12", "x", buffer, sizeof buffer), PATMATCH_NO_MATCH);
    EXPECT_STREQ(buffer, "");
    // The pattern is fine here; a zero size and null arguments are reported with the same code as
    // a bad pattern.
    EXPECT_EQ(regExp_Replace("1", "1", "x", buffer, 0), PATMATCH_BAD_PATTERN);
    EXPECT_EQ(regExp_Replace("1", "1", nullptr, buffer, sizeof buffer), PATMATCH_BAD_PATTERN);
    EXPECT_EQ(regExp_IsMatchedExact(nullptr, "1"), PATMATCH_BAD_PATTERN);
}

TEST(PatmatchTest, PatternThatDoesNotCompileMatchesNothing) {
    char buffer[16] = "unchanged";
    EXPECT_EQ(regExp_IsMatchedExact("1(", "1("), PATMATCH_BAD_PATTERN);
    EXPECT_EQ(regExp_Replace("1(", "1", "2", buffer, sizeof buffer), PATMATCH_BAD_PATTERN);
    EXPECT_STREQ(buffer, "");
    // One character over the limit is refused, although a row of digits is a valid pattern.
    EXPECT_EQ(regExp_IsMatchedExact(std::string(PATMATCH_PATTERN_MAX + 1, '1').c_str(), "1"), PATMATCH_BAD_PATTERN);

    char why[128] = "";
    // A pattern that does not compile is kept too, together with its error text, and the call
    // still returns the error. Offset 2 is the end of the two-character pattern, where the closing
    // bracket is wanted.
    EXPECT_EQ(regExpx_Keep("1(", why, sizeof why), PATMATCH_BAD_PATTERN);
    EXPECT_NE(std::string(why).find("at offset 2"), std::string::npos) << why;
    char small[4] = "xyz";
    EXPECT_EQ(regExpx_Keep("1(", small, sizeof small), PATMATCH_BAD_PATTERN);  // kept already
    // The error text is cut to the buffer: 4 bytes hold 3 characters and the NUL.
    EXPECT_EQ(std::strlen(small), 3u);
    EXPECT_EQ(regExp_IsMatchedExact("1(", "1("), PATMATCH_BAD_PATTERN);
    // Both failed keeps count, so two drops are needed before the table is empty again.
    regExpx_Drop("1(");
    regExpx_Drop("1(");
    EXPECT_EQ(regExpx_KeptCount(), 0u);
}

TEST(PatmatchTest, PathologicalPatternStopsAtTheMatchLimit) {
    const std::string digits(30, '1');
    // With no non-digit at the end, the nested repeats try every way to split 30 digits into
    // groups, about 2^29 of them, unless the limit stops the match.
    EXPECT_EQ(regExp_IsMatchedExact("(\\d+)+\\D", digits.c_str()), kMatchLimitReached);
    char buffer[64];
    EXPECT_EQ(regExp_Replace("(\\d+)+\\D", digits.c_str(), "x", buffer, sizeof buffer), kMatchLimitReached);
    // A deep backtracking stops too (depth or match limit), as a failed match.
    const std::string letters(5000, 'a');
    int deep = regExp_IsMatchedExact("(a|aa)+c", letters.c_str());
    EXPECT_LT(deep, 0);
    EXPECT_NE(deep, PATMATCH_BAD_PATTERN);
}

TEST(PatmatchTest, KeptPatternLivesUntilEveryKeepIsDropped) {
    // The table of kept patterns is shared by the whole process, so this also relies on earlier
    // tests having dropped what they kept.
    ASSERT_EQ(regExpx_KeptCount(), 0u);
    EXPECT_EQ(regExpx_Keep("1..", nullptr, 0), 0);
    EXPECT_EQ(regExpx_Keep("1..", nullptr, 0), 0);
    EXPECT_EQ(regExpx_Keep("2", nullptr, 0), 0);
    // Three keeps count as two, since the count is of different patterns and not of keeps.
    EXPECT_EQ(regExpx_KeptCount(), 2u);
    EXPECT_EQ(regExp_IsMatchedExact("1..", "123"), 0);
    regExpx_Drop("1..");
    EXPECT_EQ(regExpx_KeptCount(), 2u);
    regExpx_Drop("1..");
    regExpx_Drop("2");
    regExpx_Drop("never kept");
    EXPECT_EQ(regExpx_KeptCount(), 0u);
    EXPECT_EQ(regExp_IsMatchedExact("1..", "123"), 0);  // compiled at the call again

    // With keeping off, a keep still compiles the pattern and reports its errors but stores
    // nothing, so no drops follow. The switch outlasts the test and has to be turned on again at
    // the end.
    regExpx_SetKeeping(0);
    EXPECT_EQ(regExpx_Keep("1..", nullptr, 0), 0);
    EXPECT_EQ(regExpx_Keep("1(", nullptr, 0), PATMATCH_BAD_PATTERN);
    EXPECT_EQ(regExpx_KeptCount(), 0u);
    regExpx_SetKeeping(1);
}

}  // namespace
