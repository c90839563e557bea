// Register accesses routed to mapped models, and their journal.
#include <gtest/gtest.h>

#include <map>

#include "hk_mmio.h"
#include "hk_test_driver.h"
#include "support/kernel_host.h"

namespace {

// A region that stores what is written and answers reads from it.
struct Store {
    // Keyed by the offset within the region, not by the address. An offset never written reads as
    // 0, because operator[] inserts a zero entry.
    std::map<uint32_t, uint32_t> words;
    static uint32_t read(void* model, uint32_t offset, unsigned) {
        return static_cast<Store*>(model)->words[offset];
    }
    static void write(void* model, uint32_t offset, unsigned, uint32_t value) {
        static_cast<Store*>(model)->words[offset] = value;
    }
};
// The model pointer given to hk_mmio_map comes back as the first argument of both callbacks, which
// cast it to Store.
const hk_mmio_ops kStoreOps = {Store::read, Store::write};

constexpr unsigned long kBase = 0xF1000000;

class MmioTest : public support::KernelHostTest {
protected:
    // The base class is set up before the region is mapped. The region covers kBase to kBase +
    // 0xFF.
    void SetUp() override {
        KernelHostTest::SetUp();
        ASSERT_EQ(hk_mmio_map(kBase, 0x100, &kStoreOps, &store_), 0);
    }
    Store store_;
};

void write_twice(void*) {
    test_writel(0x11, kBase + 8);
    test_writel(0x22, kBase + 12);
}

TEST_F(MmioTest, AccessesReachTheModelAndAreJournaledInOrder) {
    test_writel(0xDEADBEEF, kBase + 4);
    EXPECT_EQ(test_readl(kBase + 4), 0xDEADBEEFu);
    test_atomic(TEST_IRQ_SAVE, write_twice, nullptr);
    // The model is given offset 8, while the journal below keeps the full address kBase + 8.
    EXPECT_EQ(store_.words[8], 0x11u);

    auto journal = support::mmio_journal();
    ASSERT_EQ(journal.size(), 4u);
    struct {
        char op;
        unsigned long addr;
        uint32_t value;
        // 1 for the two writes made inside the TEST_IRQ_SAVE section, 0 for the accesses outside
        // it.
        int atomic;
    } expected[] = {{'W', kBase + 4, 0xDEADBEEF, 0}, {'R', kBase + 4, 0xDEADBEEF, 0},
                    {'W', kBase + 8, 0x11, 1},       {'W', kBase + 12, 0x22, 1}};
    for (size_t i = 0; i < journal.size(); ++i) {
        EXPECT_EQ(journal[i].op, expected[i].op) << i;
        EXPECT_EQ(journal[i].addr, expected[i].addr) << i;
        EXPECT_EQ(journal[i].value, expected[i].value) << i;
        EXPECT_EQ(journal[i].atomic, expected[i].atomic) << i;
        EXPECT_EQ(journal[i].width, 4) << i;
    }
    hk_mmio_journal_clear();
    EXPECT_EQ(hk_mmio_journal_size(), 0u);
}

TEST_F(MmioTest, UnmappedAndMisalignedAccessesAreFaults) {
    // An unmapped read still returns, with 0, and leaves its fault in the list.
    EXPECT_EQ(test_readl(0xF2000000), 0u);
    // The region is 0x100 bytes long, so this is the first address past its end.
    test_writeb(1, kBase + 0x100);
    // The address is mapped, but a two-byte access at an odd address is refused.
    test_readw(kBase + 1);
    auto faults = support::take_kernel_faults();
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0], "read of unmapped register 0xf2000000");
    EXPECT_EQ(faults[1], "write of unmapped register 0xf1000100");
    EXPECT_EQ(faults[2], "register access of width 2 at 0xf1000001");
}

TEST_F(MmioTest, OverlappingRegionsAreRefused) {
    Store other;
    // Covers offsets 0xF0 to 0x10F, so its first 16 bytes fall into the region mapped by SetUp.
    // The next call starts exactly at the end of that region, and touching is not overlapping.
    EXPECT_EQ(hk_mmio_map(kBase + 0xF0, 0x20, &kStoreOps, &other), -1);
    EXPECT_EQ(hk_mmio_map(kBase + 0x100, 0x20, &kStoreOps, &other), 0);
    hk_mmio_unmap(kBase + 0x100);
    // With the neighbour unmapped, the address faults again, which shows the unmapping took
    // effect.
    test_readl(kBase + 0x100);
    EXPECT_EQ(support::take_kernel_faults().size(), 1u);
}

}  // namespace
