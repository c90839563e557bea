/*
 * Checks the string formatting of chReferenceStringT in its two stages: an estimate of the length,
 * then the writing of the text. The estimate adds a fixed allowance per conversion and need not be
 * exact, while the written text is compared with what the system's snprintf gives. The remaining
 * tests cover the edges between the stages, such as text cut at the estimate, conversions the
 * estimate does not know, arguments inside the string itself and failed allocation.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ORVLib/_chString.h"
#include "orv_template_fixture.h"

namespace {

using namespace ORV_StringHelper;
using String = chReferenceStringT<char>;

// Turns variadic arguments into the va_list that chGetFormattedLength takes. The format is not
// checked by the compiler here, so the arguments have to match it.
int estimate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = chGetFormattedLength(format, args);
    va_end(args);
    return length;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Supplies the reference text by calling snprintf twice, first for the length and then for the
// text. The extra byte takes the terminator and is cut off afterwards.
template <class... Args>
std::string systemFormat(const char* format, Args... args) {
    int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}
#pragma GCC diagnostic pop

// Builds the copy from the stored length and not up to the first zero, so a wrong length shows in
// comparisons.
std::string text(const String& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.GetLength())); }

using FormatTest = OrvTemplateTest;

TEST_F(FormatTest, EstimatesUseTheFixedAllowances) {
    const unsigned short fiveUnits[] = {'a', 'b', 'c', 'd', 'e', 0};
    EXPECT_EQ(estimate(""), 0);
    EXPECT_EQ(estimate("%%"), 1);
    EXPECT_EQ(estimate("ab%%c"), 4);
    // A null text counts as "(null)", which has 6 characters.
    EXPECT_EQ(estimate("%s", static_cast<const char*>(nullptr)), 6);
    EXPECT_EQ(estimate("%s", ""), 1);
    EXPECT_EQ(estimate("%5s", "ab"), 5);
    EXPECT_EQ(estimate("%.2s", "abcdef"), 2);
    EXPECT_EQ(estimate("%c", 'x'), 2);
    EXPECT_EQ(estimate("%d", 1), 32);
    EXPECT_EQ(estimate("%40d", 1), 40);
    // For numbers, width plus precision counts only above the allowance of 32: 10 + 5 stays at 32,
    // while 20 + 20 in the next line gives 40.
    EXPECT_EQ(estimate("%10.5d", 1), 32);
    EXPECT_EQ(estimate("%20.20d", 1), 40);
    EXPECT_EQ(estimate("%*d%s", 50, 1, "abc"), 53);  // two ints taken before the text
    EXPECT_EQ(estimate("%f", 1.0), 312);
    // The precision is added to the 312 allowed for "%f": 312 + 3 = 315.
    EXPECT_EQ(estimate("%.3f", 1.0), 315);
    EXPECT_EQ(estimate("%e", 1.0), 128);
    // The "#" flag adds 2 to the 32, room for the "0x".
    EXPECT_EQ(estimate("%#x", 1), 34);
    EXPECT_EQ(estimate("%p", static_cast<void*>(nullptr)), 32);
    // Each 16-bit unit is allowed two bytes, so five units count as 10.
    EXPECT_EQ(estimate("%ls", fiveUnits), 10);
    EXPECT_EQ(estimate("%S", fiveUnits), 10);
    EXPECT_EQ(estimate("%hs", "abc"), 3);
    EXPECT_EQ(estimate("x=%d, y=%s", 1, "abc"), 6 + 32 + 3);
    EXPECT_TRUE(reports_.empty());

    // The 32 for the number plus 3 for "abc" gives 35. Taking the argument with a wrong size would
    // make the text pointer wrong.
    EXPECT_EQ(estimate("%I64d%s", 1LL << 40, "abc"), 35);  // one 64-bit argument
    EXPECT_EQ(reports_.count(552, "FALSE"), 1);
    EXPECT_EQ(reports_.reports()[0].file, "ORVLib/_chString");
    EXPECT_EQ(estimate("%"), 0);
    EXPECT_EQ(reports_.count(735, "FALSE"), 1);

    reports_.clear();
    // A negative width is reported but still used as 40; a negative precision, below, is reported
    // and then limits nothing.
    EXPECT_EQ(estimate("%*d", -40, 1), 40);
    EXPECT_EQ(reports_.count(523, "nWidth >= 0"), 1);
    EXPECT_EQ(estimate("%.*s", -1, "abc"), 3);
    EXPECT_EQ(reports_.count(541, "nPrecision >= 0"), 1);
    EXPECT_EQ(estimate(nullptr), 0);
    EXPECT_EQ(reports_.count(472, "lpszFormat != NULL"), 1);

    orvx_set_double_byte_text(true);
    // With double-byte text on, the last two bytes form one character but still count as two, so
    // the result is 3.
    EXPECT_EQ(estimate("a\x81\x41"), 3);
}

TEST_F(FormatTest, FormatMatchesTheSystemFormatter) {
    String s;
    auto expectSame = [&](const std::string& expected, const String& formatted) {
        EXPECT_EQ(text(formatted), expected);
        EXPECT_EQ(formatted.GetLength(), static_cast<int>(expected.size()));
    };
    expectSame(systemFormat("%d|%i|%u|%x|%X|%o", -12, 34, 56u, 255u, 255u, 8u),
               s.Format("%d|%i|%u|%x|%X|%o", -12, 34, 56u, 255u, 255u, 8u));
    expectSame(systemFormat("[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42),
               s.Format("[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42));
    expectSame(systemFormat("%ld %hd %lu", -5L, 7, 9UL), s.Format("%ld %hd %lu", -5L, 7, 9UL));
    expectSame(systemFormat("%f %.2f %e %g %G %10.3f", 3.14159, 2.5, 12345.678, 0.0001, 1e20, -1.5),
               s.Format("%f %.2f %e %g %G %10.3f", 3.14159, 2.5, 12345.678, 0.0001, 1e20, -1.5));
    expectSame(systemFormat("%c%c %s|%10s|%-4s|%.3s", 'o', 'k', "text", "right", "l", "cutting"),
               s.Format("%c%c %s|%10s|%-4s|%.3s", 'o', 'k', "text", "right", "l", "cutting"));
    expectSame(systemFormat("%#x %#o %p", 255u, 8u, static_cast<void*>(&s)),
               s.Format("%#x %#o %p", 255u, 8u, static_cast<void*>(&s)));
    expectSame(systemFormat("%*d|%-*d|%.*f", 6, 1, 4, 2, 3, 1.0), s.Format("%*d|%-*d|%.*f", 6, 1, 4, 2, 3, 1.0));
    expectSame("100% (null)",
               s.Format("100%% %s", static_cast<const char*>(nullptr)));
    // The system formatter does not share the "%I64d" spelling, so its side uses "%lld" for the
    // same value.
    expectSame(systemFormat("%lld", 1LL << 40), s.Format("%I64d", 1LL << 40));
    EXPECT_EQ(text(fmtString("<%s:%d>", "host", 5060)), "<host:5060>");
    EXPECT_EQ(reports_.count(552), 1);
    EXPECT_EQ(reports_.reports().size(), 1u);
}

TEST_F(FormatTest, SixteenBitArgumentsAreWrittenAsEightBitText) {
    const unsigned short wide[] = {'w', 'i', 'd', 'e', 0};
    String s;
    s.Format("%ls/%S/%lc/%C/%6ls", wide, wide, static_cast<unsigned short>('x'), static_cast<unsigned short>('y'), wide);
    EXPECT_EQ(text(s), "wide/wide/x/y/  wide");
    EXPECT_TRUE(reports_.empty());
}

TEST_F(FormatTest, EmptyAndNullFormats) {
    String s("old text");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
    s.Format("");
    EXPECT_TRUE(s == "");
    // Even an empty result of Format has a block of its own, with the capacity of 16.
    EXPECT_EQ(s.getStringData()->m_nCapacity, 16);
    EXPECT_TRUE(reports_.empty());

    s = "old text";
    s.Format(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(reports_.count(1395, "lpszFormat != NULL"), 1);
}

TEST_F(FormatTest, WideFloatIsCutAtTheEstimate) {
    String s;
    // The estimate stays at 312 despite the width of 400. As "1.000000" sits at the right end
    // after 392 blanks, the part that is kept consists of blanks only.
    s.Format("%400f", 1.0);
    EXPECT_EQ(s.GetLength(), 312);
    EXPECT_EQ(text(s), systemFormat("%400f", 1.0).substr(0, 312));
    EXPECT_TRUE(reports_.empty());
}

TEST_F(FormatTest, UnsupportedConversionsDoNotMisreadLaterArguments) {
    String s;
    // The conversion is reported by the estimate, yet the text must come out right, including the
    // argument after it.
    s.Format("%lld %s", 1LL, "x");
    EXPECT_EQ(text(s), "1 x");
    EXPECT_EQ(reports_.count(735, "FALSE"), 1);

    reports_.clear();
    s.Format("%zu|%s", static_cast<size_t>(7), "y");
    EXPECT_EQ(text(s), "7|y");
    EXPECT_EQ(reports_.count(735, "FALSE"), 1);

    // The estimate no longer holds after the unsupported conversion: the block grows.
    std::string longText(2000, 'q');
    s.Format("%E %s", 1.5, longText.c_str());
    EXPECT_EQ(text(s), systemFormat("%E %s", 1.5, longText.c_str()));
    EXPECT_EQ(reports_.count(1409), 0);
}

TEST_F(FormatTest, ArgumentsMayPointIntoTheString) {
    String s("0123456789abcdef");
    // The argument points into the block that is being replaced, so the old text must stay
    // readable until the new one is complete.
    s.Format("%s!", static_cast<const char*>(s));
    EXPECT_EQ(text(s), "0123456789abcdef!");
    // The string now has 17 characters, and offset 16 is its final "!". The result is 17 + 17 + 1
    // = 35 characters long.
    s.Format("%s%s%s", static_cast<const char*>(s), static_cast<const char*>(s), static_cast<const char*>(s) + 16);
    EXPECT_EQ(text(s), "0123456789abcdef!0123456789abcdef!!");
}

TEST_F(FormatTest, SharedStringIsNotChangedByFormattingACopy) {
    String source("abc");
    String copy(source);
    copy.Format("%d", 5);
    EXPECT_TRUE(source == "abc");
    EXPECT_TRUE(copy == "5");
    // Formatting the copy gives it a block of its own, which leaves the source as the only holder
    // of the old one.
    EXPECT_EQ(source.getStringData()->m_nReferenceCount, 1);
}

TEST_F(FormatTest, FailedAllocationGivesTheEmptyString) {
    String s("abc");
    // Set after the string is built, so that the failure hits the allocation within Format. The
    // old text must not survive it.
    orvx_string_alloc_fail_next(1);
    s.Format("%d", 5);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(reports_.count(1597), 1);
}

}  // namespace
