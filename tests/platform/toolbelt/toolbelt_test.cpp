// Replacing every occurrence of a text.
#include <gtest/gtest.h>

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

}  // namespace
