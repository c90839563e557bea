// Frame path of the switch model: cables and wire queues of ports 0 and 1, forwarding by the
// address table or flooding, and the management port's tag towards and from the CPU.
#include <cstring>
#include <mutex>
#include <vector>

#include "hk_eth.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_models.h"
#include "hk_switch_model.h"

namespace {

// Moves frames between two cabled ports and the CPU's port. A frame from a wire gets its output
// ports from its destination address, one from the CPU from its tag or its address; both then pass
// through one fan-out step that queues a copy per external port or hands a tagged copy to the
// Ethernet receive side. Refused copies only add to a drop count. Cables, queues and that count
// live in the shared model under the MMIO mutex, which the extern "C" entries take themselves and
// the hk functions here do not.
constexpr unsigned kImp = 8;
constexpr uint32_t kExternalPorts = 0x3, kImpBit = 1u << kImp;
// The smallest frame is 60 bytes because the four-byte check sequence is not counted; kHeader is
// two addresses plus the two-byte type.
constexpr size_t kAddresses = 12, kTag = 4, kCheck = 4, kMinFrame = 60, kHeader = 14;
constexpr unsigned kCtrlPage = 0x00, kImpPage = 0x02;
constexpr uint32_t kRxDisable = 0x01, kTxDisable = 0x02, kImpOn = 1u << 7;
constexpr uint32_t kArlPortMask = 0x1FF;
constexpr unsigned kPhyStatus = 1, kPhyAuxStatus = 17, kPhyPartner = 5, kPhyPartner1000 = 10;
constexpr uint16_t kPhyLinkBit = 1u << 2, kPhyAuxLinkBit = 1u << 8;
// The link partner's abilities while the cable is in: pause, 10/100 both duplexes, 802.3.
constexpr uint16_t kPartnerAbilities = 0x05E1, kPartner1000Abilities = 0x0C00;

hk::SwitchModel& model() { return hk::switch_model(); }

// Directions are the switch's: on port 8, receive means from the CPU and transmit means to the
// CPU.
bool enabled(unsigned port, uint32_t disable_bit) {
    return !(hk::switch_reg(kCtrlPage, port, 0) & disable_bit);
}

bool imp_on() { return hk::switch_reg(kImpPage, 0x00, 0) & kImpOn; }

// Counts refused copies, not frames: one flooded frame adds two when both its destinations refuse
// it.
void drop() { ++model().dropped; }

// The VLAN of the address lookup: the 802.1Q tag's, else 0.
unsigned vid_of(const std::vector<uint8_t>& frame) {
    // The size test covers the read of byte 15. Bytes 14 and 15 of 0x20 0x64 give VLAN 100, the
    // priority bits being masked off.
    if (frame.size() >= 16 && frame[12] == 0x81 && frame[13] == 0x00)
        return ((frame[14] & 0x0Fu) << 8) | frame[15];
    return 0;
}

// Ports a frame goes to by its destination address, the ingress port left out.
uint32_t by_address(const std::vector<uint8_t>& frame, unsigned ingress) {
    // Group addresses and unknown ones flood. From port 0 that is 0x103 less bit 0, so 0x102: port
    // 1 and the CPU. The entry's low nine bits are used as a port number, not as a mask.
    uint32_t ports = kExternalPorts | kImpBit;
    if (!(frame[0] & 1)) {
        uint32_t data = hk::switch_arl_find(frame.data(), vid_of(frame));
        if (data && (data & kArlPortMask) <= kImp) ports = 1u << (data & kArlPortMask);
    }
    // An entry pointing back at the ingress port leaves 0 here, which forward() counts as a drop.
    return ports & ~(1u << ingress);
}

uint32_t crc32(const uint8_t* data, size_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and 0 otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void to_wire(unsigned port, std::vector<uint8_t> frame) {
    // A full queue refuses the new frame and keeps the older ones.
    if (!model().cable[port] || !enabled(port, kTxDisable) ||
        model().wire[port].size() >= HK_SWITCH_WIRE_KEPT) {
        drop();
        return;
    }
    if (frame.size() < kMinFrame) frame.resize(kMinFrame, 0);
    model().wire[port].push_back(std::move(frame));
}

// Towards the CPU the management port adds a tag naming the ingress port, and the check sequence.
void to_cpu(const std::vector<uint8_t>& frame, unsigned ingress) {
    if (!imp_on() || !enabled(kImp, kTxDisable)) {
        drop();
        return;
    }
    // Needs at least 12 bytes, which the length check in hk_switch_wire_send ensures. A 60-byte
    // frame becomes 68: 12 of addresses, 4 of tag, 48 of rest and 4 of check sequence, which
    // covers the tag too and goes low byte first.
    std::vector<uint8_t> tagged(frame.begin(), frame.begin() + kAddresses);
    const uint8_t tag[kTag] = {0, 0, 0, static_cast<uint8_t>(ingress)};
    tagged.insert(tagged.end(), tag, tag + kTag);
    tagged.insert(tagged.end(), frame.begin() + kAddresses, frame.end());
    uint32_t check = crc32(tagged.data(), tagged.size());
    for (int i = 0; i < 4; ++i) tagged.push_back(static_cast<uint8_t>(check >> (8 * i)));
    hk::eth_rx_push(tagged.data(), tagged.size(), HK_ETH_STATUS_LENGTH(tagged.size()) | 1);
}

void forward(const std::vector<uint8_t>& frame, uint32_t ports, unsigned ingress) {
    if (!ports) drop();
    for (unsigned port = 0; port < 2; ++port)
        if (ports & (1u << port)) to_wire(port, frame);
    if (ports & kImpBit) to_cpu(frame, ingress);
}

}  // namespace

// From the CPU: the tag after the source address says how to forward, the last four bytes are
// the room of the check sequence.
void hk::switch_from_cpu(const uint8_t* data, size_t len) {
    if (model().window.empty()) return;  // the block without a switch behind it
    // The minimum of 22 bytes leaves a whole 14-byte header once tag and check room are cut out,
    // and it must hold before the tag is read.
    if (!imp_on() || !enabled(kImp, kRxDisable) || len < kAddresses + kTag + kCheck + 2) {
        drop();
        return;
    }
    const uint8_t* tag = data + kAddresses;
    std::vector<uint8_t> frame(data, data + kAddresses);
    frame.insert(frame.end(), data + kAddresses + kTag, data + len - kCheck);
    // The top three bits select the mode: 0 looks up the address, 1 takes the port mask from the
    // last tag byte. A tag of 20 00 00 02 sends to port 1 only.
    switch (tag[0] >> 5) {
    case 0:
        forward(frame, by_address(frame, kImp) & kExternalPorts, kImp);
        break;
    case 1:
        forward(frame, tag[3] & kExternalPorts, kImp);
        break;
    default:
        drop();
        break;
    }
}

void hk::switch_path_reset() {
    for (unsigned port = 0; port < 2; ++port) {
        model().cable[port] = false;
        model().wire[port].clear();
    }
    model().dropped = 0;
}

extern "C" void hk_switch_set_cable(unsigned port, int plugged) {
    if (port > 1) {
        hk_fault("switch model has no cable on port %u", port);
        return;
    }
    // Called before the mutex is taken here. Frames already queued on the wire stay there when the
    // cable is pulled.
    hk_switch_set_link(port, plugged);
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    model().cable[port] = plugged != 0;
    uint16_t* regs = model().phy[port];
    regs[kPhyStatus] = plugged ? regs[kPhyStatus] | kPhyLinkBit : regs[kPhyStatus] & ~kPhyLinkBit;
    regs[kPhyAuxStatus] =
        plugged ? regs[kPhyAuxStatus] | kPhyAuxLinkBit : regs[kPhyAuxStatus] & ~kPhyAuxLinkBit;
    regs[kPhyPartner] = plugged ? kPartnerAbilities : 0;
    regs[kPhyPartner1000] = plugged ? kPartner1000Abilities : 0;
}

extern "C" void hk_switch_wire_send(unsigned port, const void* frame, size_t len) {
    // Interrupts stay masked until the inner block has released the mutex.
    unsigned long flags = hk_irq_save();
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        if (port > 1 || !model().cable[port] || !enabled(port, kRxDisable) || len < kHeader) {
            drop();
        } else {
            const auto* bytes = static_cast<const uint8_t*>(frame);
            std::vector<uint8_t> copy(bytes, bytes + len);
            forward(copy, by_address(copy, port), port);
        }
    }
    hk_irq_restore(flags);
}

extern "C" size_t hk_switch_wire_count(unsigned port) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return port < 2 ? model().wire[port].size() : 0;
}

extern "C" long hk_switch_wire_take(unsigned port, void* buf, size_t size) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (port > 1 || model().wire[port].empty()) return -1;
    std::vector<uint8_t> frame = std::move(model().wire[port].front());
    model().wire[port].pop_front();
    // A short buffer gets only the start and the rest is lost, as the frame has left the queue; a
    // result above size shows the cut.
    std::memcpy(buf, frame.data(), size < frame.size() ? size : frame.size());
    return static_cast<long>(frame.size());
}

extern "C" size_t hk_switch_dropped(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return model().dropped;
}
