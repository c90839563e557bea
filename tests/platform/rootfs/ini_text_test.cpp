/*
 * Checks that INI text can be parsed, looked up, changed and written back without losing comments
 * or the order of its lines.
 */
#include <gtest/gtest.h>

#include "ini_text.h"

namespace {

TEST(IniText, ParsesSectionsKeysAndKeepsOtherLines) {
    // Keys before the first header belong to a section with an empty name. The second
    // [PhoneSetting] adds no fourth section: its "late" is found with the first one's keys, while
    // its EnLock=9 loses to the earlier 1. A value runs from the first equals sign, so "a = b"
    // stays whole.
    auto doc = ini_text::parse(
        "top = 1\r\n; comment\n[ PhoneSetting ]\nEnLock = 1 \nname= a = b\nflag\n\n[voip]\nx=\n"
        "[PhoneSetting]\nlate=2\nEnLock=9");
    ASSERT_EQ(doc.sections.size(), 3u);
    EXPECT_EQ(doc.sections[0].name, "");
    EXPECT_EQ(*doc.value("", "top"), "1");
    EXPECT_EQ(*doc.value("phonesetting", "enlock"), "1") << "names match without case; first key counts";
    EXPECT_EQ(*doc.value("PhoneSetting", "name"), "a = b");
    EXPECT_EQ(*doc.value("PhoneSetting", "late"), "2");
    EXPECT_EQ(*doc.value("voip", "x"), "");
    EXPECT_EQ(doc.value("voip", "missing"), nullptr);
    EXPECT_EQ(doc.value("nosuch", "x"), nullptr);
}

TEST(IniText, FormatKeepsCommentsAndAppliesChanges) {
    auto doc = ini_text::parse("; head\n[a]\nk=1\n# note\n\n[b]\nm=2\n");
    // The result of set() tells whether the text changed, so writing the same value again gives
    // false.
    EXPECT_FALSE(doc.section("a").set("k", "1"));
    EXPECT_TRUE(doc.section("a").set("k", "3"));
    EXPECT_TRUE(doc.section("a").set("new", "4"));
    EXPECT_TRUE(doc.section("b").erase("m"));
    EXPECT_FALSE(doc.section("b").erase("m"));
    doc.section("c").set("z", "5");
    // The new key goes after the last filled line of its section, before the blank line. Section b
    // stays although it is empty.
    EXPECT_EQ(ini_text::format(doc), "; head\n[a]\nk=3\n# note\nnew=4\n\n[b]\n[c]\nz=5\n");
    EXPECT_EQ(ini_text::format(ini_text::parse(ini_text::format(doc))), ini_text::format(doc));
}

TEST(IniText, EmptyText) {
    auto doc = ini_text::parse("");
    EXPECT_TRUE(doc.sections.empty());
    EXPECT_EQ(ini_text::format(doc), "");
}

}  // namespace
