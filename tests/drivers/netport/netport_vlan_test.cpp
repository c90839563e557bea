// VLAN table operations and the phone/PC VLAN model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "hk_board.h"
#include "hk_printk.h"
#include "netport_fixture.h"

namespace netport_test {
namespace {

// Checks VLAN handling at two levels: ethHw calls that change single table entries, default tags
// and mode bits, and bcm111xx_if calls that combine these for the phone (side 0) and the PC (side
// 1). A table entry holds the member ports in its low nine bits and the untagged ports in the bits
// above. VLAN 4095 is the one ports fall back to when a side's VLAN is off. The phone's MAC
// address is followed as well, since its entry moves between VLANs along with the phone side.
const uint8_t kPhoneMac[6] = {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c};
// The address entry expected for the phone's MAC: port 8 in the low bits plus three flag bits,
// 0x1C008 in all.
constexpr uint32_t kStaticToImp = 8 | 0x4000 | 0x8000 | 0x10000;

class VlanTest : public SwitchTest {
protected:
    void SetUp() override {
        SwitchTest::SetUp();
        // The same bytes as kPhoneMac, set before bring-up, because the tests look up the entries
        // made for this address.
        hk_board_set_macaddr("02:00:00:1a:2b:3c");
        bring_up();
    }
    static uint32_t members(unsigned vid) { return hk_switch_vlan_entry(vid) & 0x1FF; }
    // No mask is applied after the shift, so a stray bit above the untagged field makes a
    // comparison fail.
    static uint32_t untagged(unsigned vid) { return hk_switch_vlan_entry(vid) >> 9; }
    static int default_vid(int port) {
        // The return code is dropped; if the call leaves vid unwritten, the -1 shows up in the
        // comparison.
        int vid = -1;
        ethHw_portUntaggedVlanGet(port, &vid);
        return vid;
    }
    static int default_priority(int port) {
        int priority = -1;
        ethHw_portUntaggedPriorityGet(port, &priority);
        return priority;
    }
    static int dot1q() {
        int on = -1;
        ethHw_vlanModeGet(0, &on);
        return on;
    }
};

TEST_F(VlanTest, TableOperations) {
    // 0x04 names port 2, which is refused as a member.
    EXPECT_EQ(ethHw_vlanPortAdd(10, 0x04, 0), -18);
    // VLAN 10 exists right after bring-up, so creating it fails until it has been destroyed; after
    // that, adding ports and destroying it again fail with -7.
    EXPECT_EQ(ethHw_vlanCreate(10), -8);
    EXPECT_EQ(ethHw_vlanDestroy(10), 0);
    EXPECT_EQ(hk_switch_vlan_entry(10), 0u);
    EXPECT_EQ(ethHw_vlanPortAdd(10, 0x100, 0), -7);
    EXPECT_EQ(ethHw_vlanDestroy(10), -7);
    int m = 0, u = 0;
    EXPECT_EQ(ethHw_vlanPortGet(10, &m, &u), -7);
    EXPECT_EQ(ethHw_vlanCreate(10), 0);
    EXPECT_EQ(ethHw_vlanCreate(10), -8);
    // These are the values just outside the valid ids, 0 to 4095.
    for (int vid : {4096, -1}) {
        EXPECT_EQ(ethHw_vlanCreate(vid), -4);
        EXPECT_EQ(ethHw_vlanDestroy(vid), -4);
        EXPECT_EQ(ethHw_vlanPortRemove(vid, 1), -4);
    }

    EXPECT_EQ(ethHw_vlanPortAdd(10, 0x101, 0x100), 0);
    // Adding merges into both halves: members 0x101 and 0x002 make 0x103, untagged 0x100 and 0x001
    // make 0x101. The removal below takes port 0 out of both halves at once.
    EXPECT_EQ(ethHw_vlanPortAdd(10, 0x002, 0x001), 0);
    EXPECT_EQ(hk_switch_vlan_entry(10), 0x103u | (0x101u << 9));
    EXPECT_EQ(ethHw_vlanPortRemove(10, 0x001), 0);
    EXPECT_EQ(hk_switch_vlan_entry(10), 0x102u | (0x100u << 9));

    // All 18 bits are set directly in the table. The getter drops bits 6 and 7 from the members,
    // giving 0x13F, but returns the untagged half whole.
    hk_switch_set_vlan_entry(20, 0x3FFFF);
    EXPECT_EQ(ethHw_vlanPortGet(20, &m, &u), 0);
    EXPECT_EQ(m, 0x13F);
    EXPECT_EQ(u, 0x1FF);

    EXPECT_EQ(ethHw_vlanDestroyAll(), 0);
    EXPECT_EQ(hk_switch_vlan_entry(20), 0u);
    EXPECT_EQ(ethHw_vlanPortGet(20, &m, &u), -7);
}

TEST_F(VlanTest, StuckTableTimesOutAfter10001Polls) {
    hk_switch_set_stuck(HK_SWITCH_VLAN_TABLE, 1);
    EXPECT_EQ(ethHw_vlanPortAdd(10, 0x1, 0), -9);
    auto journal = support::mmio_journal();
    // Only reads of the register at 0x80 on page 0x05 are counted, so other accesses in the
    // journal do not disturb the exact number.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const hk_mmio_access& a) {
                                return a.op == 'R' && a.addr == switch_addr(0x05, 0x80);
                            }),
              10001);
}

TEST_F(VlanTest, DefaultTags) {
    hk_switch_poke(0x34, 0x12, 0, 0x1000);  // the bit between the fields stays
    EXPECT_EQ(ethHw_portUntaggedVlanSet(1, 100), 0);
    EXPECT_EQ(ethHw_portUntaggedPrioritySet(1, 5), 0);
    // The priority is in bits 15..13 and the VLAN id in bits 11..0, so the word comes to 0xB064.
    // Each setter has to keep the other's field.
    EXPECT_EQ(reg(0x34, 0x12), 0x1000u | (5u << 13) | 100u);
    EXPECT_EQ(default_vid(1), 100);
    EXPECT_EQ(default_priority(1), 5);
    EXPECT_EQ(ethHw_portUntaggedVlanSet(8, 4095), 0);
    // 4095 fills the whole twelve-bit field. The tag registers are two bytes apart from 0x10,
    // which puts port 8 at 0x20.
    EXPECT_EQ(reg(0x34, 0x20) & 0xFFF, 0xFFFu);
}

TEST_F(VlanTest, ModeSelectors) {
    // Each selector stands for a bit in one of three registers, and must set it, report it and
    // clear it again.
    struct {
        int selector;
        unsigned offset;
        uint32_t bits;
    } cases[] = {{0, 0x00, 0x80}, {1, 0x00, 0x08}, {2, 0x05, 0x20}, {3, 0x05, 0x10},
                 {4, 0x05, 0x08}, {5, 0x06, 0x04}, {6, 0x06, 0x40}};
    for (const auto& c : cases) {
        int on = -1;
        EXPECT_EQ(ethHw_vlanModeSet(c.selector, 1), 0);
        EXPECT_EQ(reg(0x34, c.offset) & c.bits, c.bits) << c.selector;
        EXPECT_EQ(ethHw_vlanModeGet(c.selector, &on), 0);
        EXPECT_EQ(on, 1) << c.selector;
        EXPECT_EQ(ethHw_vlanModeSet(c.selector, 0), 0);
        EXPECT_EQ(reg(0x34, c.offset) & c.bits, 0u) << c.selector;
    }
    hk_switch_poke(0x34, 0x05, 0, 0x04);
    int on = 0;
    EXPECT_EQ(ethHw_vlanModeGet(4, &on), 0);
    EXPECT_EQ(on, 1);  // either of bits 3..2

    // With the event table absent, selector 4 is refused with -16, and the register must keep its
    // old value.
    hk_switch_set_vlan_event_absent(1);
    uint32_t before = reg(0x34, 0x05);
    EXPECT_EQ(ethHw_vlanModeSet(4, 1), -16);
    EXPECT_EQ(reg(0x34, 0x05), before);
}

TEST_F(VlanTest, EventTableTimeOuts) {
    hk_switch_set_stuck(HK_SWITCH_VLAN_EVENT_FINAL, 1);
    EXPECT_EQ(ethHw_vlanEvtClear(), -9);
    // Once the hardware answers again the same call must succeed, so a time-out may not leave
    // anything behind that blocks the next try.
    hk_switch_set_stuck(HK_SWITCH_VLAN_EVENT_FINAL, 0);
    EXPECT_EQ(ethHw_vlanEvtClear(), 0);
}

// The phone and PC VLAN model: calls from the bring-up state, then the tables they leave.
struct Call {
    // The arguments of bcm111xx_if_set_vlan in their order, except the cfi, which the loop below
    // passes as 0.
    int port, enable, vid, priority, mode;
};
struct Entry {
    unsigned vid;
    uint32_t members, untagged;
};
struct Tag {
    int port, vid, priority;
};
struct Address {
    unsigned vid;
    uint32_t data;  // 0: no entry
};
struct ModelCase {
    // The lists name only what a case wants checked; an empty list checks nothing.
    const char* name;
    int vlantype;
    std::vector<Call> calls;
    std::vector<Entry> entries;
    std::vector<Tag> tags;
    int dot1q;
    std::vector<Address> addresses;
};

TEST_F(VlanTest, PhoneAndPcModel) {
    // In "phone 100" the IMP joins VLAN 100 and leaves 4095, its membership there falling from
    // 0x103 to 0x003, while its default tag stays at VLAN 4095 with priority 5. The MAC entry
    // moves to VLAN 100 as well. With vlantype 1 the IMP is untagged in VLAN 100, hence 0x100. For
    // the PC, mode 1 moves port 0's default VLAN to 200 and mode 0 leaves it at 4095, though the
    // priority is set in both. 802.1Q stays on until both sides are off.
    const ModelCase cases[] = {
        {"phone 100",
         0,
         {{0, 1, 100, 5, 0}},
         {{100, 0x103, 0x000}, {4095, 0x003, 0x103}},
         {{8, 4095, 5}, {0, 4095, 0}, {1, 4095, 0}},
         1,
         {{100, kStaticToImp}, {4095, 0}}},
        {"phone 100 untagged", 1, {{0, 1, 100, 5, 0}}, {{100, 0x103, 0x100}}, {}, 1, {}},
        {"pc 200 mode 1",
         0,
         {{1, 1, 200, 3, 1}},
         {{200, 0x003, 0x001}},
         {{0, 200, 3}, {8, 4095, 0}},
         1,
         {{4095, kStaticToImp}}},
        {"pc 200 mode 0", 0, {{1, 1, 200, 3, 0}}, {{200, 0x003, 0x001}}, {{0, 4095, 3}}, 1, {}},
        {"phone off while pc on",
         0,
         {{0, 1, 100, 5, 0}, {1, 1, 200, 0, 1}, {0, 0, 100, 5, 0}},
         {{100, 0x003, 0x100}},
         {{8, 4095, 5}, {0, 200, 0}},
         1,
         {{100, 0}, {4095, kStaticToImp}}},
        {"both off again",
         0,
         {{0, 1, 100, 5, 0}, {1, 1, 200, 0, 1}, {0, 0, 100, 0, 0}, {1, 0, 200, 0, 1}},
         {{100, 0x003, 0x100}, {200, 0x003, 0x000}},
         {{8, 4095, 0}, {0, 4095, 0}},
         0,
         {{4095, kStaticToImp}}},
        {"phone vid recorded, not enabled",
         0,
         {{0, 0, 100, 0, 0}},
         {{100, 0x003, 0x100}},
         {{8, 4095, 0}},
         0,
         {{4095, kStaticToImp}, {100, 0}}},
    };
    for (const ModelCase& c : cases) {
        // Each case starts on a newly installed switch, so entries made by the previous case
        // cannot satisfy or spoil its checks.
        hk_chipc_install();
        hk_switch_install();
        bring_up();
        use_vlantype = c.vlantype;
        // The calls run in order on one switch, because the result of switching one side depends
        // on the state the other was left in.
        for (const Call& call : c.calls)
            ASSERT_EQ(bcm111xx_if_set_vlan(call.port, call.enable, call.vid, call.priority, 0, call.mode), 0)
                << c.name;
        for (const Entry& e : c.entries) {
            EXPECT_EQ(members(e.vid), e.members) << c.name << ": members of " << e.vid;
            EXPECT_EQ(untagged(e.vid), e.untagged) << c.name << ": untagged of " << e.vid;
        }
        for (const Tag& t : c.tags) {
            EXPECT_EQ(default_vid(t.port), t.vid) << c.name << ": default VLAN of " << t.port;
            EXPECT_EQ(default_priority(t.port), t.priority) << c.name << ": priority of " << t.port;
        }
        EXPECT_EQ(dot1q(), c.dot1q) << c.name;
        for (const Address& a : c.addresses)
            EXPECT_EQ(hk_switch_arl_lookup(kPhoneMac, a.vid), a.data) << c.name << ": MAC in " << a.vid;
    }
}

TEST_F(VlanTest, ReadingTheSides) {
    ASSERT_EQ(bcm111xx_if_set_vlan(0, 1, 100, 5, 1, 0), 0);
    ASSERT_EQ(bcm111xx_if_set_vlan(1, 1, 200, 3, 0, 1), 0);
    // The phone side was written with a cfi of 1, but the expected value is 0: the cfi is not
    // kept.
    struct {
        int port;
        int enable, vid, priority, cfi, mode;
    } expected[] = {{0, 1, 100, 5, 0, 0}, {1, 1, 200, 3, 0, 1}};
    for (const auto& e : expected) {
        int enable, vid, priority, cfi, mode;
        ASSERT_EQ(bcm111xx_if_get_vlan(e.port, &enable, &vid, &priority, &cfi, &mode), 0);
        EXPECT_EQ(enable, e.enable) << e.port;
        EXPECT_EQ(vid, e.vid) << e.port;
        EXPECT_EQ(priority, e.priority) << e.port;
        EXPECT_EQ(cfi, e.cfi) << e.port;
        EXPECT_EQ(mode, e.mode) << e.port;
    }
}

// A side whose VLAN is off keeps the VLAN id written for it, for the reader and a later enable.
TEST_F(VlanTest, VlanIdWrittenWhileOffIsKept) {
    ASSERT_EQ(bcm111xx_if_set_vlan(0, 0, 100, 0, 0, 0), 0);
    // The PC side's id is written while the phone side also has one on record, so the two must be
    // stored separately. The calls for the phone side that follow must not lose the 300.
    ASSERT_EQ(bcm111xx_if_set_vlan(1, 0, 300, 0, 0, 1), 0);
    ASSERT_EQ(bcm111xx_if_set_vlan(0, 1, 100, 0, 0, 0), 0);  // enabling the phone side
    int enable, vid, priority, cfi, mode;
    ASSERT_EQ(bcm111xx_if_get_vlan(1, &enable, &vid, &priority, &cfi, &mode), 0);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(vid, 300);
    ASSERT_EQ(bcm111xx_if_set_vlan(0, 0, 100, 0, 0, 0), 0);
    ASSERT_EQ(bcm111xx_if_get_vlan(0, &enable, &vid, &priority, &cfi, &mode), 0);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(vid, 100);
    // With both sides off the switch itself is back on VLAN 4095, with ports 0, 1 and 8 as
    // untagged members. The ids 100 and 300 read back above are therefore not taken from the
    // default tags.
    EXPECT_EQ(default_vid(8), 4095);
    EXPECT_EQ(default_vid(0), 4095);
    EXPECT_EQ(dot1q(), 0);
    EXPECT_EQ(members(4095), 0x103u);
    EXPECT_EQ(untagged(4095), 0x103u);
}

TEST_F(VlanTest, MembershipAndPublicVlanAlone) {
    // Switching port 8 on makes it a tagged member. Switching it off removes the membership and
    // sets its untagged bit.
    ASSERT_EQ(bcm111xx_if_set_vlan_mem(8, 30, 1), 0);
    EXPECT_EQ(members(30), 0x103u);
    EXPECT_EQ(untagged(30), 0u);
    ASSERT_EQ(bcm111xx_if_set_vlan_mem(8, 30, 0), 0);
    EXPECT_EQ(members(30), 0x003u);
    EXPECT_EQ(untagged(30), 0x100u);
    // Port 0 works the other way round: it stays a member in both states, and its untagged bit is
    // set for on and cleared for off.
    ASSERT_EQ(bcm111xx_if_set_vlan_mem(0, 31, 1), 0);
    EXPECT_EQ(untagged(31), 0x001u);
    ASSERT_EQ(bcm111xx_if_set_vlan_mem(0, 31, 0), 0);
    EXPECT_EQ(members(31), 0x003u);
    EXPECT_EQ(untagged(31), 0u);

    // Port 8 stops being a member of 4095 but keeps its untagged bit, and bit 0 is missing from
    // the untagged mask after this call. The call for port 0 below brings that bit back.
    ASSERT_EQ(bcm111xx_if_set_publicvlan(8, 0), 0);
    EXPECT_EQ(members(4095), 0x003u);
    EXPECT_EQ(untagged(4095), 0x102u);
    ASSERT_EQ(bcm111xx_if_set_publicvlan(0, 0), 0);  // PC VLAN mode 0: the PC port stays a member
    EXPECT_EQ(members(4095), 0x003u);
    EXPECT_EQ(untagged(4095), 0x103u);
}

TEST_F(VlanTest, TracesAtDebugLevel2) {
    use_debug = 2;
    ASSERT_EQ(bcm111xx_if_set_vlan(0, 1, 100, 5, 1, 0), 0);
    auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "<6>netport:set port[0] vid=100, pri=5, cfi=1.");
    // The first two lines are checked by position, so the change to VLAN 4095 has to be traced
    // ahead of the one to VLAN 100, which may stand anywhere in the log.
    EXPECT_EQ(lines[1], "<6>netport:ethHw_vlanPortAdd: vid=4095 pbmp=0x03 ubmp=0x100");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "<6>netport:ethHw_vlanPortAdd: vid=100 pbmp=0x103 ubmp=0x00"),
              lines.end());
    use_debug = 1;
    // The lines from level 2 are cleared first; otherwise the log could not be empty after the
    // call at level 1.
    hk_printk_clear();
    ASSERT_EQ(bcm111xx_if_set_vlan(0, 0, 100, 5, 1, 0), 0);
    EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace netport_test
