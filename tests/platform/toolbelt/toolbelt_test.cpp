// The toolbelt's string helpers: replacing every occurrence of a text, trimming its ends.
#include <gtest/gtest.h>

#include <string>

#include "toolbelt.h"

namespace {

struct TranslateCase {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
};

TEST(ToolbeltTest, TranslateStringReplacesEveryOccurrenceLeftToRight) {
    const TranslateCase cases[] = {
        {"1.2.3", ".", ".*", "1.*2.*3"},  // the inserted text is not searched again
        {"aaa", "aa", "b", "ba"},           // occurrences do not overlap
        {"*12*", "*", "\\*", "\\*12\\*"},
        {"12-34:56", "-", "", "1234:56"},
        {"abc", "x", "y", "abc"},
        {"", "x", "y", ""},
        {"abc", "", "y", "abc"},            // an empty text to find changes nothing
        {"abc", "abc", "", ""},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " : " + c.from + " -> " + c.to);
        EXPECT_EQ(CommonAPI_TranslateString(c.text, c.from, c.to), c.expected);
    }
}

struct TrimCase {
    const char* text;
    const char* characters;
    int type;
    const char* expected;
};

TEST(ToolbeltTest, TrimStringRemovesTheSetFromTheChosenEnds) {
    const TrimCase cases[] = {
        {"\"\"Bob\"", "\"", 3, "Bob"},       // every quote at an end, not just one
        {"\tBob\t", "\t", 3, "Bob"},
        {"\"Bo\"b\"", "\"", 3, "Bo\"b"},      // inner characters stay
        {"+49+", "+", 1, "49+"},
        {"+49+", "+", 2, "+49"},
        {"+49+", "+", 0, "+49+"},             // unknown types change nothing
        {"+49+", "+", 4, "+49+"},
        {"\"\"", "\"", 3, ""},
        {"\"\"", "\"", 1, ""},
        {"\"\"", "\"", 2, ""},
        {"", "\"", 3, ""},
        {"abc", "", 3, "abc"},
        {" \t a b \r\n", " \t\r\n", 3, "a b"},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "] type " + std::to_string(c.type));
        EXPECT_EQ(CommonAPI_TrimString(c.text, c.characters, c.type), c.expected);
    }
}

TEST(ToolbeltTest, TestModePrefixIsABeginningOfTheCode) {
    const struct {
        const char* text;
        const char* code;
        bool prefix;
    } cases[] = {
        {"*", nullptr, true},  {"*#", nullptr, true}, {"*#4", nullptr, true}, {"*#45", nullptr, false},
        {"", nullptr, false},  {"#", nullptr, false}, {"*4", nullptr, false}, {"12", "123", true},
        {"123", "12", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CommonAPI_IsTestModePrefix(c.text, c.code), c.prefix);
    }
}

}  // namespace
