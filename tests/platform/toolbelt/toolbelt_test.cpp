// The toolbelt's string helpers: replacing every occurrence of a text, splitting at a separator,
// trimming its ends, the window of a page, lower case.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "toolbelt.h"

namespace {

// Checks the toolbelt's string helpers, mostly with tables: a test lists inputs with their
// expected results and runs the helper over the rows. The row is named in a trace or a message, so
// a failure shows which one broke. The tests share no state and can run in any order. Besides the
// plain text helpers they cover keypad search keys, matching a key, the test-mode code and the ids
// in click actions.
struct TranslateCase {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
};

TEST(ToolbeltTest, TranslateStringReplacesEveryOccurrenceLeftToRight) {
    // The first row would never come to an end if the search went back over its own output, since
    // ".*" contains the dot it looks for.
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

TEST(ToolbeltTest, ParseStringBySeparatorKeepsEveryPieceInOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // A text with n separators gives n + 1 pieces, empty ones included: ",a," has two and gives
    // "", "a" and "".
    const Case cases[] = {
        {"110,119", {"110", "119"}},
        {"112,,911", {"112", "", "911"}},
        {",a,", {"", "a", ""}},
        {",", {"", ""}},
        {"911", {"911"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The entry already in the list must stay in front, as the pieces are appended to what the
        // caller has.
        std::list<std::string> pieces = {"kept"};
        EXPECT_TRUE(CommonAPI_ParseStringBySeparator(c.text, ',', pieces));
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), expected);
    }
    std::list<std::string> none;
    // The empty text is the exception to the count above: it gives false and no piece, not one
    // empty piece.
    EXPECT_FALSE(CommonAPI_ParseStringBySeparator("", ',', none));
    EXPECT_TRUE(none.empty());
}

TEST(ToolbeltTest, FromAndToIndexGiveAHalfOpenWindowInsideTheTotal) {
    struct Case {
        int indexFrom;
        int count;
        int total;
        bool ok;
        int from;
        int to;
    };
    // The end is the start plus the count, cut at the total: 2 and 2 of 5 give 2 to 4, while 3 and
    // 10 of 5 give 3 to 5. A start outside 0 to total - 1 fails, and so does a count of 0.
    const Case cases[] = {
        {2, 2, 5, true, 2, 4},   {0, 5, 5, true, 0, 5},  {3, 10, 5, true, 3, 5},
        {0, 0x7fffffff, 5, true, 0, 5},  // no overflow
        {4, 1, 5, true, 4, 5},   {5, 1, 5, false, 0, 0}, {-1, 2, 5, false, 0, 0},
        {0, 0, 5, false, 0, 0},  {0, 1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.indexFrom) + " " + std::to_string(c.count) + " " + std::to_string(c.total));
        // No row expects -7, so a failed call that wrote to its outputs would show.
        int from = -7;
        int to = -7;
        EXPECT_EQ(CommonAPI_GetFromAndToIndex(&from, &to, c.indexFrom, c.count, c.total), c.ok);
        EXPECT_EQ(from, c.ok ? c.from : -7);
        EXPECT_EQ(to, c.ok ? c.to : -7);
    }
    int to = 0;
    EXPECT_FALSE(CommonAPI_GetFromAndToIndex(nullptr, &to, 0, 1, 5));
}

TEST(ToolbeltTest, StringConvertLowersAsciiLettersOnlyForTypeOne) {
    // The escaped bytes are a capital and a small e with an acute accent in UTF-8. The capital
    // keeps its bytes, so text outside ASCII passes through unchanged.
    EXPECT_EQ(CommonAPI_StringConvert("Ab-Z \xC3\x89t\xC3\xA9 09", 1), "ab-z \xC3\x89t\xC3\xA9 09");
    EXPECT_EQ(CommonAPI_StringConvert("AbZ", 0), "AbZ");
    EXPECT_EQ(CommonAPI_StringConvert("AbZ", 2), "AbZ");
    EXPECT_EQ(CommonAPI_StringConvert("", 1), "");
}

TEST(ToolbeltTest, KeypadKeysAreDigitsStarAndHashOnly) {
    // One other character anywhere refuses the whole key, even a leading space, and an empty key
    // is refused too.
    for (const char* key : {"0", "228", "*21#", "0123456789"}) EXPECT_TRUE(CommonAPI_IsSearchByT9(key)) << key;
    for (const char* key : {"", "2a", " 22", "+49", "2-2"}) EXPECT_FALSE(CommonAPI_IsSearchByT9(key)) << key;
}

struct MatchCase {
    const char* text;
    const char* key;
    bool caseSensitive;
    int type;
    bool matches;
};

TEST(ToolbeltTest, StringMatchTypeOneFindsTheKeyAnywhere) {
    // With type 1 an empty key is part of every text, even of an empty one. Type 0 compares the
    // whole text: "bob" matches "Bob" when case is ignored, "bo" does not.
    const MatchCase cases[] = {
        {"Bob Ray", "b r", false, 1, true}, {"Bob Ray", "ray", false, 1, true},  {"Bob Ray", "ray", true, 1, false},
        {"Bob Ray", "Ray", true, 1, true},  {"5550123", "012", false, 1, true},  {"5550123", "0124", false, 1, false},
        {"", "", false, 1, true},           {"ab", "", false, 1, true},          {"", "a", false, 1, false},
        {"Bob", "bob", false, 0, true},     {"Bob", "bo", false, 0, false},      {"Bob", "bob", true, 2, false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(CommonAPI_StringMatch(c.text, c.key, c.caseSensitive, c.type), c.matches)
            << c.text << " / " << c.key << " / " << c.caseSensitive << " / " << c.type;
    // Narrowing stays exact: whatever matches a key and one more character matches the key.
    for (const char* text : {"abcab", "Bob Ray", "1212"})
        for (const char* key : {"ab", "b r", "12"})
            for (char more : {'a', 'b', '1', '2', ' ', 'R'})
                if (CommonAPI_StringMatch(text, std::string(key) + more, false, 1)) {
                    // For example "12" and '1' make "121", which is found in "1212", so "12" must
                    // be found there as well. A list filtered by the shorter key therefore still
                    // holds every match of the longer one.
                    EXPECT_TRUE(CommonAPI_StringMatch(text, key, false, 1)) << text << " / " << key << more;
                }
}

struct TrimCase {
    const char* text;
    const char* characters;
    int type;
    const char* expected;
};

TEST(ToolbeltTest, TrimStringRemovesTheSetFromTheChosenEnds) {
    // Type 1 trims the beginning, 2 the end and 3 both. The second argument is a set of
    // characters, not a text: the last row strips blanks, tabs and line ends in whatever order
    // they come and keeps the blanks around the a. A text made of the set alone becomes empty from
    // either end.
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
    // A null code selects a built-in one, of which "*#4" is a beginning and "*#45" is not. An
    // empty text is no prefix, and neither is a text longer than the code.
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

TEST(ToolbeltTest, ParseIdByClickActionGivesTheNumberMinusOne) {
    // The action must begin like the pattern up to its x and go on with digits only. Numbers count
    // from 1 and ids from 0, so 12 gives 11, and -1 means there is no id. 2147483647 is the
    // largest 32-bit int and still works; one more is refused.
    const struct {
        const char* action;
        int id;
    } cases[] = {
        {"broadsoft_phonebook_1", 0},  {"broadsoft_phonebook_12", 11}, {"broadsoft_phonebook_0", -1},
        {"broadsoft_phonebook_", -1},  {"broadsoft_phonebook_3a", -1}, {"broadsoft_phonebook_-3", -1},
        {"broadsoft_phonebook3", -1},  {"local_phonebook_3", -1},      {"", -1},
        {"broadsoft_phonebook_2147483648", -1},
        {"broadsoft_phonebook_2147483647", 2147483646},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(CommonAPI_ParseIdByClickAction(c.action, "broadsoft_phonebook_x"), c.id);
    }
}

}  // namespace
