// Interface requests: the MII ioctls through the core's checks, the private request, the MAC
// address, promiscuous mode; and the link supervision of the status work.
#include <gtest/gtest.h>

#include <cstring>

#include "hk_clock.h"
#include "hk_interrupt.h"
#include "hk_user.h"
#include "netport_module_fixture.h"

namespace netport_test {
namespace {

// Puts interface requests to the host kernel for eth0 and reads their effect back from the switch
// model, so the driver's answer and the switch's state are checked apart. The request tests load
// the module in SetUp and carry the MII arguments as raw bytes inside an ifreq, out and back. The
// link tests load for themselves, because the log lines they count need use_debug=2. They move
// time by hand: change the cable or speed, warp the jiffies by one period, settle, then look at
// the carrier, the IMP speed register and the log.
constexpr int kEPERM = 1, kEFAULT = 14, kEOPNOTSUPP = 95;

// Copied byte for byte over the start of ifr_ifru, so the order and the 16-bit widths must stay
// those of the kernel's MII ioctl data.
struct MiiData {
    uint16_t phy_id, reg_num, val_in, val_out;
};

// The structure is zeroed first and at most IFNAMSIZ - 1 characters are copied, so a name that is
// too long is cut but still terminated.
ifreq request(const char* name, MiiData mii = {}) {
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    std::memcpy(&ifr.ifr_ifru, &mii, sizeof mii);
    return ifr;
}

MiiData mii_of(const ifreq& ifr) {
    MiiData mii;
    std::memcpy(&mii, &ifr.ifr_ifru, sizeof mii);
    return mii;
}

class IoctlTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(load(), 0);
    }
};

// SIOCGMIIPHY goes in with PHY 0 and comes back with 1, the PHY of the network port. The value
// poked into PHY 1 register 2 shows that the read reached that register.
TEST_F(IoctlTest, MiiRequests) {
    hk_switch_phy_poke(1, 2, 0x1234);
    struct {
        unsigned cmd;
        MiiData in;
        int rc;
        uint16_t phy_id, val_out;
    } cases[] = {
        {SIOCGMIIPHY, {}, 0, 1, 0},
        {SIOCGMIIREG, {1, 2, 0, 0}, 0, 1, 0x1234},
        {SIOCGMIIREG, {5, 2, 0, 0}, 0, 5, 0xFFFF},  // no PHY 5: the value of a failed read
        {SIOCGMIIREG, {1, 40, 0, 0}, 0, 1, 0xFFFF},
    };
    for (const auto& c : cases) {
        ifreq ifr = request("eth0", c.in);
        // A read of an absent PHY or of register 40 still returns 0, so a caller can tell the
        // failure by the value 0xFFFF alone.
        EXPECT_EQ(hk_netdev_ioctl(c.cmd, &ifr), c.rc) << std::hex << c.cmd;
        EXPECT_EQ(mii_of(ifr).phy_id, c.phy_id);
        EXPECT_EQ(mii_of(ifr).val_out, c.val_out) << c.in.phy_id << "/" << c.in.reg_num;
    }
    // The write names PHY 0 although the interface reports PHY 1: the address in the request
    // decides, not the interface's own PHY.
    ifreq write = request("eth0", {0, 4, 0x01E0, 0});
    EXPECT_EQ(hk_netdev_ioctl(SIOCSMIIREG, &write), 0);
    EXPECT_EQ(hk_switch_phy_peek(0, 4), 0x01E0);
}

TEST_F(IoctlTest, PrivateAndOtherRequests) {
    ifreq ifr = request("eth0");
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE, &ifr), 0);
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE + 1, &ifr), -kEOPNOTSUPP);
    // SIOCDEVPRIVATE + 15 is the last number of the private range.
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE + 15, &ifr), -kEOPNOTSUPP);
}

TEST_F(IoctlTest, TheCoreChecksTheCallerAndItsMemory) {
    hk_set_capable(HK_CAP_NET_ADMIN, 0);
    for (unsigned cmd : {SIOCGMIIPHY, SIOCGMIIREG, SIOCSMIIREG}) {
        ifreq ifr = request("eth0", {1, 0, 0, 0});
        EXPECT_EQ(hk_netdev_ioctl(cmd, &ifr), -kEPERM) << std::hex << cmd;
    }
    // The core passes the private request on; the driver refuses it.
    ifreq ifr = request("eth0");
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE, &ifr), -kEPERM);
    // The capability comes back first, so that the next refusal can come from the blocked memory
    // and not from the caller's rights.
    hk_set_capable(HK_CAP_NET_ADMIN, 1);
    hk_user_block(&ifr, sizeof ifr);
    EXPECT_EQ(hk_netdev_ioctl(SIOCGMIIPHY, &ifr), -kEFAULT);
}

TEST_F(IoctlTest, MacAddressBecomesAStaticEntryTowardsTheImp) {
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(hk_netdev_set_mac_address(eth(0), mac), 0);
    EXPECT_EQ(std::memcmp(eth(0)->dev_addr, mac, 6), 0);
    // Port 8, priority 0, valid and static, in VLAN 0.
    EXPECT_EQ(hk_switch_arl_lookup(mac, 0), 8u | 0x4000u | 0x8000u | 0x10000u);
}

TEST_F(IoctlTest, PromiscuousModeMirrorsTheNetworkPortToTheImp) {
    open();
    // The current flags are kept in the new value, since dropping IFF_UP here would close the
    // interface as well.
    ASSERT_EQ(hk_netdev_change_flags(eth(0), eth(0)->flags | IFF_PROMISC), 0);
    // The start values differ from the expected ones, so a getter that stores nothing fails the
    // test.
    int on = 0, to = -1, ingress = 0, egress = 0;
    ethHw_MirrorModeGet(&on);
    ethHw_MirrorToGet(&to);
    ethHw_MirrorIngressGet(ETHHW_PORT_NET, &ingress);
    ethHw_MirrorEgressGet(ETHHW_PORT_NET, &egress);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(to, ETHHW_PORT_IMP);
    EXPECT_EQ(ingress, 1);
    EXPECT_EQ(egress, 1);
    ASSERT_EQ(hk_netdev_change_flags(eth(0), eth(0)->flags & ~static_cast<unsigned>(IFF_PROMISC)), 0);
    ethHw_MirrorModeGet(&on);
    ethHw_MirrorIngressGet(ETHHW_PORT_NET, &ingress);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(ingress, 0);
    hk_netdev_close(eth(0));
}

using LinkTest = ModuleTest;

TEST_F(LinkTest, CarrierFollowsTheCableAtTheNextPeriod) {
    ASSERT_EQ(load("use_debug=2"), 0);
    open();
    ASSERT_EQ(hk_netdev_carrier_ok(eth(0)), 1);
    hk_switch_set_cable(1, 0);
    hk_settle();
    EXPECT_EQ(hk_netdev_carrier_ok(eth(0)), 1);  // not before the period ends
    // One period of the status work; the settle before it ran what was due and left the carrier
    // alone.
    hk_jiffies_warp(100);
    hk_settle();
    EXPECT_EQ(hk_netdev_carrier_ok(eth(0)), 0);
    EXPECT_EQ(log_matching("netport:link down").size(), 1u);
    hk_switch_set_cable(1, 1);
    hk_jiffies_warp(100);
    hk_settle();
    EXPECT_EQ(hk_netdev_carrier_ok(eth(0)), 1);
    EXPECT_EQ(log_matching("netport:link up").size(), 1u);
    // The PC port's cable is not watched.
    hk_switch_set_cable(0, 0);
    hk_jiffies_warp(100);
    hk_settle();
    EXPECT_EQ(hk_netdev_carrier_ok(eth(0)), 1);
    hk_netdev_close(eth(0));
}

// Compares the whole line: a search for part of it would count the lines of 100 and 1000 as lines
// of 10.
size_t speed_lines(int speed) {
    std::string text = "netport:Changing internal port Rx speed to " + std::to_string(speed);
    size_t count = 0;
    for (const auto& line : support::printk_lines()) count += line.text == text;
    return count;
}

TEST_F(LinkTest, ImpSpeedFollowsTheNetworkPort) {
    ASSERT_EQ(load("use_debug=2"), 0);
    // Code 1 (100) is in place before the open, so the first row below is a real change. open()
    // clears the log, which leaves its own speed lines out of the counts.
    hk_switch_set_speed(1, 1);
    open();
    // Codes of the IMP speeds: 100 (0x1) received, 1000 (0x4) sent.
    EXPECT_EQ(hk_switch_chip_peek(0x90) & 0xFF, 0x41u);
    struct {
        unsigned code;
        uint32_t imp;
        // The rows go from code 1 to 0, 2 and 1 again, so each differs from the one before. The
        // low digit follows the port (2 for 10, 1 for 100, 4 for 1000) while the high digit stays
        // 4.
        int speed;
    } cases[] = {{0, 0x42, 10}, {2, 0x44, 1000}, {1, 0x41, 100}};
    for (const auto& c : cases) {
        hk_switch_set_speed(1, c.code);
        hk_jiffies_warp(100);
        hk_settle();
        EXPECT_EQ(hk_switch_chip_peek(0x90) & 0xFF, c.imp) << c.speed;
        EXPECT_EQ(speed_lines(c.speed), 1u);
    }
    // An unchanged speed is not set again.
    hk_switch_set_speed(1, 1);
    hk_jiffies_warp(100);
    hk_settle();
    EXPECT_EQ(speed_lines(100), 1u);
    hk_netdev_close(eth(0));
}

}  // namespace
}  // namespace netport_test
