// Register access rules of every switch operation, and argument checks before any access.
#include <gtest/gtest.h>

#include <functional>

#include "netport_fixture.h"

namespace netport_test {
namespace {

using AccessTest = SwitchTest;

// Checks two properties of the driver's switch operations against the recorded register journal.
// Valid calls run in small groups from a table of lambdas, and each group's journal goes through
// expect_access_rules. Invalid calls run from a second table, where the error code must match and
// the journal must stay empty. Both tables follow a bring-up and clear the records before each
// row, so a journal holds one row's accesses only. The last test looks at what refused getters
// write to their output arguments.
const uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c};

// Every register read follows a read of the chip-control block (the high word of a 64-bit pair
// follows its low word), and every write runs with interrupts masked.
void expect_access_rules(const std::vector<hk_mmio_access>& journal, const char* name) {
    // The read rule looks back one or two entries, so the journal is walked by index in the order
    // of the accesses.
    for (size_t i = 0; i < journal.size(); ++i) {
        const hk_mmio_access& access = journal[i];
        if (access.op == 'W') {
            // The mask state is recorded with each access, so one unmasked write fails even when
            // the value written is right.
            EXPECT_TRUE(access.atomic) << name << ": unmasked write at " << i;
            // Writes have no rule about what comes before them, so the read checks below are
            // skipped.
            continue;
        }
        // The chip-control read is itself the required predecessor and needs none of its own.
        if (access.addr == HK_CHIPC_BASE) continue;
        // Null at index 0, so a switch read that opens the journal meets neither condition and
        // fails.
        const hk_mmio_access* before = i > 0 ? &journal[i - 1] : nullptr;
        bool after_dummy = before && before->op == 'R' && before->addr == HK_CHIPC_BASE;
        // Accepts the second half of a 64-bit read: chip control, then X, then X + 4. With X + 4
        // at index 2, entry 1 is X and entry 0 is the chip-control block. The test of i > 1 must
        // come before journal[i - 2], since the unsigned index would wrap below 2.
        bool high_word = before && before->op == 'R' && before->addr + 4 == access.addr && i > 1 &&
                         journal[i - 2].addr == HK_CHIPC_BASE;
        EXPECT_TRUE(after_dummy || high_word)
            << name << ": read of 0x" << std::hex << access.addr << " at " << std::dec << i;
    }
}

// Return codes are ignored here; only the journal each group leaves is judged. A new driver
// operation needs a row in this table to come under the access rules.
TEST_F(AccessTest, EveryOperationReadsTheChipControlBlockFirstAndMasksWrites) {
    bring_up();
    // Shared output slots: the lambdas capture them by reference and their values are never
    // compared.
    int a, b, c, d, e;
    ethHw_l2Addr_t first, second;
    ethHw_l2CacheAddr_t cache;
    // The multiport row passes this entry to ethHw_l2CacheSet, so it must be initialised before
    // the table runs.
    ethHw_l2CacheAddr_tInit(&cache);
    struct {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"stp", [&] { ethHw_stpStateSet(0, 3); ethHw_stpStateGet(0, &a); }},
        {"mac enable", [&] { ethHw_macEnableSet(8, 1, 0); ethHw_macEnableGet(8, &a, &b); }},
        {"imp", [&] { ethHw_impSpeedSet(100, 1000); ethHw_impEnableSet(1); ethHw_impSpeedGet(&a, &b); }},
        {"status", [&] { ethHw_portSpeed(1); ethHw_portLinkStatusChange(1); ethHw_DuplexGet(0); }},
        {"mdio", [&] { ethHw_miiGet(0, 0, 1, &a); ethHw_linkModeSet(1, 1, 100, 1); }},
        {"power", [&] { ethHw_phyPowerdownSet(0, 1); ethHw_phyPowerdownGet(0, &a); }},
        {"vlan", [&] { ethHw_vlanPortAdd(10, 0x100, 0); ethHw_vlanPortGet(10, &a, &b); }},
        {"tags", [&] { ethHw_portUntaggedPrioritySet(8, 3); ethHw_vlanModeSet(4, 1); }},
        {"arl", [&] { ethHw_AddArlStatic(kMac, 100, 8); ethHw_l2AgeTimerSet(300); }},
        {"search", [&] { ethHw_l2SearchStart(); ethHw_l2SearchNext(&first, &second); }},
        {"multiport", [&] { ethHw_l2CacheSet(-1, &cache, &a); ethHw_l2CacheGet(1, &cache); }},
        {"mirror", [&] { ethHw_MirrorMacSet(1, kMac); ethHw_SpantoPCSet(1); ethHw_PromiscMode(0); }},
        {"policy", [&] { bcm111xx_if_set_vlan(0, 1, 100, 5, 0, 0);
                         bcm111xx_if_get_vlan(0, &a, &b, &c, &d, &e); }},
        {"qos", [&] { bcm111xx_if_set_qos(0, 3); bcm111xx_if_get_qos(0); }},
        {"rate", [&] { bcm111xx_if_set_bsp(1, 100, 3); bcm111xx_if_get_bsp(1);
                       ethHw_portRateIngressControlGet(0, &a); }},
        {"pause", [&] { bcm111xx_if_set_flowctrl(3); bcm111xx_if_get_flowctrl(0); }},
        {"leds", [&] { uint16_t regs[2]; ethHw_ledRegsGet(regs); ethHw_ledRegsSet(regs); }},
    };
    // The rows share one switch model without a reset between them, so each starts from the state
    // the earlier rows left.
    for (auto& operation : operations) {
        // Without this the journal would also hold the previous row's accesses, and a failure
        // would be reported under the wrong name.
        clear_records();
        operation.run();
        auto journal = support::mmio_journal();
        // An empty journal would pass the rule check without testing anything, so each row must
        // touch at least one register.
        EXPECT_FALSE(journal.empty()) << operation.name;
        expect_access_rules(journal, operation.name);
    }
}

// The codes follow the kind of argument: -18 for a bad port, PHY or port map, -4 for a value out
// of range, -16 for a bad VLAN mode selector, and -14 for every bcm111xx_if call. Port maps are
// refused by bit: 0x04 names port 2 and 0x200 names port 9, while the valid ports 0, 1 and 8 give
// 0x103.
TEST_F(AccessTest, BadArgumentsAreRefusedBeforeAnyAccess) {
    bring_up();
    int out = 0, other = 0, a, b, c, d;
    ethHw_l2Addr_t entry;
    // Address and VLAN are good, so the port set on the next line is the one reason for
    // ethHw_l2AddrAdd to refuse this entry.
    ethHw_l2Addr_t_init(&entry, kMac, 1);
    entry.port = 2;
    ethHw_l2CacheAddr_t cache;
    // A prepared entry leaves the index 6 as the bad argument in the multiport set row.
    ethHw_l2CacheAddr_tInit(&cache);
    struct {
        const char* name;
        int expected;
        std::function<int()> run;
    } cases[] = {
        {"stp port 2", -18, [] { return ethHw_stpStateSet(2, 5); }},
        {"stp port 8", -18, [&] { return ethHw_stpStateGet(8, &out); }},
        {"stp state 6", -4, [] { return ethHw_stpStateSet(0, 6); }},
        {"stp state 0", -4, [] { return ethHw_stpStateSet(1, 0); }},
        {"stg port -1", -18, [] { return ethHw_stgStpSet(0, -1, 3); }},
        {"mac port 9", -18, [] { return ethHw_macEnableSet(9, 1, 1); }},
        {"link port 2", -18, [] { return ethHw_portLinkStatus(2); }},
        {"change port 3", -18, [] { return ethHw_portLinkStatusChange(3); }},
        {"speed port 7", -18, [] { return ethHw_portSpeed(7); }},
        {"duplex port -8", -18, [] { return ethHw_DuplexGet(-8); }},
        {"power phy 2", -18, [] { return ethHw_phyPowerdownSet(2, 1); }},
        {"mii phy 2", -18, [&] { return ethHw_miiGet(2, 0, 1, &out); }},
        {"mii phy -1", -18, [] { return ethHw_miiSet(-1, 0, 1, 0); }},
        {"mii register 32", -4, [&] { return ethHw_miiGet(0, 0, 32, &out); }},
        {"mii register -1", -4, [] { return ethHw_miiSet(1, 0, -1, 0); }},
        {"nego phy 2", -18, [] { return ethHw_portNegoGet(2); }},
        {"link mode phy 2", -18, [] { return ethHw_linkModeSet(2, 1, 100, 1); }},
        {"loopback phy 5", -18, [] { return ethHw_LoopbackGet(5); }},
        {"vlan 4096", -4, [] { return ethHw_vlanPortAdd(4096, 0x3, 0); }},
        {"vlan -1", -4, [&] { return ethHw_vlanPortGet(-1, &out, &other); }},
        {"vlan members 0x04", -18, [] { return ethHw_vlanPortAdd(10, 0x04, 0); }},
        {"vlan untagged 0x200", -18, [] { return ethHw_vlanPortAdd(10, 0x1, 0x200); }},
        {"default vlan port 2", -18, [] { return ethHw_portUntaggedVlanSet(2, 10); }},
        {"default vlan 4096", -4, [] { return ethHw_portUntaggedVlanSet(0, 4096); }},
        {"priority 8", -4, [] { return ethHw_portUntaggedPrioritySet(0, 8); }},
        {"priority -1", -4, [] { return ethHw_portUntaggedPrioritySet(8, -1); }},
        {"selector 7", -16, [] { return ethHw_vlanModeSet(7, 1); }},
        {"selector -1", -16, [&] { return ethHw_vlanModeGet(-1, &out); }},
        {"arl port 2", -18, [&] { return ethHw_l2AddrAdd(&entry); }},
        {"age 0x100000", -4, [] { return ethHw_l2AgeTimerSet(0x100000); }},
        {"age -1", -4, [] { return ethHw_l2AgeTimerSet(-1); }},
        {"multiport 6", -4, [&] { return ethHw_l2CacheSet(6, &cache, &out); }},
        {"multiport get -1", -4, [&] { return ethHw_l2CacheGet(-1, &cache); }},
        {"multiport delete 6", -4, [] { return ethHw_l2CacheDelete(6); }},
        {"mirror port 3", -18, [] { return ethHw_MirrorToSet(3); }},
        {"mirror ingress port 9", -18, [] { return ethHw_MirrorIngressSet(9, 1); }},
        {"mirror filter 3", -4, [] { return ethHw_MirrorFilterSet(0, 3); }},
        {"mirror direction 2", -4, [] { return ethHw_MirrorDivSet(2, 1, 4); }},
        {"mirror mode 2", -4, [] { return ethHw_MirrorModeSet(2); }},
        {"if vlan enable 2", -14, [] { return bcm111xx_if_set_vlan(0, 2, 100, 0, 0, 0); }},
        {"if vlan 4096", -14, [] { return bcm111xx_if_set_vlan(0, 1, 4096, 0, 0, 0); }},
        {"if vlan -1", -14, [] { return bcm111xx_if_set_vlan(1, 1, -1, 0, 0, 0); }},
        {"if priority 8", -14, [] { return bcm111xx_if_set_vlan(0, 1, 100, 8, 0, 0); }},
        {"if priority -1", -14, [] { return bcm111xx_if_set_vlan(0, 1, 100, -1, 0, 0); }},
        {"if port 2", -14, [] { return bcm111xx_if_set_vlan(2, 1, 100, 0, 0, 0); }},
        {"if get port 2", -14, [&] { return bcm111xx_if_get_vlan(2, &a, &b, &c, &d, &out); }},
        {"if member port 2", -14, [] { return bcm111xx_if_set_vlan_mem(2, 100, 1); }},
        {"if member add 2", -14, [] { return bcm111xx_if_set_vlan_mem(8, 100, 2); }},
        {"if public port 1", -14, [] { return bcm111xx_if_set_publicvlan(1, 1); }},
        {"if public mode 3", -14, [] { return bcm111xx_if_set_publicvlan(0, 3); }},
        {"if 8021x get", -14, [] { return bcm111xx_if_get_8021x(); }},
    };
    for (auto& refusal : cases) {
        // Drops whatever the row before recorded, so that the size check below counts this call
        // alone.
        clear_records();
        EXPECT_EQ(refusal.run(), refusal.expected) << refusal.name;
        // Reads are journalled too, so a refused call may not even make the chip-control read that
        // goes before a register read.
        EXPECT_EQ(hk_mmio_journal_size(), 0u) << refusal.name;
    }
}

// A caller that ignores the error code still gets a recognisable value, because a refused getter
// stores -1 in its outputs.
TEST_F(AccessTest, RefusedReadsGiveMinusOne) {
    // The start value is 0, so a -1 found at the end can only have been stored by the calls.
    int tx = 0, rx = 0, state = 0, value = 0, members = 0, untagged = 0;
    EXPECT_EQ(ethHw_macEnableGet(2, &tx, &rx), -18);
    EXPECT_EQ(ethHw_stpStateGet(8, &state), -18);
    EXPECT_EQ(ethHw_miiGet(2, 0, 0, &value), -18);
    // VLAN 4096 is one past the last valid number, 4095. Both outputs must be set, not just the
    // first.
    EXPECT_EQ(ethHw_vlanPortGet(4096, &members, &untagged), -4);
    for (int out : {tx, rx, state, value, members, untagged}) EXPECT_EQ(out, -1);
}

}  // namespace
}  // namespace netport_test
