// The keypad-digit form of texts.
#include <gtest/gtest.h>

#include <string>

#include "CommonUnitsInterface.h"

namespace {

// Feeds texts through `CommonUnits_ToKeyString` and compares the keypad digits. Both letter cases
// share a digit, a space becomes 0, and digits, punctuation and non-ASCII bytes pass through
// unchanged, so "1*#" stays as it is and "O'Neil" gives "6'6345".
TEST(CharMapTest, LettersAndTheSpaceBecomeKeypadDigits) {
    struct Case {
        const char* text;
        const char* keys;
    };
    const Case cases[] = {
        {"abc", "222"},
        {"Lee", "533"},
        {" ", "0"},
        {"1*#", "1*#"},
        {"PQRS tuv WXYZ", "7777088809999"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "22233344455566677778889999"},
        {"abcdefghijklmnopqrstuvwxyz", "22233344455566677778889999"},
        {"O'Neil-Smith", "6'6345-76484"},
        {"Jos\xC3\xA9 Ren\xC3\xA9", "567\xC3\xA9" "0736\xC3\xA9"},  // é keeps its two bytes
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CommonUnits_ToKeyString(c.text), c.keys);
    }
}

}  // namespace
