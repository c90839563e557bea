// Fixture of the Ethernet module's tests: the switch, DMA controller and Ethernet block models,
// the board's platform device, and the module loaded on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hk_chipc.h"
#include "hk_dmac.h"
#include "hk_eth.h"
#include "hk_netdev.h"
#include "hk_platform.h"
#include "hk_switch.h"
#include "netport_bcm111xx.h"
#include "netport_netdrv.h"
#include "netport_view.h"
#include "support/kernel_host.h"

namespace netport_test {

using support::Bytes;

constexpr uint8_t kBoardMac[6] = {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c};
constexpr uint8_t kPeerMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Kernel mapping of a DMA controller register and of a channel register.
constexpr uint32_t kChannelStride = 0x58;
constexpr uint32_t channel_reg(unsigned channel, uint32_t offset) {
    return channel * kChannelStride + offset;
}

// An Ethernet frame of `length` bytes: destination, the board's source, `type`, then `fill`.
Bytes ethernet_frame(const uint8_t destination[6], uint16_t type, size_t length, uint8_t fill = 0xA5);
// The same with an 802.1Q tag of `priority` and `vid` before `type`.
Bytes tagged_frame(const uint8_t destination[6], unsigned priority, unsigned vid, uint16_t type,
                   size_t length);

class ModuleTest : public support::KernelHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads with `args`; the probe's result.
    int load(const char* args = "");
    void unload();
    static net_device* eth(int index);
    // Opens eth0 and waits for the first status work, then clears the journals and the log.
    void open();
    static void clear_records();
    static netport_view view(const net_device* dev = eth(0));

    // A buffer of the stack holding `frame`.
    static sk_buff* skb_of(const Bytes& frame, size_t headroom = 32, size_t tailroom = 32);
    // The stack's transmit of `frame` on eth0; waits until nothing runs.
    static void send(const Bytes& frame);
    // Frames sent out of a switch port, taken.
    static std::vector<Bytes> wire(unsigned port);
    // Frames the Ethernet block took from the DMA controller.
    static std::vector<hk_eth_tx_frame> tx_frames(std::vector<Bytes>* bytes = nullptr);
    static std::vector<std::string> log_matching(const std::string& part) {
        return support::printk_matching(part);
    }

    platform_device* pdev_ = nullptr;
};

}  // namespace netport_test
