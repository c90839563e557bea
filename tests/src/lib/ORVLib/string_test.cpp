/*
 * Exercises the reference-counted string template, its text helpers and the overlapping object
 * copy, mainly with char and in places with 16-bit units. The tests look past the text at the
 * block behind it: its address, capacity and reference count show when strings share, detach or
 * reuse storage. The fixture captures check reports and resets the allocation hooks, which also
 * serve to force allocation failures. Reports are matched by library line number and check text,
 * so moving those lines in the headers means updating the numbers here. A seeded random run
 * against std::string ends the set.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ORVLib/_chString.h"
#include "orv_template_fixture.h"

namespace {

using namespace ORV_StringHelper;
using String = chReferenceStringT<char>;
using WString = chReferenceStringT<unsigned short>;
using Exact = uCTextHelper<char, true>;
using NoCase = uCTextHelper<char, false>;
using WideExact = uCTextHelper<unsigned short, true>;

// Reduces a comparison result to -1, 0 or 1, because strcmp and its relatives promise only the
// sign, not the size, of what they return.
int sign(int value) { return (value > 0) - (value < 0); }

// Gives -1 for a string without a block, which keeps it apart from any real capacity.
int capacityOf(const String& s) { return s.getStringData() ? s.getStringData()->m_nCapacity : -1; }
int countOf(const String& s) { return s.getStringData() ? s.getStringData()->m_nReferenceCount : 0; }
// Compares addresses, not text: true when the string reads from the shared szNULL text and so
// holds no block of its own.
bool atNull(const String& s) {
    return static_cast<const void*>(static_cast<const char*>(s)) == static_cast<const void*>(szNULL);
}

using StringTest = OrvTemplateTest;

TEST_F(StringTest, EmptyFormsReadAsTheEmptyText) {
    String byDefault;
    String assignedEmpty;
    assignedEmpty = "";
    String assignedNull;
    assignedNull = static_cast<const char*>(nullptr);
    for (const String* s : {&byDefault, &assignedEmpty, &assignedNull}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_TRUE(*s == "");
        EXPECT_TRUE(*s == byDefault);
        EXPECT_TRUE(atNull(*s));
    }

    // A sole owner that is assigned an empty text keeps its block and just sets the length to 0,
    // so it reads as empty without being at szNULL.
    String privateBlock("abc");
    const String::StringData* block = privateBlock.getStringData();
    privateBlock = "";
    EXPECT_EQ(privateBlock.getStringData(), block);
    EXPECT_EQ(privateBlock.GetLength(), 0);
    EXPECT_TRUE(privateBlock == byDefault);

    String source("abc");
    String shared(source);
    // With a shared block the string lets go instead: it moves to szNULL and the source's count
    // falls from 2 to 1.
    shared = "";
    EXPECT_TRUE(atNull(shared));
    EXPECT_EQ(countOf(source), 1);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(StringTest, ClearKeepsAPrivateBlockForReuse) {
    String s("0123456789");
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(capacityOf(s), 16);
    orvx_string_alloc_reset();
    // The ten original letters gave a capacity of 16. These sixteen fill it exactly, so the append
    // needs no realloc call.
    s += "abcdefghijklmnop";
    EXPECT_TRUE(s == "abcdefghijklmnop");
    EXPECT_EQ(orvx_string_alloc_get_stats().realloc_calls, 0u);
}

TEST_F(StringTest, ChangingACopyLeavesTheSource) {
    String source("abc");
    String copy(source);
    EXPECT_EQ(copy.getStringData(), source.getStringData());
    EXPECT_EQ(countOf(source), 2);
    // Copies share one block until one of them is changed. The append moves copy to its own block,
    // which leaves each string with a count of 1.
    copy += "d";
    EXPECT_TRUE(source == "abc");
    EXPECT_TRUE(copy == "abcd");
    EXPECT_EQ(countOf(source), 1);
    EXPECT_EQ(countOf(copy), 1);

    // A shorter text given to a copy leaves nothing of the old text behind it.
    String longer("0123456789");
    String replaced(longer);
    replaced = "ab";
    // The added letter must land at index 2, directly behind "ab"; a stale length or leftover
    // digits would show in the result.
    replaced += 'c';
    EXPECT_STREQ(static_cast<const char*>(replaced), "abc");
    EXPECT_TRUE(longer == "0123456789");

    String assigned;
    assigned = source;
    // RemoveAt edits in place, so it has to detach from the block shared with source first.
    assigned.RemoveAt(0, 1);
    EXPECT_TRUE(source == "abc");
    EXPECT_TRUE(assigned == "bc");
}

TEST_F(StringTest, AppendingAndAssigningItself) {
    String s("0123456789abcdef");
    // Appending the string object to itself leaves it unchanged, while s + s gives the doubled
    // text. The random test mirrors this rule in its model.
    s += s;
    EXPECT_TRUE(s == "0123456789abcdef");
    EXPECT_TRUE(s + s == "0123456789abcdef0123456789abcdef");
    const String::StringData* block = s.getStringData();
    // Assigning the string's own text pointer keeps both the block and the text.
    s = static_cast<const char*>(s);
    EXPECT_EQ(s.getStringData(), block);
    EXPECT_TRUE(s == "0123456789abcdef");

    // Text that lies inside the own block, at its start or further on.
    s += static_cast<const char*>(s);
    EXPECT_TRUE(s == "0123456789abcdef0123456789abcdef");
    // Offset 26 of the 32 letters is the "a" of the second half, so "abcdef" has to move to the
    // front of the very block it is read from.
    s = static_cast<const char*>(s) + 26;
    EXPECT_TRUE(s == "abcdef");
    s.AppendTextFrom(static_cast<const char*>(s) + 2, 3);
    EXPECT_TRUE(s == "abcdefcde");
    EXPECT_TRUE(reports_.empty());
}

TEST_F(StringTest, AppendForms) {
    String s;
    s += "ab";
    s << "cd" << "";
    s += 'e';
    // A zero unit adds nothing to the text or its length.
    s += '\0';
    s.AppendTextFrom("fghij", 2);
    // The count is an upper limit: "k" gives one letter although ten are allowed. The pieces ab,
    // cd, e, fg, k and lm sum to the length of 10.
    s.AppendTextFrom("k", 10);
    s += String("lm");
    EXPECT_TRUE(s == "abcdefgklm");
    EXPECT_EQ(s.GetLength(), 10);
    EXPECT_TRUE(String("x") + "y" == "xy");
    EXPECT_TRUE("x" + String("y") == "xy");
    EXPECT_TRUE(String("x", 5) == "x");
    EXPECT_TRUE(String("xyz", 2) == "xy");
}

TEST_F(StringTest, PrepareTextBufferCapacitiesAndBlockSizes) {
    struct Case {
        int request;
        int capacity;
    };
    // Capacities are rounded up to multiples of 16 with 16 as the minimum, so 16 stays 16 and 17
    // becomes 32. A request of -1 on an empty string also gives 16.
    for (Case c : {Case{0, 16}, Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{-1, 16}}) {
        String s;
        ASSERT_NE(s.PrepareTextBuffer(c.request), nullptr);
        EXPECT_EQ(capacityOf(s), c.capacity) << c.request;
        // A block for char takes 16 bytes beyond its capacity, for example 48 bytes for a capacity
        // of 32.
        EXPECT_EQ(orvx_string_alloc_get_stats().last_size, static_cast<std::size_t>(c.capacity + 16));
    }

    String source("0123456789012345678901234567890123456789");
    ASSERT_EQ(source.GetLength(), 40);
    String shared(source);
    // With -1 the current length is used: the 40 letters are copied into a private block of
    // capacity 48, and the source is left as sole owner of the old one.
    shared.PrepareTextBuffer(-1);
    EXPECT_NE(shared.getStringData(), source.getStringData());
    EXPECT_EQ(capacityOf(shared), 48);
    EXPECT_TRUE(shared == source);
    EXPECT_EQ(countOf(source), 1);

    String grown("abc");
    grown.PrepareTextBuffer(40);
    EXPECT_EQ(capacityOf(grown), 48);
    EXPECT_TRUE(grown == "abc");
    // A request below the current length cuts the text to that length but keeps the larger block.
    grown.PrepareTextBuffer(2);
    EXPECT_TRUE(grown == "ab");
    EXPECT_EQ(capacityOf(grown), 48);

    WString wide;
    wide.PrepareTextBuffer(17);
    EXPECT_EQ(wide.getStringData()->m_nCapacity, 32);
    // For 16-bit units the same extra 16 bytes count as 8 units, so the block has (32 + 8) * 2 =
    // 80 bytes.
    EXPECT_EQ(orvx_string_alloc_get_stats().last_size, static_cast<std::size_t>((32 + 8) * 2));
}

TEST_F(StringTest, ReplaceEveryOccurrence) {
    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;
        const char* expected;
    };
    // The case "aaa" with "a" to "aa" must give six letters: inserted text is not searched again,
    // or the replacement would not end. In "aabab" two matches shrink the text to "axx".
    const Case cases[] = {
        {"aabab", "ab", "x", "axx"},   {"aaa", "a", "aa", "aaaaaa"}, {"abc", "x", "y", "abc"},
        {"abcabc", "abc", "", ""},     {"", "a", "b", ""},           {"hello world", "o", "0", "hell0 w0rld"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.Replace(c.oldText, c.newText);
        EXPECT_TRUE(s == c.expected) << c.text << " / " << c.oldText;
    }
    String unmatched("abc");
    String keeper(unmatched);
    // Replace detaches from a shared block even when it finds no match, so the addresses differ
    // afterwards although the texts are equal.
    unmatched.Replace("x", "y");
    EXPECT_NE(unmatched.getStringData(), keeper.getStringData());
    EXPECT_TRUE(reports_.empty());

    String s("abc");
    const String::StringData* block = s.getStringData();
    // An empty or null search text is reported and refused before the string is touched, so text
    // and block stay as they were.
    s.Replace("", "x");
    EXPECT_EQ(reports_.count(1067, "nOldTextLen > 0"), 1);
    s.Replace(nullptr, "x");
    EXPECT_EQ(reports_.count(1065, "lpszOldText != NULL && lpszNewText != NULL"), 1);
    EXPECT_TRUE(s == "abc");
    EXPECT_EQ(s.getStringData(), block);

    // Replacement texts that lie inside the string itself.
    String self("abab");
    // Both arguments point into the block being rewritten: "ab" at offset 2 is replaced by the
    // whole "abab". Two matches of four letters each give eight.
    self.Replace(static_cast<const char*>(self) + 2, static_cast<const char*>(self));
    EXPECT_TRUE(self == "abababab");
}

TEST_F(StringTest, LetterRangesAndRemoval) {
    const String text("abcdef");
    struct Mid {
        int first, count;
        const char* expected;
        int reportLine;
    };
    // An index equal to the length is valid and gives an empty text, and a count past the end is
    // clipped, so {4, 10} yields "ef". A larger or negative index, or a negative count, is
    // reported and yields an empty text.
    for (Mid m : {Mid{2, 3, "cde", 0}, Mid{4, 10, "ef", 0}, Mid{6, 1, "", 0}, Mid{0, 0, "", 0},
                  Mid{7, 1, "", 1223}, Mid{-1, 1, "", 1223}, Mid{1, -1, "", 1223}}) {
        reports_.clear();
        EXPECT_TRUE(text.MidLetters(m.first, m.count) == m.expected) << m.first << "," << m.count;
        EXPECT_EQ(reports_.count(1223), m.reportLine ? 1 : 0);
    }

    struct Removal {
        bool letters;
        int index, count;
        const char* expected;
        int reportLine;
    };
    // The two removals differ for counts of zero or less: RemoveAt with 0 removes nothing, while
    // DeleteLetters cuts from the index to the end, so {2, 0} leaves "ab". Both clip long counts
    // and accept an index equal to the length.
    const Removal removals[] = {
        {false, 1, 100, "a", 0},    {false, 0, 2, "cdef", 0},   {false, 2, 0, "abcdef", 0},
        {false, 6, 3, "abcdef", 0}, {false, 7, 1, "abcdef", 1505}, {false, -1, 1, "abcdef", 1505},
        {true, 2, 0, "ab", 0},      {true, 6, 1, "abcdef", 0},  {true, 1, 2, "adef", 0},
        {true, 3, -5, "abc", 0},    {true, 8, 1, "abcdef", 1096},
    };
    for (const Removal& r : removals) {
        reports_.clear();
        // Each case works on a copy that shares the block of text, so the check at the end of the
        // loop also catches an edit made without detaching.
        String s(text);
        if (r.letters)
            s.DeleteLetters(r.index, r.count);
        else
            s.RemoveAt(r.index, r.count);
        EXPECT_TRUE(s == r.expected) << r.letters << " " << r.index << "," << r.count << " -> " << s;
        EXPECT_EQ(reports_.reports().size(), r.reportLine ? 1u : 0u);
        if (r.reportLine) {
            EXPECT_EQ(reports_.count(r.reportLine, "iIndex >= 0 && iIndex <= GetLength()"), 1);
        }
        EXPECT_TRUE(text == "abcdef");
    }
}

TEST_F(StringTest, ComparisonsFollowTheSystemLibrary) {
    String a("abc"), b("abc"), upper("ABC");
    // The blocks differ, so the equality that follows must come from comparing text and not
    // addresses.
    EXPECT_NE(a.getStringData(), b.getStringData());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == upper);
    EXPECT_TRUE(a != upper);
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(a != "abd");
    EXPECT_TRUE(String("ab") != a);

    // The byte 0xff is there for the ordering: strcmp compares bytes as unsigned, so it must sort
    // after "zz" even where char is signed.
    const char* texts[] = {"", "a", "abc", "ABC", "abd", "ab", "Abc", "\xff", "zz"};
    for (const char* x : texts)
        for (const char* y : texts) {
            EXPECT_EQ(sign(String(x).Compare(y)), sign(std::strcmp(x, y))) << x << " " << y;
            EXPECT_EQ(sign(NoCase::chStrcmp(x, y)), sign(strcasecmp(x, y)));
            EXPECT_EQ(sign(Exact::chStrncmp(x, y, 2)), sign(std::strncmp(x, y, 2)));
        }
    EXPECT_EQ(NoCase::chStrcmp("ABC", "abc"), 0);
    EXPECT_NE(Exact::chStrcmp("ABC", "abc"), 0);
    EXPECT_TRUE(reports_.empty());

    // The null results differ: Compare treats the string as greater and returns 1, while the
    // helper chStrcmp returns 0, as for equal texts. Both raise a report.
    EXPECT_EQ(a.Compare(nullptr), 1);
    EXPECT_EQ(reports_.count(1383, "lpszText != NULL"), 1);
    EXPECT_EQ(Exact::chStrcmp(nullptr, "a"), 0);
    EXPECT_EQ(reports_.count(158, "s1 != NULL && s2 != NULL"), 1);
}

TEST_F(StringTest, IndexOutsideTheTextReadsAZeroUnit) {
    String s("abc");
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[2], 'c');
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(s[-1], '\0');
    // The position right behind the last letter counts as outside too. Together with -1 and index
    // 0 of an empty string this makes the three reports.
    EXPECT_EQ(s[s.GetLength()], '\0');
    EXPECT_EQ(String()[0], '\0');
    EXPECT_EQ(reports_.count(1348, "iIndex < GetLength()"), 3);
}

TEST_F(StringTest, TextHelpers) {
    char dest[4] = {'x', 'x', 'x', 'x'};
    chStrncpy(dest, "abc", 0);
    EXPECT_EQ(std::string(dest, 4), "xxxx");
    // A short source is padded with zeros, and a further zero follows at dest[count]: with a count
    // of 3 the fourth byte changes as well. The destination therefore needs count + 1 units,
    // except for a count of 0, which writes nothing.
    chStrncpy(dest, "a", 3);
    EXPECT_EQ(std::string(dest, 4), std::string("a\0\0\0", 4));
    EXPECT_TRUE(reports_.empty());
    chStrncpy(dest, static_cast<const char*>(nullptr), 1);
    EXPECT_EQ(reports_.count(111), 1);

    EXPECT_EQ(chStrlen("abcd"), 4);
    // A null text is reported and counts as length 0.
    EXPECT_EQ(chStrlen(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(reports_.count(92, "lpszText != NULL"), 1);

    const char* text = "abcabc";
    EXPECT_EQ(Exact::chFind(text, "ca"), text + 2);
    EXPECT_EQ(Exact::chFind(text, text), text);
    EXPECT_EQ(Exact::chFind(text, "cc"), nullptr);
    // An empty search text is reported and finds nothing, unlike strstr, which returns the start
    // of the text.
    EXPECT_EQ(Exact::chFind(text, ""), nullptr);
    EXPECT_EQ(reports_.count(235, "lpszText != NULL && !textEMPTY(lpszSubText)"), 1);

    EXPECT_EQ(chStrinc(text), text + 1);
    // At the terminator the step stays in place, so a walk cannot run past the end.
    EXPECT_EQ(chStrinc(text + 6), text + 6);
}

TEST_F(StringTest, StrtolMatchesTheTargetsStrtol) {
    const char* inputs[] = {"12ab", "  -42", "+7", "0x1F", "zz", "", "99999999999", "-99999999999",
                            "2147483647", "-2147483648", "1010", "  z9"};
    // The letter z stands for 35, which is no digit even in base 35, so "zz" gives no number in
    // these bases and the end must equal the input.
    for (int base : {2, 10, 16, 35})
        for (const char* input : inputs) {
            // Starting from an unlikely value shows that the result is written even when no digits
            // are found.
            int value = -12345;
            const char* end = chStrtol(input, &value, base);
            char* expectedEnd = nullptr;
            long expected = std::strtol(input, &expectedEnd, base);
            // Where long is wider than int, strtol returns values such as 99999999999 in full,
            // while chStrtol stops at the int limits, so the expected value is clamped first.
            if (expected > INT_MAX) expected = INT_MAX;
            if (expected < INT_MIN) expected = INT_MIN;
            EXPECT_EQ(value, expected) << input << " base " << base;
            EXPECT_EQ(end, expectedEnd) << input << " base " << base;
        }
    int value = 0;
    EXPECT_STREQ(chStrtol("12ab", &value, 10), "ab");
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(reports_.empty());

    const unsigned short wide[] = {'-', '3', '4', 'x', 0};
    EXPECT_EQ(chStrtol(wide, &value, 10), wide + 3);
    EXPECT_EQ(value, -34);

    // Bases outside 2 to 35 are refused: the start of the text comes back and value keeps its 5.
    // This includes 0 and 36, which strtol itself accepts.
    for (int base : {1, 36, 0}) {
        reports_.clear();
        value = 5;
        EXPECT_STREQ(chStrtol("12", &value, base), "12");
        EXPECT_EQ(value, 5);
        EXPECT_EQ(reports_.count(379, "lpszText != NULL && ibase >= 2 && ibase < 36"), 1);
    }
}

TEST_F(StringTest, CopyObjectsIsSafeForOverlapBothWays) {
    int forward[] = {1, 2, 3, 4, 5, 6};
    // The destination lies above the source, so copying has to start at the back. Starting at the
    // front would overwrite 3 and 4 before they are read and give 1, 2, 1, 2, 1, 2.
    ORV_AllocHelper::CopyObjects(forward + 2, forward, 4);
    EXPECT_EQ(std::vector<int>(forward, forward + 6), (std::vector<int>{1, 2, 1, 2, 3, 4}));
    int backward[] = {1, 2, 3, 4, 5, 6};
    // Here the destination lies below the source and the order must be the other way round; from
    // the back the result would be 5, 6, 5, 6, 5, 6.
    ORV_AllocHelper::CopyObjects(backward, backward + 2, 4);
    EXPECT_EQ(std::vector<int>(backward, backward + 6), (std::vector<int>{3, 4, 5, 6, 5, 6}));
    EXPECT_TRUE(reports_.empty());
    ORV_AllocHelper::CopyObjects(backward, static_cast<const int*>(nullptr), 1);
    EXPECT_EQ(reports_.count(101, "pDest != NULL && pSrc != NULL && nCount >= 0"), 1);
    EXPECT_EQ(reports_.reports()[0].file, "ORVLib/_chAlloc");
}

TEST_F(StringTest, TwoByteCharactersAreNeverSplit) {
    orvx_set_double_byte_text(true);
    // The literal is split after \x41 because a following b would be read as another hex digit.
    // The bytes are a at 0, a pair at 1 and 2, b at 3 and a pair at 4 and 5.
    const String s("a\x81\x41" "b\x82\x42");  // a, one pair, b, one pair
    EXPECT_TRUE(s.MidLetters(1, 1) == "\x81\x41");
    // The index is in bytes but the count is in characters: three characters from 0 are a, the
    // pair and b, four bytes in all.
    EXPECT_TRUE(s.MidLetters(0, 3) == "a\x81\x41" "b");
    EXPECT_TRUE(s.MidLetters(4, 5) == "\x82\x42");
    EXPECT_TRUE(reports_.empty());
    // Byte 2 is the second half of a pair, so starting there is reported.
    s.MidLetters(2, 1);
    EXPECT_EQ(reports_.count(1229, "!chIsTrailbyte(m_lpszStringData, lpszCopyFrom)"), 1);
    EXPECT_EQ(reports_.reports()[0].file, "ORVLib/_chString");

    String deleted(s);
    // Two characters from byte 1 are the first pair and b, three bytes together.
    deleted.DeleteLetters(1, 2);
    EXPECT_TRUE(deleted == "a\x82\x42");

    const char* text = s;
    EXPECT_EQ(chStrinc(text + 1), text + 3);
    // "\x41" occurs only as the second byte of the first pair; the letter walk skips it.
    EXPECT_EQ(Exact::chFind(text, "\x41"), nullptr);
    EXPECT_EQ(Exact::chFind(text, "b"), text + 3);
}

TEST_F(StringTest, FailedAllocationLeavesTheStringEmpty) {
    String s("abc");
    orvx_string_alloc_fail_next(1);
    // The text would need 23 letters and the block holds 16, so the append must ask for a larger
    // block, and that request fails. The old text is lost too: the string goes back to szNULL.
    s += "0123456789abcdefghij";
    EXPECT_EQ(reports_.count(1597, "pNewStringData != NULL"), 1);
    EXPECT_TRUE(atNull(s));
    EXPECT_TRUE(s.IsEmpty());
    // The szNULL text is shared by empty strings, so a failed append must not have written into
    // it.
    EXPECT_EQ(szNULL[0], 0);
    EXPECT_EQ(szNULL[1], 0);

    String source("shared text");
    String copy(source);
    orvx_string_alloc_fail_next(1);
    // The append has to detach from the shared block first, and that allocation fails. The copy
    // ends up empty, while source keeps its text and becomes sole owner.
    copy += "x";
    EXPECT_TRUE(atNull(copy));
    EXPECT_TRUE(source == "shared text");
    EXPECT_EQ(countOf(source), 1);

    String fresh;
    orvx_string_alloc_fail_next(1);
    fresh = "abc";
    EXPECT_TRUE(atNull(fresh));
    // A string remains usable after a failure: the next append allocates afresh.
    fresh += 'x';
    EXPECT_TRUE(fresh == "x");
    EXPECT_EQ(reports_.count(1597), 3);
}

TEST_F(StringTest, SixteenBitStringsBehaveLikeEightBitOnes) {
    const unsigned short abc[] = {'a', 'b', 'c', 0};
    const unsigned short de[] = {'d', 0x4E2D, 0};
    const unsigned short abcde[] = {'a', 'b', 'c', 'd', 0x4E2D, 0};
    WString s(abc);
    EXPECT_EQ(s.GetLength(), 3);
    WString copy(s);
    copy += de;
    EXPECT_EQ(copy.GetLength(), 5);
    EXPECT_TRUE(copy == abcde);
    EXPECT_TRUE(s == abc);
    EXPECT_TRUE(copy == WString(abc) + WString(de));
    EXPECT_FALSE(copy == s);
    EXPECT_LT(s.Compare(abcde), 0);
    // The last two units of the five are replaced by three, which gives "abcabc" with six units.
    // The unit appended afterwards therefore sits at index 6.
    copy.Replace(de, abc);
    EXPECT_TRUE(copy == WString(abc) + abc);
    EXPECT_EQ(copy.MidLetters(1, 2)[1], 'c');
    copy += static_cast<unsigned short>(0x4E2D);
    EXPECT_EQ(copy[6], 0x4E2D);
    EXPECT_EQ(WideExact::chFind(abcde, de), abcde + 3);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(StringTest, ReleaseOfAnUnownedBlockIsReported) {
    String s("abc");
    String::StringData* data = s.getStringData();
    // Forces the count to 0 so that the release meets a block without an owner. It must report
    // this and leave the block alone, because s still points to it.
    data->m_nReferenceCount = 0;
    String::ReleaseStringData(data);
    EXPECT_EQ(reports_.count(1621, "pStringData->m_nReferenceCount >= 1"), 1);
    // Restores the count so that the destructor of s can release the block normally.
    data->m_nReferenceCount = 1;
}

// Random operations on a few strings, with std::string as the model.
TEST_F(StringTest, RandomOperationsMatchStdString) {
    constexpr int kStrings = 4;
    String strings[kStrings];
    std::string models[kStrings];
    unsigned seed = 12345;
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto randomText = [&next]() {
        // Texts have 0 to 23 letters from an alphabet of three, so that matches for Replace turn
        // up often.
        std::string text;
        for (unsigned i = next(24); i > 0; --i) text += static_cast<char>('a' + next(3));
        return text;
    };
    for (int step = 0; step < 100000; ++step) {
        // The two indices may be equal, which brings self-assignment and self-append into the run.
        int i = static_cast<int>(next(kStrings)), j = static_cast<int>(next(kStrings));
        String& s = strings[i];
        std::string& m = models[i];
        int length = static_cast<int>(m.size());
        unsigned op = next(11);
        switch (op) {
        case 0: {
            std::string text = randomText();
            s = text.c_str();
            m = text;
            break;
        }
        case 1: s = strings[j]; m = models[j]; break;
        case 2: {
            std::string text = randomText();
            s += text.c_str();
            m += text;
            break;
        }
        case 3: {
            char unit = static_cast<char>('a' + next(3));
            s += unit;
            m += unit;
            break;
        }
        case 4:
            // Appending a string object to itself changes nothing, so the model is left alone when
            // both indices match.
            if (i != j) m += models[j];
            s += strings[j];
            break;
        case 5: {
            // The search text is one letter or the same letter twice and is not empty; the
            // replacement has at most two letters and may be empty.
            std::string from(1 + next(2), static_cast<char>('a' + next(3)));
            std::string to = randomText().substr(0, next(3));
            s.Replace(from.c_str(), to.c_str());
            std::string result;
            // Rebuilds the text from left to right and continues behind each match, so matches do
            // not overlap and inserted text is not searched again.
            for (std::size_t p = 0;;) {
                std::size_t q = m.find(from, p);
                if (q == std::string::npos) {
                    result += m.substr(p);
                    break;
                }
                result += m.substr(p, q - p) + to;
                p = q + from.size();
            }
            m = result;
            break;
        }
        case 6: {
            int index = static_cast<int>(next(static_cast<unsigned>(length) + 1));
            int count = static_cast<int>(next(8));
            s.RemoveAt(index, count);
            if (count > 0) m.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
            break;
        }
        case 7: {
            int index = static_cast<int>(next(static_cast<unsigned>(length) + 1));
            // Counts run from -1 to 6, so the forms that cut to the end, zero and below, are
            // covered too.
            int count = static_cast<int>(next(8)) - 1;
            s.DeleteLetters(index, count);
            // At an index equal to the length nothing is removed, whatever the count; otherwise a
            // count of zero or less erases up to the end.
            if (index < length) m.erase(static_cast<std::size_t>(index), count <= 0 ? std::string::npos : count);
            break;
        }
        case 8: {
            int first = static_cast<int>(next(static_cast<unsigned>(length) + 1));
            int count = static_cast<int>(next(10));
            strings[j] = s.MidLetters(first, count);
            models[j] = m.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
            break;
        }
        case 9: s.Clear(); m.clear(); break;
        default: {
            String sum = strings[j] + s;
            std::string model = models[j] + m;
            s = sum;
            m = model;
            break;
        }
        }
        // All strings are compared after each operation, not just the changed one, because an edit
        // made in a shared block would show up in another string.
        for (int k = 0; k < kStrings; ++k) {
            ASSERT_EQ(strings[k].GetLength(), static_cast<int>(models[k].size())) << "step " << step;
            ASSERT_EQ(std::string(static_cast<const char*>(strings[k])), models[k]) << "step " << step << " op " << op;
        }
    }
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
