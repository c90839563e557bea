// The kernel log with levels, the board services and bit operations.
#include <gtest/gtest.h>

#include <cstring>

#include "hk_board.h"
#include "hk_test_driver.h"
#include "support/kernel_host.h"

namespace {

using LogTest = support::KernelHostTest;

TEST_F(LogTest, PrintkLinesKeepTheirLevelAndColours) {
    test_printk_sample();
    auto lines = support::printk_lines();
    // In the order printed. Lines without a level of their own are expected at 4, and the last
    // entry shows that a <3> later in a line stays text.
    struct {
        int level;
        const char* text;
    } expected[] = {
        {3, "\033[1;31merror 7\033[0m"}, {6, "one line in two calls"}, {5, "first"},
        {7, "second"}, {4, "no level"}, {4, "default level, then <3>"},
    };
    // Fatal on a mismatch, because the loop indexes expected with the size of lines.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, expected[i].level) << i;
        EXPECT_EQ(lines[i].text, expected[i].text) << i;
    }
}

TEST_F(LogTest, BoardServicesAnswerWhatTestsSet) {
    // The two answers before anything is set; the calls below turn both around.
    EXPECT_EQ(hk_board_cap_is_present(1, 0), 1);
    EXPECT_EQ(hk_board_cap_is_present(3, 1), 0);
    hk_board_set_cap(1, 0, 0);
    hk_board_set_cap(3, 1, 1);
    EXPECT_EQ(hk_board_cap_is_present(1, 0), 0);
    EXPECT_EQ(hk_board_cap_is_present(3, 1), 1);

    EXPECT_EQ(hk_board_set_clock_frequency(2, 100000000), 100000000u);
    EXPECT_EQ(hk_board_clock_frequency(2), 100000000u);
    int clock;
    unsigned hz;
    // Reading the frequency back is not a request, so only the set is counted.
    ASSERT_EQ(hk_board_clock_request_count(), 1u);
    ASSERT_EQ(hk_board_clock_request_get(0, &clock, &hz), 0);
    EXPECT_EQ(clock, 2);

    EXPECT_STREQ(phone_macaddr, "02:00:00:00:00:01");
    // Sixteen octets make 47 characters. The stored text may fill the field only up to its last
    // byte, which holds the terminator.
    hk_board_set_macaddr("02:00:00:1a:2b:3c:ff:ff:ff:ff:ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(std::strlen(phone_macaddr), HK_MACADDR_TEXT_SIZE - 1u);
}

TEST_F(LogTest, BitOperations) {
    // 63 and 64 lie on either side of a 64-bit word boundary.
    for (int nr : {0, 5, 63, 64, 100}) EXPECT_EQ(test_bitops(nr), 1) << nr;
}

}  // namespace
