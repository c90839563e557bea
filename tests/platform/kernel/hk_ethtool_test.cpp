// The core's ethtool dispatch: records to and from user space, string sets, register dumps,
// the privilege rule and refused requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hk_ethtool.h"
#include "hk_netdev.h"
#include "hk_test_ethtool.h"
#include "hk_test_net.h"
#include "hk_user.h"
#include "support/ethtool_request.h"
#include "support/kernel_host.h"

namespace {

// Kept positive as in the errno headers; the kernel returns them negated, hence the minus signs in
// the checks.
constexpr int kEPERM = 1, kEFAULT = 14, kENODEV = 19, kEINVAL = 22, kEOPNOTSUPP = 95;

class EthtoolCoreTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        // Starts as a failure, so a creation that never reports a result is not mistaken for
        // success.
        int rc = -1;
        dev_ = test_net_create(nullptr, 4, &rc);
        ASSERT_EQ(rc, 0);
        test_ethtool_attach(dev_);
    }
    void TearDown() override {
        test_net_destroy(dev_);
        KernelHostTest::TearDown();
    }
    // The same record carries the request in and the answer out. The device is found by name, so
    // dev_ is not passed along.
    static int request(void* record) { return support::ethtool_request("eth0", record); }

    net_device* dev_ = nullptr;
};

// A record followed by room for its items, filled with a marker the core must not leave.
template <typename Record, size_t Bytes>
struct WithItems {
    // A byte array needs no alignment, so the items begin right behind the record, where ethtool
    // places the variable part of an answer.
    Record record;
    uint8_t items[Bytes];
    WithItems() {
        std::memset(&record, 0, sizeof record);
        std::memset(items, 0xEE, sizeof items);
    }
};

TEST_F(EthtoolCoreTest, DriverInformationCountsTheSetsAndTheDump) {
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ASSERT_EQ(request(&info), 0);
    EXPECT_STREQ(info.driver, "hk-test");
    // The answer overwrites the whole record, so the command has to be filled in again on the way
    // back.
    EXPECT_EQ(info.cmd, static_cast<uint32_t>(ETHTOOL_GDRVINFO));
    EXPECT_EQ(info.testinfo_len, static_cast<uint32_t>(TEST_ETHTOOL_TESTS));
    EXPECT_EQ(info.n_stats, static_cast<uint32_t>(TEST_ETHTOOL_STATS));
    EXPECT_EQ(info.regdump_len, static_cast<uint32_t>(TEST_ETHTOOL_REGS_LEN));
}

TEST_F(EthtoolCoreTest, StringSetsAreSizedByTheirCounts) {
    struct {
        uint32_t set;
        int rc;
        uint32_t len;
        const char* first;
    } cases[] = {
        {ETH_SS_TEST, 0, TEST_ETHTOOL_TESTS, "test0"},
        {ETH_SS_STATS, 0, TEST_ETHTOOL_STATS, "stat0"},
        {ETH_SS_PRIV_FLAGS, -kEINVAL, 0, nullptr},
    };
    for (const auto& c : cases) {
        // Has room for eight strings, more than either set holds. A test set grown to eight or
        // more would move the marker check below outside the buffer.
        WithItems<ethtool_gstrings, 8 * ETH_GSTRING_LEN> strings;
        strings.record.cmd = ETHTOOL_GSTRINGS;
        strings.record.string_set = c.set;
        ASSERT_EQ(request(&strings), c.rc) << c.set;
        // A refused set has no answer to examine, and its expected first string is null.
        if (c.rc) continue;
        EXPECT_EQ(strings.record.len, c.len);
        EXPECT_STREQ(reinterpret_cast<char*>(strings.items), c.first);
        EXPECT_EQ(strings.items[c.len * ETH_GSTRING_LEN], 0xEE) << "past the set";
    }
}

TEST_F(EthtoolCoreTest, SelfTestAndStatisticsFollowTheirRecords) {
    WithItems<ethtool_test, 8 * sizeof(uint64_t)> test;
    test.record.cmd = ETHTOOL_TEST;
    ASSERT_EQ(request(&test), 0);
    EXPECT_EQ(test.record.len, static_cast<uint32_t>(TEST_ETHTOOL_TESTS));
    EXPECT_NE(test.record.flags & ETH_TEST_FL_FAILED, 0u);
    uint64_t results[TEST_ETHTOOL_TESTS];
    // Copied out because the byte array gives no promise of the alignment a uint64_t needs.
    std::memcpy(results, test.items, sizeof results);
    EXPECT_EQ(results[0], 10u);
    EXPECT_EQ(results[1], 11u);

    WithItems<ethtool_stats, 8 * sizeof(uint64_t)> stats;
    stats.record.cmd = ETHTOOL_GSTATS;
    ASSERT_EQ(request(&stats), 0);
    EXPECT_EQ(stats.record.n_stats, static_cast<uint32_t>(TEST_ETHTOOL_STATS));
    uint64_t values[TEST_ETHTOOL_STATS];
    std::memcpy(values, stats.items, sizeof values);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[2], 3u);
    EXPECT_EQ(stats.items[sizeof values], 0xEE);
}

TEST_F(EthtoolCoreTest, ARegisterDumpReachesTheUserOnlyAsFarAsAsked) {
    // A request below the dump's length is met exactly, while one above it is cut to what the
    // driver has: 16 stays 16, and 1000 becomes TEST_ETHTOOL_REGS_LEN.
    struct {
        uint32_t asked;
        uint32_t len;
    } cases[] = {{16, 16}, {1000, TEST_ETHTOOL_REGS_LEN}};
    for (const auto& c : cases) {
        // Twice the dump's length is less than the 1000 bytes asked for, so the second case relies
        // on the core cutting the request before it copies.
        WithItems<ethtool_regs, 2 * TEST_ETHTOOL_REGS_LEN> regs;
        regs.record.cmd = ETHTOOL_GREGS;
        regs.record.len = c.asked;
        ASSERT_EQ(request(&regs), 0);
        EXPECT_EQ(regs.record.version, 7u);
        EXPECT_EQ(regs.record.len, c.len) << c.asked;
        // The driver fills each byte with its own index, so the last of 16 bytes reads 15. That
        // holds only while the dump is at most 256 bytes long.
        EXPECT_EQ(regs.items[c.len - 1], c.len - 1);
        EXPECT_EQ(regs.items[c.len], 0xEE) << c.asked;
    }
}

TEST_F(EthtoolCoreTest, ValuesAndTheGenericFragmentationSwitch) {
    ethtool_value value{ETHTOOL_SMSGLVL, 5};
    ASSERT_EQ(request(&value), 0);
    EXPECT_EQ(test_ethtool_msglevel(), 5u);
    value = {ETHTOOL_GMSGLVL, 0};
    ASSERT_EQ(request(&value), 0);
    EXPECT_EQ(value.data, 5u);
    // Fragmentation offload needs scatter-gather and checksumming.
    value = {ETHTOOL_SUFO, 1};
    EXPECT_EQ(request(&value), -kEINVAL);
    // With both features on, the very request refused above goes through. The core looks at the
    // device's current features each time.
    dev_->features |= NETIF_F_SG | NETIF_F_HW_CSUM;
    ASSERT_EQ(request(&value), 0);
    value = {ETHTOOL_GUFO, 0};
    ASSERT_EQ(request(&value), 0);
    EXPECT_EQ(value.data, 1u);
}

TEST_F(EthtoolCoreTest, OnlyReadingRequestsAreOpenToEveryone) {
    hk_set_capable(HK_CAP_NET_ADMIN, 0);
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    EXPECT_EQ(request(&info), 0);
    ethtool_value level{ETHTOOL_GMSGLVL, 0};
    EXPECT_EQ(request(&level), 0);
    WithItems<ethtool_gstrings, 8 * ETH_GSTRING_LEN> strings;
    strings.record.cmd = ETHTOOL_GSTRINGS;
    EXPECT_EQ(request(&strings), 0);
    // Several of these only read, such as ETHTOOL_GSET and ETHTOOL_GREGS. They need the privilege
    // too, so the open requests are a short list and not all the readers.
    for (uint32_t cmd : {ETHTOOL_SSET, ETHTOOL_SMSGLVL, ETHTOOL_PHYS_ID, ETHTOOL_GSET,
                         ETHTOOL_GREGS, ETHTOOL_GSTATS, ETHTOOL_TEST}) {
        // The commands expect records of different sizes, so one buffer with ample room behind it
        // serves them all.
        WithItems<ethtool_cmd, 1024> record;
        record.record.cmd = cmd;
        EXPECT_EQ(request(&record), -kEPERM) << cmd;
    }
    // No call was counted, so the refusal came before the driver was reached.
    EXPECT_EQ(test_ethtool_set_calls(), 0);
    hk_set_capable(HK_CAP_NET_ADMIN, 1);
    ethtool_cmd settings{};
    settings.cmd = ETHTOOL_SSET;
    EXPECT_EQ(request(&settings), 0);
    EXPECT_EQ(test_ethtool_set_calls(), 1);
}

TEST_F(EthtoolCoreTest, RefusedRequests) {
    ethtool_value value{0x77, 0};
    EXPECT_EQ(request(&value), -kEOPNOTSUPP);
    ethtool_cmd settings{};
    settings.cmd = ETHTOOL_GSET;  // the device has no such operation
    EXPECT_EQ(request(&settings), -kEOPNOTSUPP);
    EXPECT_EQ(support::ethtool_request("eth7", &settings), -kENODEV);
    // Now the record itself cannot be read, so the request fails before its command is known.
    hk_user_block(&settings, sizeof settings);
    EXPECT_EQ(request(&settings), -kEFAULT);
    hk_user_unblock_all();
    // Items that cannot be written fail the request after the driver ran.
    WithItems<ethtool_gstrings, 8 * ETH_GSTRING_LEN> strings;
    strings.record.cmd = ETHTOOL_GSTRINGS;
    // Blocking the first byte of the items is enough. The record in front stays accessible, so the
    // request gets as far as copying the strings.
    hk_user_block(strings.items, 1);
    EXPECT_EQ(request(&strings), -kEFAULT);
    hk_user_unblock_all();
    // A device without ethtool operations.
    dev_->ethtool_ops = nullptr;
    EXPECT_EQ(request(&value), -kEOPNOTSUPP);
}

}  // namespace
