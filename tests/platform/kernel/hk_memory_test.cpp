// Kernel heap with planned failures, and the bus clock of busy-waits.
#include <gtest/gtest.h>

#include <cstring>

#include "hk_alloc.h"
#include "hk_clock.h"
#include "hk_sleep.h"
#include "hk_test_driver.h"
#include "support/kernel_host.h"

namespace {

using MemoryTest = support::KernelHostTest;

TEST_F(MemoryTest, TheNthAllocationFailsOnce) {
    // A baseline, so blocks that were live before the test do not matter.
    long live = hk_alloc_live();
    hk_alloc_fail_nth(3);
    void* blocks[5];
    for (void*& block : blocks) block = test_kmalloc(32, 0);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    EXPECT_NE(blocks[4], nullptr);
    // The failed request is counted too: five requests, but four live blocks.
    EXPECT_EQ(hk_alloc_count(), 5);
    EXPECT_EQ(hk_alloc_live(), live + 4);
    // Includes the null in blocks[2], which test_kfree must accept without changing the live
    // count.
    for (void* block : blocks) test_kfree(block);
    EXPECT_EQ(hk_alloc_live(), live);
}

TEST_F(MemoryTest, KzallocClears) {
    auto* block = static_cast<unsigned char*>(test_kzalloc(64));
    ASSERT_NE(block, nullptr);
    unsigned char zero[64] = {};
    EXPECT_EQ(std::memcmp(block, zero, sizeof zero), 0);
    test_kfree(block);
    test_kfree(nullptr);
}

TEST_F(MemoryTest, BusyWaitsAdvanceTheBusClockOnly) {
    EXPECT_EQ(hk_bus_time_ns(), 0u);
    test_udelay(500);
    EXPECT_EQ(hk_bus_time_ns(), 500000u);
    test_ndelay(250);
    test_mdelay(2);
    // 500 us + 250 ns + 2 ms = 500000 + 250 + 2000000 ns.
    EXPECT_EQ(hk_bus_time_ns(), 2500250u);
    // A busy-wait of an hour returns at once: only the virtual clock moves.
    test_mdelay(3600u * 1000u);
    // The ull suffix keeps the product in 64 bits; an hour is 3.6e12 ns, far beyond 32 bits.
    EXPECT_EQ(hk_bus_time_ns(), 2500250u + 3600ull * 1000000000u);
}

TEST_F(MemoryTest, SleepsMoveTheBusClockToo) {
    test_msleep(2);
    EXPECT_EQ(hk_bus_time_ns(), 2000000u);
}

TEST_F(MemoryTest, SleepsAreJournaledAndTheInstantSwitchEndsThemAtOnce) {
    test_msleep(2);
    // Switched on after the first sleep, so the journal holds one sleep made in each mode.
    hk_sleep_set_instant(1);
    // An hour's sleep returns at once and still counts on the bus clock.
    test_msleep(3600u * 1000u);
    EXPECT_EQ(hk_bus_time_ns(), 2000000u + 3600ull * 1000000000u);
    ASSERT_EQ(hk_sleep_count(), 2u);
    hk_sleep record;
    // Index 0 is the oldest record, so 1 is the hour. Lengths are kept in microseconds: 3600 s is
    // 3600 * 1000000.
    ASSERT_EQ(hk_sleep_get(1, &record), 0);
    EXPECT_EQ(record.us, 3600ull * 1000000u);
    EXPECT_STREQ(record.what, "msleep");
    hk_sleep_get(0, &record);
    EXPECT_EQ(record.us, 2000u);
    // An index equal to the count is already out of range and gives -1.
    EXPECT_EQ(hk_sleep_get(2, &record), -1);
    hk_sleep_clear();
    EXPECT_EQ(hk_sleep_count(), 0u);
}

}  // namespace
