// Address table, age timer, search, multiport entries and the 802.1X pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "netport_fixture.h"

namespace netport_test {
namespace {

constexpr uint32_t kValid = 0x10000, kStatic = 0x8000, kAge = 0x4000;
const uint8_t kEapol[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};

// A struct around the array lets station return an address by value, which a plain array cannot
// do.
struct Mac {
    uint8_t bytes[6];
};
// Only the last byte differs, so two stations are distinct keys exactly when their numbers differ.
Mac station(uint8_t last) { return Mac{{0x02, 0x00, 0x00, 0x00, 0x00, last}}; }

class ArlTest : public SwitchTest {
protected:
    void SetUp() override {
        SwitchTest::SetUp();
        bring_up();
    }
    // Builds the entry field by field and returns the driver's code. For a unicast address, port
    // is a port number, not a bitmap.
    static int add(const Mac& mac, int vid, uint32_t port, uint32_t priority = 0,
                   uint32_t flags = ETHHW_L2_VALID | ETHHW_L2_STATIC) {
        ethHw_l2Addr_t entry;
        ethHw_l2Addr_t_init(&entry, mac.bytes, static_cast<uint16_t>(vid));
        entry.port = port;
        entry.priority = priority;
        entry.flags = flags;
        return ethHw_l2AddrAdd(&entry);
    }
};

// The low bits hold the port, bit 11 upwards the priority, and the flags sit above. Port 1 with
// priority 3, valid and static gives 0x1 + 0x1800 + 0x4000 + 0x8000 + 0x10000 = 0x1D801. The age
// bit is set in each row, also for entries that are not static.
TEST_F(ArlTest, DataWordOfAnEntry) {
    struct {
        uint32_t port, priority, flags;
        uint32_t data;
    } cases[] = {
        {1, 3, ETHHW_L2_VALID | ETHHW_L2_STATIC, 1 | kAge | (3u << 11) | kValid | kStatic},
        {8, 7, ETHHW_L2_VALID, 8 | kAge | (7u << 11) | kValid},
        {0, 0, ETHHW_L2_VALID | ETHHW_L2_STATIC, kAge | kValid | kStatic},
    };
    uint8_t last = 1;
    for (const auto& c : cases) {
        // A new address for each row, so that every row tests a fresh entry and not an update.
        Mac mac = station(last++);
        ASSERT_EQ(add(mac, 10, c.port, c.priority, c.flags), 0);
        EXPECT_EQ(hk_switch_arl_lookup(mac.bytes, 10), c.data) << c.port;
        // The VLAN is part of the key: the same address under VLAN 11 finds nothing.
        EXPECT_EQ(hk_switch_arl_lookup(mac.bytes, 11), 0u);
    }
    ethHw_l2Addr_t group;
    ethHw_l2Addr_t_init(&group, kEapol, 0);
    // For a group address the port field is a bitmap. 0x104 is port 8 plus port 2, and port 2
    // makes it invalid; 0x103 is ports 0, 1 and 8.
    group.port = 0x104;
    EXPECT_EQ(ethHw_l2AddrAdd(&group), -18);
    group.port = 0x103;
    group.flags = ETHHW_L2_VALID;
    EXPECT_EQ(ethHw_l2AddrAdd(&group), 0);
    EXPECT_EQ(hk_switch_arl_lookup(kEapol, 0), 0x103 | kAge | kValid);
    EXPECT_EQ(add(station(9), 1, 2), -18);
}

TEST_F(ArlTest, BucketBinsAreReusedAndLimited) {
    // Sends every address to the same bucket, so that a few entries are enough to fill it.
    hk_switch_arl_force_bucket(77);
    ASSERT_EQ(add(station(1), 5, 0), 0);
    ASSERT_EQ(add(station(1), 5, 8), 0);  // same address and VLAN: same bin
    EXPECT_EQ(hk_switch_arl_entries(), 1u);
    // The mask keeps the nine port bits: the second add replaced port 0 with port 8.
    EXPECT_EQ(hk_switch_arl_lookup(station(1).bytes, 5) & 0x1FF, 8u);
    ASSERT_EQ(add(station(1), 6, 0), 0);  // another VLAN is another entry
    ASSERT_EQ(add(station(2), 5, 0), 0);
    ASSERT_EQ(add(station(3), 5, 1), 0);
    // The four bins now hold station 1 in VLANs 5 and 6 and stations 2 and 3 in VLAN 5. A fifth
    // key finds no bin and gives -6.
    EXPECT_EQ(add(station(4), 5, 1), -6);
    EXPECT_EQ(hk_switch_arl_entries(), 4u);
    EXPECT_EQ(ethHw_AddArlStatic(station(3).bytes, 5, 8), 0);  // a full bucket still updates
    EXPECT_EQ(hk_switch_arl_lookup(station(3).bytes, 5), 8 | kAge | kValid | kStatic);
}

// An update must look for a matching bin before it takes a free one. Taking free bin 0 first would
// leave station 2 in the table twice, and a later delete could remove just one copy.
TEST_F(ArlTest, DeleteFreesTheEntrysOwnBin) {
    hk_switch_arl_force_bucket(3);
    ASSERT_EQ(ethHw_AddArlStatic(station(1).bytes, 1, 0), 0);  // bin 0
    ASSERT_EQ(ethHw_AddArlStatic(station(2).bytes, 1, 1), 0);  // bin 1
    ASSERT_EQ(ethHw_l2AddrDelete(station(1).bytes, 1), 0);     // bin 0 free again
    ASSERT_EQ(ethHw_AddArlStatic(station(2).bytes, 1, 8), 0);  // stays in bin 1, no copy in bin 0
    EXPECT_EQ(hk_switch_arl_entries(), 1u);
    ASSERT_EQ(ethHw_l2AddrDelete(station(2).bytes, 1), 0);
    EXPECT_EQ(hk_switch_arl_entries(), 0u);
    EXPECT_EQ(hk_switch_arl_lookup(station(2).bytes, 1), 0u);
}

TEST_F(ArlTest, StuckTableTimesOut) {
    // The model keeps the table operation from completing, so the driver's wait has to end by
    // itself.
    hk_switch_set_stuck(HK_SWITCH_ARL, 1);
    EXPECT_EQ(ethHw_AddArlStatic(station(1).bytes, 1, 0), -9);
    auto journal = support::mmio_journal();
    // Counts reads of the table's control register, which shows that the wait is bounded: 101
    // reads, then -9.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const hk_mmio_access& a) {
                                return a.op == 'R' && a.addr == switch_addr(0x05, 0x00);
                            }),
              101);
}

TEST_F(ArlTest, AgeTimer) {
    // Bit 23 lies outside the age field and is set beforehand to show that the driver keeps it
    // through each later write.
    hk_switch_poke(0x02, 0x06, 0, 0x800000);
    EXPECT_EQ(ethHw_l2AgeTimerSet(0x100000), -4);
    EXPECT_EQ(ethHw_l2AgeTimerSet(300), 0);
    // 300 is 0x12C, and a non-zero age also sets bit 20, so the register reads 0x90012C with the
    // kept bit 23.
    EXPECT_EQ(reg(0x02, 0x06), 0x800000u | 0x10012C);
    int age = 0;
    EXPECT_EQ(ethHw_l2AgeTimerGet(&age), 0);
    // The getter removes bit 20 but not bit 23, so the kept bit shows up in the returned age.
    EXPECT_EQ(age, 0x800000 | 300);
    // Age 0 clears bit 20 together with the age bits.
    EXPECT_EQ(ethHw_l2AgeTimerSet(0), 0);
    EXPECT_EQ(reg(0x02, 0x06), 0x800000u);
    EXPECT_EQ(ethHw_l2AgeTimerSet(0xFFFFF), 0);
    EXPECT_EQ(reg(0x02, 0x06) & 0x1FFFFF, 0x1FFFFFu);
}

// Three entries come back two per call: a full pair, then one entry with an empty second slot,
// then -9 when nothing is left.
TEST_F(ArlTest, SearchYieldsPairsThenTimesOut) {
    ASSERT_EQ(add(station(1), 100, 8, 2), 0);
    ASSERT_EQ(add(station(2), 4095, 1, 0, ETHHW_L2_VALID), 0);
    ASSERT_EQ(ethHw_arlEntrySet(kEapol, 0, 0x103, 0, 1, 1), 0);
    ASSERT_EQ(ethHw_l2SearchStart(), 0);

    std::vector<ethHw_l2Addr_t> found;
    ethHw_l2Addr_t pair[2];
    ASSERT_EQ(ethHw_l2SearchNext(&pair[0], &pair[1]), 0);
    EXPECT_EQ(pair[0].flags & ETHHW_L2_VALID, uint32_t(ETHHW_L2_VALID));
    EXPECT_EQ(pair[1].flags & ETHHW_L2_VALID, uint32_t(ETHHW_L2_VALID));
    found.assign(pair, pair + 2);
    ASSERT_EQ(ethHw_l2SearchNext(&pair[0], &pair[1]), 0);
    EXPECT_EQ(pair[0].flags & ETHHW_L2_VALID, uint32_t(ETHHW_L2_VALID));
    EXPECT_EQ(pair[1].flags, 0u);  // an empty second result
    found.push_back(pair[0]);
    EXPECT_EQ(ethHw_l2SearchNext(&pair[0], &pair[1]), -9);

    // Results are picked by VLAN, so the test does not depend on the search order. The three
    // entries have distinct VLANs, and the one asked for must be present.
    auto with_vid = [&found](uint16_t vid) {
        return *std::find_if(found.begin(), found.end(),
                             [vid](const ethHw_l2Addr_t& e) { return e.vid == vid; });
    };
    ethHw_l2Addr_t phone = with_vid(100);
    EXPECT_EQ(std::memcmp(phone.mac, station(1).bytes, 6), 0);
    EXPECT_EQ(phone.flags, uint32_t(ETHHW_L2_VALID | ETHHW_L2_STATIC));
    EXPECT_EQ(phone.port, 8u);
    EXPECT_EQ(phone.priority, 2u);
    EXPECT_EQ(with_vid(4095).flags, uint32_t(ETHHW_L2_VALID));
    ethHw_l2Addr_t eapol = with_vid(0);
    // The port field of a group address comes back as the same bitmap that was stored.
    EXPECT_EQ(eapol.port, 0x103u);
    EXPECT_EQ(std::memcmp(eapol.mac, kEapol, 6), 0);
}

TEST_F(ArlTest, MultiportEntriesAfterBringUp) {
    ethHw_l2CacheAddr_t entry;
    const uint8_t link_local_0e[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E};
    ASSERT_EQ(ethHw_l2CacheGet(1, &entry), 0);
    EXPECT_EQ(std::memcmp(entry.mac, link_local_0e, 6), 0);
    EXPECT_EQ(entry.portmap, 0x103u);
    ASSERT_EQ(ethHw_l2CacheGet(2, &entry), 0);
    EXPECT_EQ(std::memcmp(entry.mac, kEapol, 6), 0);
    EXPECT_EQ(entry.portmap, 0x103u);
    EXPECT_EQ(reg(0x04, 0x20, 0), 0xC200000Eu);  // entry 1's address, low word
    EXPECT_EQ(reg(0x04, 0x20, 1), 0x0180u);
    // Bring-up fills entries 1 and 2 and leaves 0 unused; reading an unused entry gives -12.
    EXPECT_EQ(ethHw_l2CacheGet(0, &entry), -12);
    int count = 0;
    EXPECT_EQ(ethHw_l2CacheSizeGet(&count), 0);
    EXPECT_EQ(count, 2);

    ethHw_l2CacheAddr_tInit(&entry);
    entry.portmap = 0x3;
    // Neither a valid index nor the -1 that a failed call stores, so the check below proves that
    // the call wrote it.
    int used = -2;
    // Index -1 asks the driver for the first free entry, which is 0 here. Later calls step over 1
    // and 2 and get 3, 4 and 5.
    EXPECT_EQ(ethHw_l2CacheSet(-1, &entry, &used), 0);
    EXPECT_EQ(used, 0);
    for (int expected : {3, 4, 5}) {
        EXPECT_EQ(ethHw_l2CacheSet(-1, &entry, &used), 0);
        EXPECT_EQ(used, expected);
    }
    // All six entries are in use, so there is no index to give back.
    EXPECT_EQ(ethHw_l2CacheSet(-1, &entry, &used), -6);
    EXPECT_EQ(used, -1);
    EXPECT_EQ(ethHw_l2CacheDelete(2), 0);
    EXPECT_EQ(ethHw_l2CacheGet(2, &entry), -12);
    EXPECT_EQ(reg(0x04, 0x30), 0u);
    EXPECT_EQ(reg(0x04, 0x38), 0u);
    EXPECT_EQ(ethHw_l2CacheSizeGet(&count), 0);
    // Six entries less the deleted one.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(ethHw_l2CacheInit(), 0);
    EXPECT_EQ(ethHw_l2CacheSizeGet(&count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(ArlTest, EapolPassThrough) {
    EXPECT_EQ(bcm111xx_if_set_8021x(5, 1), 0);
    // Enabled, the port map is 0x103; disabled, bit 8 goes and 0x003 is left. The entry is
    // rewritten and not removed, so the count below stays at 1.
    EXPECT_EQ(hk_switch_arl_lookup(kEapol, 0), 0x103 | kAge | kValid | kStatic);
    EXPECT_EQ(bcm111xx_if_set_8021x(0, 0), 0);
    EXPECT_EQ(hk_switch_arl_lookup(kEapol, 0), 0x003 | kAge | kValid | kStatic);
    EXPECT_EQ(hk_switch_arl_entries(), 1u);
    EXPECT_EQ(bcm111xx_if_get_8021x(), -14);

    use_debug = 2;
    bcm111xx_if_set_8021x(0, 1);
    EXPECT_EQ(log(), std::vector<std::string>{"<6>netport:set 8021x enable=1."});
}

}  // namespace
}  // namespace netport_test
