// The network-device core, socket buffers and the platform bus as drivers meet them.
#include <gtest/gtest.h>

#include <cstring>

#include "hk_alloc.h"
#include "hk_clock.h"
#include "hk_interrupt.h"
#include "hk_netdev.h"
#include "hk_platform.h"
#include "hk_test_net.h"
#include "hk_user.h"
#include "support/kernel_host.h"

namespace {

constexpr int kEPERM = 1, kEFAULT = 14, kENODEV = 19, kEEXIST = 17, kEINVAL = 22, kENOMEM = 12;

class NetCoreTest : public support::KernelHostTest {
protected:
    // The result starts at -1, so a call that leaves it unset fails the check. Without a name the
    // device takes the next free ethN.
    net_device* create(const char* name = nullptr, int weight = 4) {
        int rc = -1;
        net_device* dev = test_net_create(name, weight, &rc);
        EXPECT_EQ(rc, 0) << (name ? name : "eth%d");
        return dev;
    }
    // A zeroed frame of 60 bytes. The tests pass it straight to hk_netdev_xmit and do not free it
    // afterwards, whether it is sent, queued or dropped.
    static sk_buff* frame() {
        uint8_t bytes[60] = {};
        return hk_skb_from_bytes(bytes, sizeof bytes, 16, 16);
    }
};

TEST_F(NetCoreTest, NamesTakeTheLowestFreeUnit) {
    net_device* a = create();
    net_device* b = create();
    EXPECT_STREQ(a->name, "eth0");
    EXPECT_STREQ(b->name, "eth1");
    int rc = 0;
    // A taken name and a name with a slash both give a null device, each with its own error in rc.
    EXPECT_EQ(test_net_create("eth1", 4, &rc), nullptr);
    EXPECT_EQ(rc, -kEEXIST);
    EXPECT_EQ(test_net_create("bad/name", 4, &rc), nullptr);
    EXPECT_EQ(rc, -kEINVAL);
    // Frees unit 0 while eth1 still exists, so the next device must fill the gap and not become
    // eth2.
    test_net_destroy(a);
    net_device* c = create();
    EXPECT_STREQ(c->name, "eth0");
    EXPECT_EQ(hk_netdev_by_name("eth1"), b);
    EXPECT_EQ(c->hard_header_len, 14);
    EXPECT_EQ(c->mtu, 1500u);
    test_net_destroy(b);
    test_net_destroy(c);
}

TEST_F(NetCoreTest, AFrameRefusedBusyWaitsForTheWake) {
    net_device* dev = create();
    // The return value is 1 for a dropped frame and 0 for one that was sent or queued.
    EXPECT_EQ(hk_netdev_xmit(dev, frame()), 1);  // down: dropped
    ASSERT_EQ(hk_netdev_open(dev), 0);
    // The next transmit is refused as busy. That stops the queue, and the second frame waits
    // behind the refused one, which is kept.
    test_net_refuse(1);
    EXPECT_EQ(hk_netdev_xmit(dev, frame()), 0);
    EXPECT_EQ(hk_netdev_xmit(dev, frame()), 0);
    EXPECT_EQ(test_net_sent(), 0);
    EXPECT_EQ(hk_netdev_queue_stopped(dev), 1);
    EXPECT_EQ(hk_netdev_queued(dev), 2u);
    test_net_wake(dev);
    // The wake alone does not promise that the frames are out; settling lets the deferred work
    // finish before the counters are read.
    hk_settle();
    EXPECT_EQ(test_net_sent(), 2);
    EXPECT_EQ(hk_netdev_queued(dev), 0u);
    // The queue in front of a stopped device holds tx_queue_len frames; more are dropped.
    test_net_stop_queue(dev);
    // Four frames fill the queue, and the fifth is dropped.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(hk_netdev_xmit(dev, frame()), 0);
    EXPECT_EQ(hk_netdev_xmit(dev, frame()), 1);
    // Two frames have been dropped by now, the one sent while the device was down and this one,
    // yet the counter stands at 1.
    EXPECT_EQ(dev->stats.tx_dropped, 1u);
    // Close drops what waits.
    EXPECT_EQ(hk_netdev_close(dev), 0);
    EXPECT_EQ(hk_netdev_queued(dev), 0u);
    test_net_destroy(dev);
}

TEST_F(NetCoreTest, TheWatchdogCallsTheTimeoutOfAStoppedQueue) {
    net_device* dev = create();
    ASSERT_EQ(hk_netdev_open(dev), 0);
    // The same warp is made twice, first with a running queue and then with a stopped one, so the
    // state of the queue alone explains the timeout.
    hk_jiffies_warp(101);
    hk_settle();
    EXPECT_EQ(test_net_timeouts(), 0);  // a running queue
    // The refusal leaves the queue stopped with one frame kept, which is what the watchdog looks
    // for.
    test_net_refuse(1);
    EXPECT_EQ(hk_netdev_xmit(dev, frame()), 0);
    hk_jiffies_warp(101);
    hk_settle();
    EXPECT_EQ(test_net_timeouts(), 1);
    EXPECT_EQ(support::printk_matching("NETDEV WATCHDOG: eth0: transmit timed out").size(), 1u);
    EXPECT_EQ(test_net_sent(), 1);  // woken, the queue sent the kept frame
    // Without carrier the watchdog looks at nothing.
    test_net_refuse(1);
    EXPECT_EQ(hk_netdev_xmit(dev, frame()), 0);
    // The queue is stopped once more, but without carrier even 500 jiffies add no timeout and the
    // count stays at 1.
    test_net_carrier(dev, 0);
    hk_jiffies_warp(500);
    hk_settle();
    EXPECT_EQ(test_net_timeouts(), 1);
    hk_netdev_close(dev);
    test_net_destroy(dev);
}

TEST_F(NetCoreTest, NapiPollsWithinTheWeightUntilComplete) {
    net_device* dev = create(nullptr, 4);
    ASSERT_EQ(hk_netdev_open(dev), 0);
    test_net_napi_frames(dev, 10);
    hk_settle();
    EXPECT_EQ(test_net_napi_left(), 0);
    auto polls = support::napi_polls();
    ASSERT_EQ(polls.size(), 3u);
    // Ten frames at a weight of 4 take three polls: 4 + 4 + 2. A poll that uses its whole budget
    // stays scheduled; the last one stays below it and completes.
    int work[] = {4, 4, 2}, completed[] = {0, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(polls[i].budget, 4);
        EXPECT_EQ(polls[i].work, work[i]) << i;
        EXPECT_EQ(polls[i].completed, completed[i]) << i;
    }
    // Disabled, the context is not scheduled.
    test_net_napi_disable(dev);
    test_net_napi_frames(dev, 1);
    hk_settle();
    // The frame offered while polling was disabled is still waiting, not lost.
    EXPECT_EQ(test_net_napi_left(), 1);
    test_net_napi_enable(dev);
    hk_netdev_close(dev);
    test_net_destroy(dev);
}

TEST_F(NetCoreTest, ReceivedFramesReachTheCaptureList) {
    net_device* dev = create();
    const uint8_t mac[6] = {0x02, 1, 2, 3, 4, 5};
    std::memcpy(dev->dev_addr, mac, 6);
    struct {
        // Fills all six bytes of the destination address, except in the 0x02 case, which gets the
        // device's own address.
        uint8_t first;
        uint8_t type[2];
        // The expected value in host order, so the bytes 08 06 give 0x0806. In the last case 00 40
        // is 64, which is below 0x0600 and therefore an 802.3 length and not a type; 0x0004 is
        // expected instead.
        unsigned short protocol;
        unsigned char pkt_type;
    } cases[] = {{0x02, {0x08, 0x00}, 0x0800, HK_PACKET_HOST},
                 {0xff, {0x08, 0x06}, 0x0806, HK_PACKET_BROADCAST},
                 {0x01, {0x08, 0x00}, 0x0800, HK_PACKET_MULTICAST},
                 {0x04, {0x00, 0x40}, 0x0004, HK_PACKET_OTHERHOST}};
    for (const auto& c : cases) {
        uint8_t bytes[60] = {};
        std::memset(bytes, c.first, 6);
        // The full address is needed here: six bytes of 0x02 would differ from dev_addr and count
        // as another host.
        if (c.first == 0x02) std::memcpy(bytes, mac, 6);
        bytes[12] = c.type[0];
        bytes[13] = c.type[1];
        test_net_receive(dev, bytes, sizeof bytes);
    }
    auto frames = support::received_frames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The length covers the whole frame, with the 14 bytes of its Ethernet header.
        EXPECT_EQ(frames[i].info.len, 60u);
        EXPECT_EQ(frames[i].info.protocol, cases[i].protocol) << i;
        EXPECT_EQ(frames[i].info.pkt_type, cases[i].pkt_type) << i;
        EXPECT_STREQ(frames[i].info.dev, "eth0");
    }
    test_net_destroy(dev);
}

TEST_F(NetCoreTest, IoctlsPassTheCoresChecks) {
    net_device* dev = create();
    test_net_ioctl_answer(0);
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "eth0");
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE + 3, &ifr), 0);
    EXPECT_EQ(ifr.ifr_ifru.ifru_ivalue, 0x5A5A);  // copied back
    // A number the core does not know is refused before it reaches the driver, as the call count
    // below confirms.
    EXPECT_EQ(hk_netdev_ioctl(0x1234, &ifr), -kEINVAL);
    hk_set_capable(HK_CAP_NET_ADMIN, 0);
    // Without the capability, MII access and setting flags are refused, while the private range
    // still passes.
    EXPECT_EQ(hk_netdev_ioctl(SIOCGMIIREG, &ifr), -kEPERM);
    EXPECT_EQ(hk_netdev_ioctl(SIOCSIFFLAGS, &ifr), -kEPERM);
    EXPECT_EQ(hk_netdev_ioctl(SIOCDEVPRIVATE, &ifr), 0);
    hk_set_capable(HK_CAP_NET_ADMIN, 1);
    // Of the five requests so far only the two private ones reached the driver.
    EXPECT_EQ(test_net_ioctl_calls(), 2);
    std::strcpy(ifr.ifr_name, "eth9");
    EXPECT_EQ(hk_netdev_ioctl(SIOCGMIIPHY, &ifr), -kENODEV);
    std::strcpy(ifr.ifr_name, "eth0");
    // Offset 20 lies behind the 16-byte name, so the name itself stays readable but copying the
    // whole request fails.
    hk_user_block(reinterpret_cast<char*>(&ifr) + 20, 4);
    EXPECT_EQ(hk_netdev_ioctl(SIOCGMIIPHY, &ifr), -kEFAULT);
    hk_user_unblock_all();
    // Flags: up, then promiscuous.
    ifr.ifr_flags = IFF_UP;
    EXPECT_EQ(hk_netdev_ioctl(SIOCSIFFLAGS, &ifr), 0);
    EXPECT_NE(dev->flags & IFF_UP, 0u);
    // IFF_UP is repeated because the request carries the complete set of flags; without it the
    // same call would ask for the device to go down.
    ifr.ifr_flags = IFF_UP | IFF_PROMISC;
    EXPECT_EQ(hk_netdev_ioctl(SIOCSIFFLAGS, &ifr), 0);
    EXPECT_NE(dev->flags & IFF_PROMISC, 0u);
    EXPECT_EQ(support::printk_matching("device eth0 entered promiscuous mode").size(), 1u);
    EXPECT_EQ(hk_netdev_ioctl(SIOCGIFFLAGS, &ifr), 0);
    EXPECT_EQ(ifr.ifr_flags & (IFF_UP | IFF_PROMISC), IFF_UP | IFF_PROMISC);
    test_net_destroy(dev);
}

TEST_F(NetCoreTest, SkbPadZeroesAfterTheDataAndGrowsWhenNeeded) {
    struct {
        unsigned len;
        int pad;
        // The buffer is expected to move exactly when pad exceeds the tailroom: 4 fits into 4, but
        // 4 does not fit into 0, nor 44 into 12.
        int tailroom, moved;
    } cases[] = {{60, 4, 4, 0}, {64, 4, 0, 1}, {20, 44, 12, 1}};
    for (const auto& c : cases) {
        int tailroom = -1, moved = -1, intact = 0;
        ASSERT_EQ(test_skb_pad(c.len, c.pad, &tailroom, &moved, &intact), 0) << c.len;
        EXPECT_EQ(tailroom, c.tailroom) << c.len;
        EXPECT_EQ(moved, c.moved) << c.len;
        EXPECT_EQ(intact, 1) << c.len;
    }
    // A failing enlargement frees the buffer.
    int tailroom, moved, intact;
    long live = hk_alloc_live();
    // The first two allocations build the buffer, and the third is the enlargement that has to
    // fail.
    hk_alloc_fail_nth(3);
    EXPECT_EQ(test_skb_pad(64, 4, &tailroom, &moved, &intact), -kENOMEM);
    // The test does not free anything itself, so the equal count shows that the failing call did.
    EXPECT_EQ(hk_alloc_live(), live);
}

TEST_F(NetCoreTest, PlatformDriversProbeMatchingDevices) {
    int probes0, removes0, shutdowns0, probes, removes, shutdowns;
    // The counters are compared as differences from here, so earlier registrations do not matter.
    test_platform_calls(&probes0, &removes0, &shutdowns0);
    // One matching device is added before the driver and one after it, since both orders must lead
    // to a probe. The device with the other name must not be probed, so the difference is 2 and
    // not 3.
    platform_device* early = hk_platform_device_add("test-device", 0);
    hk_platform_device_add("other-device", -1);
    ASSERT_EQ(test_platform_register(0), 0);
    EXPECT_EQ(test_platform_register(0), -16);
    platform_device* late = hk_platform_device_add("test-device", 1);
    test_platform_calls(&probes, &removes, &shutdowns);
    EXPECT_EQ(probes - probes0, 2);
    EXPECT_EQ(hk_platform_device_bound(early), 1);
    EXPECT_EQ(hk_platform_device_bound(late), 1);
    // Shutdown calls the driver for each bound device but does not remove it; the two removes come
    // from the unregistration.
    hk_platform_shutdown();
    test_platform_unregister();
    test_platform_calls(&probes, &removes, &shutdowns);
    EXPECT_EQ(removes - removes0, 2);
    EXPECT_EQ(shutdowns - shutdowns0, 2);
    EXPECT_EQ(hk_platform_device_bound(early), 0);
    // A failing probe leaves the device unbound, with the kernel's line; nothing to remove.
    ASSERT_EQ(test_platform_register(-kENOMEM), 0);
    EXPECT_EQ(hk_platform_probe_result(early), -kENOMEM);
    EXPECT_EQ(hk_platform_device_bound(early), 0);
    EXPECT_EQ(support::printk_matching("test-device: probe of test-device.0 failed with error -12").size(), 1u);
    test_platform_unregister();
    test_platform_calls(&probes, &removes, &shutdowns);
    // Still 2 from the first registration: a device whose probe failed gets no remove call.
    EXPECT_EQ(removes - removes0, 2);
}

}  // namespace
