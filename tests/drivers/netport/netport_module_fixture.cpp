// Fixture of the Ethernet module's tests: the switch, DMA controller and Ethernet block models,
// the board's platform device, and the module loaded on them.
#include "netport_module_fixture.h"

#include "hk_board.h"
#include "hk_interrupt.h"
#include "hk_module.h"
#include "hk_printk.h"

namespace netport_test {

// The length covers the 14 header bytes: 60 gives 46 payload bytes counting up from fill and
// wrapping at 256. A length below 14 cuts the header.
Bytes ethernet_frame(const uint8_t destination[6], uint16_t type, size_t length, uint8_t fill) {
    Bytes frame(destination, destination + 6);
    frame.insert(frame.end(), kBoardMac, kBoardMac + 6);
    frame.push_back(static_cast<uint8_t>(type >> 8));
    frame.push_back(static_cast<uint8_t>(type));
    for (size_t i = 0; frame.size() < length; ++i) frame.push_back(static_cast<uint8_t>(fill + i));
    frame.resize(length);
    return frame;
}

// The tag takes the first four payload bytes, so the total length stays the same; it must be at
// least 18, or the copy runs past the end.
Bytes tagged_frame(const uint8_t destination[6], unsigned priority, unsigned vid, uint16_t type,
                   size_t length) {
    Bytes frame = ethernet_frame(destination, 0x8100, length);
    // Priority 5 and VLAN 100 give 0xA064. The parts are not masked, so a vid above 4095 would
    // spill into the upper bits.
    uint16_t tci = static_cast<uint16_t>(priority << 13 | vid);
    const uint8_t tag[4] = {static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci),
                            static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    std::copy(tag, tag + 4, frame.begin() + 14);
    return frame;
}

// The models and the device are in place before a test calls load(), whose probe needs them.
void ModuleTest::SetUp() {
    KernelHostTest::SetUp();
    hk_chipc_install();
    hk_switch_install();
    hk_dmac_install();
    hk_eth_install();
    hk_board_set_macaddr("02:00:00:1a:2b:3c");
    hk_switch_set_cable(0, 1);
    hk_switch_set_cable(1, 1);
    pdev_ = hk_platform_device_add(NETPORT_PLATFORM_NAME, -1);
}

void ModuleTest::TearDown() {
    // A test may already have unloaded the module itself.
    if (hk_module_loaded("netport")) unload();
    KernelHostTest::TearDown();
}

int ModuleTest::load(const char* args) {
    EXPECT_EQ(hk_module_load("netport", args), 0);
    // Loading can succeed while the probe fails, so the probe's result is what callers get.
    return hk_platform_probe_result(pdev_);
}

void ModuleTest::unload() { EXPECT_EQ(hk_module_unload("netport"), 0); }

net_device* ModuleTest::eth(int index) {
    return hk_netdev_by_name(index == 0 ? "eth0" : "eth1");
}

void ModuleTest::open() {
    // A failed ASSERT leaves this method only, not the calling test.
    ASSERT_NE(eth(0), nullptr);
    ASSERT_EQ(hk_netdev_open(eth(0)), 0);
    // Settling first lets work started by opening finish, so that its records are cleared too.
    hk_settle();
    clear_records();
}

// The MDIO log is not included; tests clear it themselves.
void ModuleTest::clear_records() {
    hk_mmio_journal_clear();
    hk_cache_journal_clear();
    hk_printk_clear();
    hk_eth_tx_clear();
    hk_rx_clear();
}

netport_view ModuleTest::view(const net_device* dev) {
    netport_view v{};
    netport_view_of(dev, &v);
    return v;
}

sk_buff* ModuleTest::skb_of(const Bytes& frame, size_t headroom, size_t tailroom) {
    return hk_skb_from_bytes(frame.data(), frame.size(), headroom, tailroom);
}

void ModuleTest::send(const Bytes& frame) {
    EXPECT_EQ(hk_netdev_xmit(eth(0), skb_of(frame)), 0);
    hk_settle();
}

std::vector<Bytes> ModuleTest::wire(unsigned port) {
    std::vector<Bytes> frames;
    uint8_t buf[4096];
    // Taking a frame removes it, so a second call returns newer frames only.
    for (long len; (len = hk_switch_wire_take(port, buf, sizeof buf)) >= 0;)
        frames.emplace_back(buf, buf + len);
    return frames;
}

std::vector<hk_eth_tx_frame> ModuleTest::tx_frames(std::vector<Bytes>* bytes) {
    std::vector<hk_eth_tx_frame> frames;
    uint8_t buf[4096];
    hk_eth_tx_frame info;
    // Reads by index and leaves the records in place until clear_records(); bytes is appended to,
    // not emptied.
    for (size_t i = 0; hk_eth_tx_get(i, &info, buf, sizeof buf) >= 0; ++i) {
        frames.push_back(info);
        if (bytes) bytes->emplace_back(buf, buf + info.len);
    }
    return frames;
}

}  // namespace netport_test
