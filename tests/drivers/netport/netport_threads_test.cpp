// Two callers changing VLANs and address entries at once.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <tuple>

#include "hk_board.h"
#include "netport_fixture.h"

namespace netport_test {
namespace {

// Runs callers in parallel threads to check that whole operations exclude each other, not just
// single register accesses. The first test records the tables left by the two possible serial
// orders of a VLAN change and requires each parallel run to end as one of them. The second mixes
// PHY calls with address and VLAN table calls and checks the state they must all lead to.
const uint8_t kPhoneMac[6] = {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c};

// What the two callers change: VLAN entries, default tags, 802.1Q and address entries.
struct Tables {
    std::map<unsigned, uint32_t> vlans;
    uint32_t tags[3];
    int dot1q;
    std::map<unsigned, uint32_t> addresses;

    // The tags are listed one by one because tying the arrays themselves would compare their
    // addresses, not their contents.
    bool operator==(const Tables& other) const {
        return std::tie(vlans, tags[0], tags[1], tags[2], dot1q, addresses) ==
               std::tie(other.vlans, other.tags[0], other.tags[1], other.tags[2], other.dot1q,
                        other.addresses);
    }
};

class ThreadsTest : public SwitchTest {
protected:
    void SetUp() override {
        SwitchTest::SetUp();
        hk_board_set_macaddr("02:00:00:1a:2b:3c");
    }

    // A fresh switch after bring-up, every address in one bucket so that writers meet there.
    void fresh_switch() {
        // The simulated chip and switch are installed again so that no table entry survives from
        // an earlier round.
        hk_chipc_install();
        hk_switch_install();
        hk_switch_arl_force_bucket(9);
        bring_up();
    }

    static Tables tables() {
        Tables t;
        // 100 is the VLAN being switched, and 4095 is the one the ports use by default.
        for (unsigned vid : {100u, 4095u}) t.vlans[vid] = hk_switch_vlan_entry(vid);
        unsigned offsets[3] = {0x10, 0x12, 0x20};
        for (int i = 0; i < 3; ++i) t.tags[i] = reg(0x34, offsets[i]);
        t.dot1q = (reg(0x34, 0x00) >> 7) & 1;
        for (unsigned vid : {100u, 4095u}) t.addresses[vid] = hk_switch_arl_lookup(kPhoneMac, vid);
        return t;
    }

    // The phone side's VLAN switched on and off: either order leaves other tables.
    static void phone_on() { EXPECT_EQ(bcm111xx_if_set_vlan(0, 1, 100, 5, 0, 0), 0); }
    static void phone_off() { EXPECT_EQ(bcm111xx_if_set_vlan(0, 0, 100, 2, 0, 0), 0); }
};

TEST_F(ThreadsTest, ConcurrentChangesEndAsOneOrderOrTheOther) {
    fresh_switch();
    phone_on();
    phone_off();
    Tables on_first = tables();
    fresh_switch();
    phone_off();
    phone_on();
    Tables off_first = tables();
    // If both orders left the same tables, the comparison in the loop could not tell a serial
    // result from a mixed one.
    ASSERT_FALSE(on_first == off_first);

    // The threads may happen to run one after the other, so several rounds give them more chances
    // to overlap.
    for (int round = 0; round < 8; ++round) {
        fresh_switch();
        std::thread a(phone_on), b(phone_off);
        a.join();
        b.join();
        Tables result = tables();
        EXPECT_TRUE(result == on_first || result == off_first) << "round " << round;
    }
}

TEST_F(ThreadsTest, ConcurrentPhyAndTableCallers) {
    fresh_switch();
    auto phy_worker = [] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(ethHw_linkModeSet(1, 1, 100, 1), 0);
            EXPECT_EQ(ethHw_LoopbackSet(1, i & 1), 0);
        }
    };
    auto table_worker = [] {
        for (int i = 0; i < 200; ++i) {
            // i & 3 yields just four addresses, so both table workers keep writing the same
            // entries, and four entries must remain, not 400.
            uint8_t mac[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(i & 3)};
            EXPECT_EQ(ethHw_AddArlStatic(mac, 7, 1), 0);
            EXPECT_EQ(ethHw_vlanPortAdd(300, 0x100, 0), 0);
        }
    };
    std::thread a(phy_worker), b(table_worker), c(phy_worker), d(table_worker);
    a.join();
    b.join();
    c.join();
    d.join();
    // The mask clears every bit of 0x1140, so the register has to end at exactly 0x3300, whichever
    // worker wrote last.
    EXPECT_EQ(hk_switch_phy_peek(1, 0), (0x1140 & ~0x3140) | 0x3300);
    EXPECT_EQ(hk_switch_arl_entries(), 4u);
    // The workers add 0x100 alone; ports 0 and 1 are members already, and repeated adds change
    // nothing.
    EXPECT_EQ(hk_switch_vlan_entry(300), 0x103u);
}

}  // namespace
}  // namespace netport_test
