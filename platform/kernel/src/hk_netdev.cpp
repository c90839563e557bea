// The network-device core: device life, carrier and queue control, the transmit queue in front
// of each device, the watchdog, interface configuration and ioctls, and the capture list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hk_alloc.h"
#include "hk_clock.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_mutex.h"
#include "hk_netdev.h"
#include "hk_printk.h"
#include "hk_user.h"

namespace {

// Carries a network device from allocation through registration, opening and closing to its
// release, and moves frames in both directions. Outgoing frames pass through a per-device queue
// that run_queue drains into the driver, either straight from hk_netdev_xmit or later from the
// transmit softirq; received frames are copied into a bounded capture list. Configuration runs
// under the rtnl mutex, the device lists, queues and capture list under net().mutex, and the list
// of devices awaiting transmit under the scheduler mutex. The last two are taken one after the
// other here, not nested.
constexpr int kEPERM = 1, kEFAULT = 14, kENODEV = 19, kEINVAL = 22, kEEXIST = 17,
              kEOPNOTSUPP = 95;
constexpr size_t kPrivAlign = 32;
constexpr int kMaxUnits = 4096;

// The layer's state of one device.
struct Core {
    std::deque<sk_buff*> queue;  // frames in front of the device
    bool registered = false;
};

struct RxFrame {
    hk_rx_frame info;
    std::vector<unsigned char> bytes;
};

// The mutex also guards the frame queue in each device's Core. It is not recursive, so driver
// callbacks are made after releasing it.
struct Net {
    std::mutex mutex;
    std::vector<net_device*> registered;
    std::set<net_device*> allocated;
    int next_ifindex = 1;
    long fail_in = 0;
    int fail_error = 0;
    void (*on_free)(const net_device*) = nullptr;
    std::deque<RxFrame> rx;
    size_t rx_dropped = 0;
};

Net& net() {
    static Net* instance = new Net;
    return *instance;
}

// Starts out zeroed; the mutex code sets it up on first use.
hk_mutex g_rtnl{};

// Devices whose queue the transmit softirq runs (sched mutex).
std::deque<net_device*>& tx_scheduled() {
    static auto* list = new std::deque<net_device*>;
    return *list;
}

Core& core(const net_device* dev) { return *static_cast<Core*>(dev->hk_core); }

bool state_bit(const net_device* dev, int nr) {
    return (__atomic_load_n(&dev->state, __ATOMIC_SEQ_CST) >> nr) & 1;
}

void set_state(net_device* dev, int nr) { __atomic_fetch_or(&dev->state, 1ul << nr, __ATOMIC_SEQ_CST); }

// Returns the old bit, so of several racing callers only one sees the change and acts on it.
bool test_and_clear_state(net_device* dev, int nr) {
    return (__atomic_fetch_and(&dev->state, ~(1ul << nr), __ATOMIC_SEQ_CST) >> nr) & 1;
}

bool running(const net_device* dev) { return state_bit(dev, HK_LINK_STATE_START); }
bool present(const net_device* dev) { return state_bit(dev, HK_LINK_STATE_PRESENT); }
bool carrier_ok(const net_device* dev) { return !state_bit(dev, HK_LINK_STATE_NOCARRIER); }
bool stopped(const net_device* dev) { return state_bit(dev, HK_LINK_STATE_XOFF); }

// Rounds up to a multiple of kPrivAlign, which must be a power of two for the mask to work: a size
// of 100 gives 131 & ~31 = 128, while 64 stays 64.
size_t priv_offset() { return (sizeof(net_device) + kPrivAlign - 1) & ~(kPrivAlign - 1); }

// A device is listed at most once, however often it is scheduled before the softirq runs.
void schedule_tx(net_device* dev) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    auto& list = tx_scheduled();
    if (std::find(list.begin(), list.end(), dev) == list.end()) list.push_back(dev);
    hk::raise_softirq_locked(hk::SOFTIRQ_NET_TX);
}

// Hands queued frames to the driver while the queue runs; bottom halves are off.
void run_queue(net_device* dev) {
    for (;;) {
        // Tested again for each frame, because the driver may stop its queue from within
        // hard_start_xmit.
        if (stopped(dev) || !running(dev)) return;
        sk_buff* skb;
        {
            std::lock_guard<std::mutex> lock(net().mutex);
            auto& queue = core(dev).queue;
            if (queue.empty()) return;
            skb = queue.front();
            queue.pop_front();
        }
        int rc = dev->hard_start_xmit(skb, dev);
        if (rc == NETDEV_TX_OK) continue;
        {
            // A refused frame still belongs to the queue and goes back to the front, which keeps
            // the sending order.
            std::lock_guard<std::mutex> lock(net().mutex);
            core(dev).queue.push_front(skb);
        }
        // A refusal without a stopped queue is tried again later.
        if (!stopped(dev)) schedule_tx(dev);
        return;
    }
}

// Frames are swapped out under the lock and freed outside it. Taking the device off the transmit
// list as well keeps the softirq from reaching it through a stale pointer.
void drop_queue(net_device* dev) {
    std::deque<sk_buff*> frames;
    {
        std::lock_guard<std::mutex> lock(net().mutex);
        frames.swap(core(dev).queue);
    }
    for (sk_buff* skb : frames) hk_kfree_skb(skb);
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    auto& list = tx_scheduled();
    list.erase(std::remove(list.begin(), list.end(), dev), list.end());
}

// Devices without a tx_timeout operation get no timer. A timeout that is unset or negative becomes
// five seconds' worth of jiffies.
void watchdog_up(net_device* dev) {
    if (!dev->tx_timeout) return;
    if (dev->watchdog_timeo <= 0) dev->watchdog_timeo = 5 * HK_HZ;
    hk_timer_mod(&dev->watchdog_timer, hk_jiffies() + static_cast<unsigned long>(dev->watchdog_timeo));
}

void watchdog(unsigned long data) {
    auto* dev = reinterpret_cast<net_device*>(data);
    // Returning here leaves the timer unarmed; hk_netif_carrier_on or the next open starts it
    // again.
    if (!present(dev) || !running(dev) || !carrier_ok(dev)) return;
    unsigned long now = hk_jiffies();
    // The signed difference stays right when jiffies wrap. With trans_start 1000 and a timeout of
    // 500, jiffy 1500 gives 0 and does not fire, while 1501 does.
    if (stopped(dev) &&
        static_cast<long>(now - (dev->trans_start + static_cast<unsigned long>(dev->watchdog_timeo))) > 0) {
        hk_printk("<6>NETDEV WATCHDOG: %s: transmit timed out\n", dev->name);
        dev->tx_timeout(dev);
    }
    hk_timer_mod(&dev->watchdog_timer, now + static_cast<unsigned long>(dev->watchdog_timeo));
}

// The receive-mode operation runs with bottom halves off, as under the address lock.
void set_rx_mode(net_device* dev) {
    if (!(dev->flags & IFF_UP) || !present(dev) || !dev->set_multicast_list) return;
    hk_preempt_disable();
    dev->set_multicast_list(dev);
    hk_preempt_enable();
}

// Caller holds rtnl. Opening a device that is already up succeeds without calling the driver
// again.
int open_locked(net_device* dev) {
    if (dev->flags & IFF_UP) return 0;
    if (!present(dev)) return -kENODEV;
    // Set before the driver's open, so the device already counts as running inside it; a failed
    // open takes the bit back.
    set_state(dev, HK_LINK_STATE_START);
    int rc = dev->open ? dev->open(dev) : 0;
    if (rc) {
        test_and_clear_state(dev, HK_LINK_STATE_START);
        return rc;
    }
    // Must come before set_rx_mode, which does nothing for a device without IFF_UP.
    dev->flags |= IFF_UP;
    set_rx_mode(dev);
    // Without a carrier the watchdog stays off until hk_netif_carrier_on starts it.
    if (carrier_ok(dev)) watchdog_up(dev);
    return 0;
}

int close_locked(net_device* dev) {
    if (!(dev->flags & IFF_UP)) return 0;
    // Cleared first, so that run_queue hands over no further frames and a watchdog run that starts
    // now returns without re-arming. Only then are the timer deleted, the queue emptied and the
    // driver stopped.
    test_and_clear_state(dev, HK_LINK_STATE_START);
    hk_timer_del_sync(&dev->watchdog_timer);
    drop_queue(dev);
    if (dev->stop) dev->stop(dev);
    dev->flags &= ~static_cast<unsigned int>(IFF_UP);
    return 0;
}

// Counts requests, so the mode lasts until the final one is withdrawn: after +1, +1, -1 the count
// is 1 and IFF_PROMISC stays; another -1 clears it. The driver is told only when the flag really
// changes.
void set_promiscuity(net_device* dev, int inc) {
    unsigned int old = dev->flags;
    dev->promiscuity += inc;
    if (dev->promiscuity <= 0) {
        dev->promiscuity = 0;
        dev->flags &= ~static_cast<unsigned int>(IFF_PROMISC);
    } else {
        dev->flags |= IFF_PROMISC;
    }
    if (dev->flags == old) return;
    hk_printk("<6>device %s %s promiscuous mode\n", dev->name,
              (dev->flags & IFF_PROMISC) ? "entered" : "left");
    set_rx_mode(dev);
}

// Acts on IFF_UP and IFF_PROMISC alone; other bits in flags are ignored. The result is that of
// opening or closing, and a failed open does not hold back the promiscuity change.
int change_flags_locked(net_device* dev, unsigned int flags) {
    int rc = 0;
    if ((dev->flags ^ flags) & IFF_UP) rc = (flags & IFF_UP) ? open_locked(dev) : close_locked(dev);
    // gflags remembers what was last asked for through this path, so asking for IFF_PROMISC twice
    // raises the count once and leaves requests made elsewhere alone.
    if ((flags ^ dev->gflags) & IFF_PROMISC) {
        int inc = (flags & IFF_PROMISC) ? 1 : -1;
        dev->gflags ^= IFF_PROMISC;
        set_promiscuity(dev, inc);
    }
    return rc;
}

net_device* by_name_locked(const char* name) {
    for (net_device* dev : net().registered)
        if (std::strncmp(dev->name, name, IFNAMSIZ) == 0) return dev;
    return nullptr;
}

bool valid_name(const char* name) {
    // A name filling all IFNAMSIZ bytes is refused, as it would leave no room for the terminator.
    size_t length = strnlen(name, IFNAMSIZ);
    if (length == 0 || length >= IFNAMSIZ || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return false;
    for (size_t i = 0; i < length; ++i)
        if (name[i] == '/' || name[i] == ':' || name[i] == ' ') return false;
    return true;
}

// "eth%d" becomes the lowest free unit; other names must be free.
int choose_name_locked(net_device* dev) {
    const char* percent = std::strchr(dev->name, '%');
    if (!percent) return by_name_locked(dev->name) ? -kEEXIST : 0;
    // Just one percent sign is accepted, and it must be followed by d.
    if (percent[1] != 'd' || std::strchr(percent + 1, '%')) return -kEINVAL;
    std::string head(dev->name, static_cast<size_t>(percent - dev->name)), tail(percent + 2);
    // With eth0 and eth2 registered, "eth%d" splits into head "eth" and an empty tail, and unit 1
    // is the first one free. Units given up by unregistered devices are therefore reused.
    for (int unit = 0; unit < kMaxUnits; ++unit) {
        std::string candidate = head + std::to_string(unit) + tail;
        if (candidate.size() >= IFNAMSIZ) return -kEINVAL;
        if (!by_name_locked(candidate.c_str())) {
            std::memcpy(dev->name, candidate.c_str(), candidate.size() + 1);
            return 0;
        }
    }
    return -kEEXIST;
}

// The private and MII requests go to the driver's ioctl operation.
int driver_ioctl(ifreq* ifr, unsigned int cmd) {
    net_device* dev;
    {
        std::lock_guard<std::mutex> lock(net().mutex);
        dev = by_name_locked(ifr->ifr_name);
    }
    // The lock is already released, but the device cannot be unregistered meanwhile, because
    // callers hold rtnl and hk_unregister_netdev needs it.
    if (!dev) return -kENODEV;
    if (!dev->do_ioctl) return -kEOPNOTSUPP;
    if (!present(dev)) return -kENODEV;
    return dev->do_ioctl(dev, ifr, static_cast<int>(cmd));
}

// Holds rtnl for a scope, so the many early returns release it too.
struct Rtnl {
    Rtnl() { hk_rtnl_lock(); }
    ~Rtnl() { hk_rtnl_unlock(); }
};

}  // namespace

extern "C" net_device* hk_alloc_netdev(int sizeof_priv, const char* name,
                                       void (*setup)(net_device*)) {
    if (sizeof_priv < 0) return nullptr;
    // One zeroed block holds the device and, behind it, the driver's private area. Zeroed state
    // bits mean not present and not started, but with carrier and with the queue running, since
    // those two are stored as NOCARRIER and XOFF.
    auto* dev = static_cast<net_device*>(hk_kmalloc(priv_offset() + static_cast<size_t>(sizeof_priv), HK_GFP_ZERO));
    if (!dev) {
        hk_printk("<3>alloc_netdev: Unable to allocate device.\n");
        return nullptr;
    }
    dev->hk_core = new Core;
    dev->napi_list.next = dev->napi_list.prev = &dev->napi_list;
    hk_timer_init(&dev->watchdog_timer);
    dev->watchdog_timer.function = watchdog;
    dev->watchdog_timer.data = reinterpret_cast<unsigned long>(dev);
    // May still be a pattern such as "eth%d"; the number is filled in at registration.
    std::snprintf(dev->name, sizeof dev->name, "%s", name ? name : "");
    if (setup) setup(dev);
    std::lock_guard<std::mutex> lock(net().mutex);
    net().allocated.insert(dev);
    return dev;
}

extern "C" void hk_ether_setup(net_device* dev) {
    dev->type = HK_ARPHRD_ETHER;
    dev->hard_header_len = 14;
    dev->mtu = 1500;
    dev->addr_len = ETH_ALEN;
    dev->tx_queue_len = 1000;
    // Assigns the whole flag word, so this belongs in setup, before the device is opened.
    dev->flags = IFF_BROADCAST | IFF_MULTICAST;
    std::memset(dev->broadcast, 0xFF, ETH_ALEN);
}

extern "C" void* hk_netdev_priv(const net_device* dev) {
    return reinterpret_cast<char*>(const_cast<net_device*>(dev)) + priv_offset();
}

// Null is ignored, and a registered device is reported and kept.
extern "C" void hk_free_netdev(net_device* dev) {
    if (!dev) return;
    if (core(dev).registered) {
        hk_fault("free_netdev of registered device %s", dev->name);
        return;
    }
    // dev_list sits inside its napi_struct, so subtracting its offset from the link yields the
    // context. Each deletion unlinks the first entry, which ends the loop.
    while (dev->napi_list.next != &dev->napi_list)
        hk_netif_napi_del(reinterpret_cast<napi_struct*>(
            reinterpret_cast<char*>(dev->napi_list.next) - offsetof(napi_struct, dev_list)));
    drop_queue(dev);
    void (*observer)(const net_device*);
    {
        std::lock_guard<std::mutex> lock(net().mutex);
        net().allocated.erase(dev);
        observer = net().on_free;
    }
    // Runs outside the lock and before the memory goes, so the observer can still read the device.
    if (observer) observer(dev);
    delete &core(dev);
    hk_kfree(dev);
}

// A device becomes visible to lookups only at the end, after naming and the driver's init have
// succeeded; an error before that leaves it unregistered, still to be freed by the caller.
extern "C" int hk_register_netdev(net_device* dev) {
    Rtnl rtnl;
    {
        std::lock_guard<std::mutex> lock(net().mutex);
        // Counts down to one forced failure: with fail_in 2 the first registration goes on and the
        // second returns fail_error.
        if (net().fail_in > 0 && --net().fail_in == 0) return net().fail_error;
        if (core(dev).registered) return -kEEXIST;
        std::string wanted(dev->name, strnlen(dev->name, IFNAMSIZ));
        // A name with a percent sign is let through here and checked again once its number is
        // filled in.
        if (!valid_name(wanted.c_str()) && wanted.find('%') == std::string::npos) return -kEINVAL;
        int rc = choose_name_locked(dev);
        if (rc) return rc;
        if (!valid_name(dev->name)) return -kEINVAL;
    }
    if (dev->init) {
        int rc = dev->init(dev);
        if (rc) return rc;
    }
    std::lock_guard<std::mutex> lock(net().mutex);
    dev->ifindex = net().next_ifindex++;
    // Records the address as it stands now, so the driver must have set dev_addr by the end of
    // init.
    std::memcpy(dev->perm_addr, dev->dev_addr, MAX_ADDR_LEN);
    set_state(dev, HK_LINK_STATE_PRESENT);
    core(dev).registered = true;
    net().registered.push_back(dev);
    return 0;
}

// Closes the device if it is up, then unlists it and calls uninit. The memory stays, and
// hk_free_netdev accepts the device from here on.
extern "C" void hk_unregister_netdev(net_device* dev) {
    Rtnl rtnl;
    if (!core(dev).registered) {
        hk_fault("unregister_netdev of unregistered device %s", dev->name);
        return;
    }
    close_locked(dev);
    {
        std::lock_guard<std::mutex> lock(net().mutex);
        auto& list = net().registered;
        list.erase(std::remove(list.begin(), list.end(), dev), list.end());
        core(dev).registered = false;
    }
    test_and_clear_state(dev, HK_LINK_STATE_PRESENT);
    if (dev->uninit) dev->uninit(dev);
}

extern "C" void hk_netif_carrier_on(net_device* dev) {
    // Acts only when the carrier was really off, so repeated calls do not keep pushing the
    // watchdog's deadline back.
    if (test_and_clear_state(dev, HK_LINK_STATE_NOCARRIER) && running(dev)) watchdog_up(dev);
}

extern "C" void hk_netif_carrier_off(net_device* dev) { set_state(dev, HK_LINK_STATE_NOCARRIER); }

// Draining is left to the transmit softirq, so hard_start_xmit is not entered from inside the
// caller. Waking a queue that was not stopped does nothing.
extern "C" void hk_netif_wake_queue(net_device* dev) {
    if (test_and_clear_state(dev, HK_LINK_STATE_XOFF)) schedule_tx(dev);
}

void hk::net_tx_action() {
    for (;;) {
        net_device* dev;
        {
            std::lock_guard<std::mutex> lock(sched_mutex());
            if (tx_scheduled().empty()) return;
            dev = tx_scheduled().front();
            // Taken off the list before it runs, so schedule_tx can list the device again from
            // within run_queue.
            tx_scheduled().pop_front();
        }
        run_queue(dev);
    }
}

// Takes over the buffer: its contents and device name are copied and it is freed, whether or not
// the frame is kept.
extern "C" int hk_netif_receive_skb(sk_buff* skb) {
    RxFrame frame{};
    if (skb->dev) std::snprintf(frame.info.dev, IFNAMSIZ, "%s", skb->dev->name);
    // Swaps the two bytes: a field reading 0x0008 on a little-endian host is recorded as 0x0800.
    frame.info.protocol = static_cast<unsigned short>((skb->protocol >> 8) | (skb->protocol << 8));
    frame.info.pkt_type = skb->pkt_type;
    frame.info.ip_summed = skb->ip_summed;
    // Starts at the link header when one is set, so a 14-byte header in front of 46 bytes of data
    // is captured as 60 bytes.
    const unsigned char* start = skb->mac_header ? skb->mac_header : skb->data;
    const unsigned char* end = skb->data + skb->len;
    if (start < skb->head || end > skb->end || start > end) {
        hk_fault("received buffer outside its data area");
    } else {
        frame.bytes.assign(start, end);
        frame.info.len = frame.bytes.size();
    }
    hk_kfree_skb(skb);
    std::lock_guard<std::mutex> lock(net().mutex);
    // When the list is full the new frame is dropped and counted, and the older ones stay.
    if (net().rx.size() >= HK_RX_KEPT) {
        ++net().rx_dropped;
        return 0;
    }
    net().rx.push_back(std::move(frame));
    return 0;
}

extern "C" void hk_rtnl_lock(void) { hk_mutex_lock(&g_rtnl); }

extern "C" void hk_rtnl_unlock(void) { hk_mutex_unlock(&g_rtnl); }

extern "C" int hk_netdev_open(net_device* dev) {
    Rtnl rtnl;
    return open_locked(dev);
}

extern "C" int hk_netdev_close(net_device* dev) {
    Rtnl rtnl;
    return close_locked(dev);
}

// Takes over the buffer in every case; a return of 1 means it was freed unsent because the device
// was down or its queue full.
extern "C" int hk_netdev_xmit(net_device* dev, sk_buff* skb) {
    skb->dev = dev;
    if (!(dev->flags & IFF_UP)) {
        hk_kfree_skb(skb);
        return 1;
    }
    // run_queue expects bottom halves to be off.
    hk_preempt_disable();
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(net().mutex);
        auto& queue = core(dev).queue;
        // A queue length of 0 counts as 1, since even a frame sent at once passes through the
        // queue.
        if (queue.size() >= std::max<unsigned long>(dev->tx_queue_len, 1))
            dropped = true;
        else
            queue.push_back(skb);
    }
    if (dropped) {
        ++dev->stats.tx_dropped;
        hk_kfree_skb(skb);
    } else {
        run_queue(dev);
    }
    hk_preempt_enable();
    return dropped ? 1 : 0;
}

extern "C" int hk_netdev_ioctl(unsigned int cmd, void* arg) {
    hk_might_sleep("ioctl");
    ifreq ifr;
    if (hk_copy_from_user(&ifr, arg, sizeof ifr)) return -kEFAULT;
    // The name comes from the caller and may lack a terminator, so one is forced before any
    // lookup.
    ifr.ifr_name[IFNAMSIZ - 1] = 0;
    bool copy_back = false;
    int rc;
    switch (cmd) {
    case SIOCGIFFLAGS:
    case SIOCSIFFLAGS: {
        if (cmd == SIOCSIFFLAGS && !hk_capable(HK_CAP_NET_ADMIN)) return -kEPERM;
        Rtnl rtnl;
        net_device* dev;
        {
            std::lock_guard<std::mutex> lock(net().mutex);
            dev = by_name_locked(ifr.ifr_name);
        }
        if (!dev) return -kENODEV;
        // The cast to unsigned short prevents sign extension: a short of -32768 becomes 0x8000,
        // not 0xFFFF8000. Nothing is copied back for this request.
        if (cmd == SIOCSIFFLAGS) return change_flags_locked(dev, static_cast<unsigned short>(ifr.ifr_flags));
        ifr.ifr_flags = static_cast<short>(dev->flags);
        copy_back = true;
        rc = 0;
        break;
    }
    case SIOCGMIIPHY:
    case SIOCGMIIREG:
    case SIOCSMIIREG: {
        if (!hk_capable(HK_CAP_NET_ADMIN)) return -kEPERM;
        Rtnl rtnl;
        rc = driver_ioctl(&ifr, cmd);
        // A register write has no result to return, unlike the two reads.
        copy_back = cmd != SIOCSMIIREG;
        break;
    }
    case SIOCETHTOOL: {
        Rtnl rtnl;
        rc = hk::dev_ethtool(&ifr);
        copy_back = true;
        break;
    }
    default:
        // Sixteen consecutive private codes go to the driver; anything else unknown is invalid.
        if (cmd < SIOCDEVPRIVATE || cmd > SIOCDEVPRIVATE + 15) return -kEINVAL;
        {
            Rtnl rtnl;
            rc = driver_ioctl(&ifr, cmd);
        }
        copy_back = true;
        break;
    }
    // By now each case has released rtnl, so the copy to the caller, which may sleep, does not
    // hold it.
    if (rc == 0 && copy_back && hk_copy_to_user(arg, &ifr, sizeof ifr)) return -kEFAULT;
    return rc;
}

extern "C" int hk_netdev_change_flags(net_device* dev, unsigned int flags) {
    Rtnl rtnl;
    return change_flags_locked(dev, flags);
}

extern "C" int hk_netdev_set_mac_address(net_device* dev, const unsigned char* mac) {
    Rtnl rtnl;
    if (!dev->set_mac_address) return -kEOPNOTSUPP;
    if (!present(dev)) return -kENODEV;
    hk_sockaddr address{};
    address.sa_family = dev->type;
    // Reads ETH_ALEN bytes from mac; storing the address in the device is left to the driver's
    // operation.
    std::memcpy(address.sa_data, mac, ETH_ALEN);
    return dev->set_mac_address(dev, &address);
}

extern "C" net_device* hk_netdev_by_name(const char* name) {
    std::lock_guard<std::mutex> lock(net().mutex);
    return by_name_locked(name);
}

extern "C" size_t hk_netdev_count(void) {
    std::lock_guard<std::mutex> lock(net().mutex);
    return net().registered.size();
}

extern "C" int hk_netdev_carrier_ok(const net_device* dev) { return carrier_ok(dev); }

extern "C" int hk_netdev_queue_stopped(const net_device* dev) { return stopped(dev); }

// Counts waiting frames only; one being handed to the driver has already left the queue.
extern "C" size_t hk_netdev_queued(const net_device* dev) {
    std::lock_guard<std::mutex> lock(net().mutex);
    return core(dev).queue.size();
}

extern "C" void hk_netdev_on_free(void (*observer)(const net_device*)) {
    std::lock_guard<std::mutex> lock(net().mutex);
    net().on_free = observer;
}

extern "C" void hk_netdev_fail_register(long n, int error) {
    std::lock_guard<std::mutex> lock(net().mutex);
    // Zero or a negative n switches the forced failure off.
    net().fail_in = n > 0 ? n : 0;
    net().fail_error = error;
}

extern "C" size_t hk_rx_count(void) {
    std::lock_guard<std::mutex> lock(net().mutex);
    return net().rx.size();
}

// Returns the full frame length even when less was copied: a 60-byte frame read with size 14
// copies 14 bytes and returns 60. A null buf therefore just asks for the length, and -1 means no
// such frame.
extern "C" long hk_rx_get(size_t index, hk_rx_frame* info, void* buf, size_t size) {
    std::lock_guard<std::mutex> lock(net().mutex);
    if (index >= net().rx.size()) return -1;
    const RxFrame& frame = net().rx[index];
    if (info) *info = frame.info;
    if (buf) std::memcpy(buf, frame.bytes.data(), std::min(size, frame.bytes.size()));
    return static_cast<long>(frame.bytes.size());
}

extern "C" void hk_rx_clear(void) {
    std::lock_guard<std::mutex> lock(net().mutex);
    net().rx.clear();
    net().rx_dropped = 0;
}

void hk::check_quiescent_netdev() {
    std::lock_guard<std::mutex> lock(net().mutex);
    for (const net_device* dev : net().registered) hk_fault("net device %s still registered", dev->name);
    // Registered devices were reported by the loop above, so this one covers those unregistered
    // but never freed.
    for (const net_device* dev : net().allocated)
        if (!core(dev).registered) hk_fault("net device %s not freed", dev->name);
}

// Devices left by a test are forgotten (their memory may be gone).
void hk::netdev_reset() {
    {
        std::lock_guard<std::mutex> lock(net().mutex);
        net().registered.clear();
        net().allocated.clear();
        net().next_ifindex = 1;
        net().fail_in = 0;
        net().on_free = nullptr;
        net().rx.clear();
        net().rx_dropped = 0;
    }
    // Taken only after net().mutex is released; napi_reset_locked relies on the caller holding it.
    std::lock_guard<std::mutex> lock(sched_mutex());
    tx_scheduled().clear();
    napi_reset_locked();
}
