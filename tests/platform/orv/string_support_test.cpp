/*
 * Checks the string helpers: the formatter with its length limits and argument types, the
 * narrowing of 16-bit text, lead and trail bytes, and the allocation hook. The double-byte switch
 * and allocation counters are global, so the fixture restores them after each test.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "orv_templates/orv_string_support.h"

namespace {

using namespace ORV_StringHelper;

// Turns a plain argument list into the va_list that chVsprintf takes.
int format(char* buffer, int size, const char* text, ...) {
    va_list args;
    va_start(args, text);
    int written = chVsprintf(buffer, size, text, args);
    va_end(args);
    return written;
}

class StringSupportTest : public ::testing::Test {
protected:
    void TearDown() override {
        orvx_string_alloc_reset();
        orvx_set_double_byte_text(false);
    }
};

TEST_F(StringSupportTest, FormatterReturnsTheUnitsWritten) {
    char buffer[8];
    EXPECT_EQ(format(buffer, sizeof buffer, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(buffer, "12-ab");
    // A size of 8 leaves room for 7 characters and the terminator, and the result counts what was
    // written, not the 10 that were wanted. A size of 1 therefore gives 0 and an empty string.
    EXPECT_EQ(format(buffer, sizeof buffer, "%s", "0123456789"), 7);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(format(buffer, 1, "abc"), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(format(nullptr, 0, "abc"), 0);
    EXPECT_EQ(format(buffer, sizeof buffer, "%y%"), 3);  // unknown conversions are copied
    EXPECT_STREQ(buffer, "%y%");
}

TEST_F(StringSupportTest, FormatterTakesEachArgumentByItsType) {
    char buffer[128];
    int count = 0;
    long long wideCount = 0;
    // A wrongly sized read would shift every later argument. 300 as %hhd keeps its low byte, 300 -
    // 256 = 44. %n stores the 34 characters written so far, and %lln stores 37 after "abc".
    format(buffer, sizeof buffer, "%I64d %lld %hhd %zu %n%s%lln", 1LL << 40, -(1LL << 41), 300, static_cast<size_t>(9), &count,
           "abc", &wideCount);
    EXPECT_STREQ(buffer, "1099511627776 -2199023255552 44 9 abc");
    EXPECT_EQ(count, 34);
    EXPECT_EQ(wideCount, 37);
    format(buffer, sizeof buffer, "%Lf|%*.*f|%-3c|", 1.5L, 7, 2, 2.25, 'z');
    EXPECT_STREQ(buffer, "1.500000|   2.25|z  |");
}

TEST_F(StringSupportTest, SixteenBitTextIsNarrowed) {
    const unsigned short text[] = {'a', 0xE9, 0x4E2D, 'b', 0};
    char buffer[32];
    // 0xE9 fits in one byte and is kept, while 0x4E2D does not and becomes '?'. The precision of 2
    // stops after 'a' and 0xE9.
    format(buffer, sizeof buffer, "%ls|%.2S|%lc", text, text, 0x4E2D);
    EXPECT_EQ(std::string(buffer), "a\xE9?b|a\xE9|?");
    format(buffer, sizeof buffer, "%ls", static_cast<const unsigned short*>(nullptr));
    EXPECT_STREQ(buffer, "(null)");

    orvx_set_double_byte_text(true);
    const unsigned short pair[] = {'x', 0x8141, 0};
    // With the switch on, 0x8141 becomes the two bytes 81 41. A precision of 2 has room for 'x'
    // and one more byte, so the pair is left out rather than split.
    format(buffer, sizeof buffer, "%ls|%.2ls", pair, pair);
    EXPECT_EQ(std::string(buffer), "x\x81\x41|x");
}

TEST_F(StringSupportTest, LeadBytesOnlyWithTheDoubleByteSwitch) {
    const char text[] = "a\x81\x41\x81";
    EXPECT_FALSE(chIsLeadbyte(text + 1));
    EXPECT_FALSE(chIsTrailbyte(text, text + 2));
    orvx_set_double_byte_text(true);
    EXPECT_FALSE(chIsLeadbyte(text));
    EXPECT_TRUE(chIsLeadbyte(text + 1));
    EXPECT_FALSE(chIsLeadbyte(text + 3));  // no second byte follows
    // 0x41 alone is the letter 'A'; it is a trail byte only because 0x81 precedes it, which is why
    // the start of the text is passed too.
    EXPECT_TRUE(chIsTrailbyte(text, text + 2));
    EXPECT_FALSE(chIsTrailbyte(text, text + 3));
}

TEST_F(StringSupportTest, SixteenBitTextHelpers) {
    const unsigned short text[] = {'a', 'b', 0};
    unsigned short dest[4] = {9, 9, 9, 9};
    EXPECT_EQ(ORV_StringHelper::wcslen(text), 2u);
    ORV_StringHelper::wcsncpy(dest, text, 3);
    EXPECT_EQ(dest[0], 'a');
    EXPECT_EQ(dest[2], 0);
    // The count of 3 covers the terminator, so the fourth unit must keep its old value.
    EXPECT_EQ(dest[3], 9);
    EXPECT_EQ(szNULL[0], 0);
    EXPECT_EQ(szNULL[1], 0);
}

TEST_F(StringSupportTest, AllocationHookCountsAndFails) {
    orvx_string_alloc_reset();
    void* block = dynamicAlloc::realloc(nullptr, 32);
    ASSERT_NE(block, nullptr);
    orvx_string_alloc_fail_next(2);
    // A failed realloc leaves the old block valid, so `block` is kept and used again. Both
    // failures count as calls, which makes four in total.
    EXPECT_EQ(dynamicAlloc::realloc(block, 64), nullptr);
    EXPECT_EQ(dynamicAlloc::realloc(block, 96), nullptr);
    block = dynamicAlloc::realloc(block, 128);
    EXPECT_NE(block, nullptr);
    dynamicAlloc::free(block);
    orvx_string_alloc_stats stats = orvx_string_alloc_get_stats();
    EXPECT_EQ(stats.realloc_calls, 4u);
    EXPECT_EQ(stats.free_calls, 1u);
    EXPECT_EQ(stats.last_size, 128u);
}

}  // namespace
