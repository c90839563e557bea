// UTF-8 <-> UTF-16 conversion of the base library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orv_utf.h"

namespace {

using ORV_StringHelper::chUTF16ToUTF8;
using ORV_StringHelper::chUTF8ToUTF16;
using Units = std::vector<unsigned short>;

TEST(UtfTest, WellFormedTextConvertsBothWays) {
    struct Case {
        std::string utf8;
        Units utf16;
    };
    // The pair follows from the code point less 0x10000: U+1F600 gives 0xF600, whose upper ten
    // bits 0x3D make 0xD83D and whose lower ten bits 0x200 make 0xDE00.
    const Case cases[] = {
        {"", {}},
        {"(010) 123-45", {'(', '0', '1', '0', ')', ' ', '1', '2', '3', '-', '4', '5'}},
        {"\xC3\xA9", {0x00E9}},                        // two bytes
        {"\xE2\x80\x93", {0x2013}},                    // three bytes
        {"\xEF\xBF\xBF", {0xFFFF}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},        // four bytes: a surrogate pair
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},        // U+10FFFF
        {std::string("a\0b", 3), {'a', 0, 'b'}},       // a NUL is a unit like any other
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(chUTF8ToUTF16(c.utf8), c.utf16);
        EXPECT_EQ(chUTF16ToUTF8(c.utf16), c.utf8);
    }
}

TEST(UtfTest, BytesThatAreNotUtf8AreKeptThroughARoundTrip) {
    struct Case {
        std::string bytes;
        Units utf16;
    };
    // Each byte that cannot be decoded becomes the unit 0xDC00 plus its value, so 0xFF turns into
    // 0xDCFF. Well-formed text never yields such a unit alone, which makes the way back
    // unambiguous. In the last case the 'A' stays ordinary text.
    const Case cases[] = {
        {"\x80", {0xDC80}},                            // stray continuation byte
        {"1\xFF" "2", {'1', 0xDCFF, '2'}},
        {"\xC3", {0xDCC3}},                            // cut sequence
        {"\xE2\x80", {0xDCE2, 0xDC80}},
        {"\xC0\xAF", {0xDCC0, 0xDCAF}},                // overlong '/'
        {"\xED\xA0\x80", {0xDCED, 0xDCA0, 0xDC80}},    // an encoded surrogate
        {"\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},  // above U+10FFFF
        {"\xC3" "A", {0xDCC3, 'A'}},                   // a lead byte without its continuation
    };
    for (const Case& c : cases) {
        // Prints the bytes escaped, since they are not valid text.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(chUTF8ToUTF16(c.bytes), c.utf16);
        EXPECT_EQ(chUTF16ToUTF8(chUTF8ToUTF16(c.bytes)), c.bytes);
    }
}

TEST(UtfTest, LoneSurrogatesOutsideTheKeptBytesBecomeTheReplacementCharacter) {
    EXPECT_EQ(chUTF16ToUTF8(Units{0xD83D}), "\xEF\xBF\xBD");
    // 0xDE00 lies above 0xDCFF and so cannot stand for a kept byte. The literal is split because
    // "b" would otherwise be read as part of the hex escape.
    EXPECT_EQ(chUTF16ToUTF8(Units{'a', 0xDE00, 'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(chUTF16ToUTF8(Units{0xD83D, 'x'}), "\xEF\xBF\xBDx");
}

TEST(UtfTest, NullInputGivesNothing) {
    // The length of 4 must not be believed when the pointer is null.
    EXPECT_TRUE(chUTF8ToUTF16(nullptr, 4).empty());
    EXPECT_TRUE(chUTF16ToUTF8(nullptr, 4).empty());
}

}  // namespace
