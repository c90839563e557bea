// Ethernet block model: the receive FIFO and status towards the DMA controller, and the
// transmit side that rebuilds each frame from its header word and data words.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "hk_eth.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_mmio.h"
#include "hk_models.h"

namespace {

// Bit 16 has to be set in a header word; take_frame rejects a header without it.
constexpr uint32_t kHeaderMark = 0x10000;

struct RxFrame {
    std::vector<uint8_t> bytes;
    uint32_t status;
};

struct TxFrame {
    hk_eth_tx_frame info;
    std::vector<uint8_t> bytes;
};

// One instance holds all state of the block. The extern "C" functions take the MMIO mutex around
// it; the hk:: functions below take no lock themselves.
struct Block {
    std::map<uint32_t, uint32_t> words;  // control words as written
    std::deque<RxFrame> rx;
    size_t rx_overflows = 0;
    bool header_waiting = false;
    uint32_t header = 0;
    uint32_t tx_status = 0;
    std::vector<TxFrame> tx;
};

Block* g_block = new Block;  // leaked on purpose: used until the program ends

uint32_t read_offset(uint32_t offset) {
    // The two status offsets are computed from the state, so a value written there is stored in
    // words but never read back. Reading the receive status leaves the frame in the queue, and an
    // empty queue reads as 0.
    if (offset == HK_ETH_RX_STATUS) return g_block->rx.empty() ? 0 : g_block->rx.front().status;
    if (offset == HK_ETH_TX_STATUS) return g_block->tx_status;
    auto it = g_block->words.find(offset);
    return it == g_block->words.end() ? 0 : it->second;
}

uint32_t mmio_read(void*, uint32_t offset, unsigned width) {
    if (width != 4) hk_fault("Ethernet block access of width %u", width);
    return read_offset(offset);
}

void mmio_write(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (width != 4) hk_fault("Ethernet block access of width %u", width);
    g_block->words[offset] = value;
}

const hk_mmio_ops kOps = {mmio_read, mmio_write};

// Builds the word least significant byte first whatever the machine's byte order: bytes 02 05 01
// 00 give 0x00010502.
uint32_t word_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The data words of one frame: bytes from the header's first offset to its last offset.
void take_frame(const uint8_t* data, size_t len, uint32_t source) {
    if (!g_block->header_waiting) {
        hk_fault("transmit data without a header word");
        return;
    }
    // The header is used up before it is checked, so a rejected frame does not leave its header
    // behind for the next data.
    g_block->header_waiting = false;
    uint32_t header = g_block->header;
    size_t first = header & 7, last = (header >> 8) & 7;
    if (!(header & kHeaderMark) || len < 8 || len % 8) {
        hk_fault("transmit header 0x%08x with %zu data bytes", header, len);
        return;
    }
    // Data comes in units of 8 bytes; first is an offset into the first unit, last an offset into
    // the final one. Header 0x10502 with 64 bytes has first 2 and last 5: 64 - 8 + 5 + 1 - 2 = 60
    // bytes.
    size_t length = len - 8 + last + 1 - first;
    g_block->tx_status = HK_ETH_STATUS_LENGTH(length) | 1;
    // Once HK_ETH_TX_KEPT frames are held, further ones are not recorded, but they still set the
    // status and still go to the switch.
    if (g_block->tx.size() < HK_ETH_TX_KEPT) {
        // The recorded source is moved on by first, so it names the first byte kept and not the
        // start of the transfer.
        TxFrame frame{{header, source + static_cast<uint32_t>(first), length},
                      std::vector<uint8_t>(data + first, data + first + length)};
        g_block->tx.push_back(std::move(frame));
    }
    hk::switch_from_cpu(data + first, length);
}

}  // namespace

bool hk::eth_rx_source(uint32_t bus) { return bus == HK_ETH_BUS + HK_ETH_RX_FIFO; }

bool hk::eth_rx_ready() { return !g_block->rx.empty(); }

// Needs a waiting frame, so eth_rx_ready comes first. The pointer stays good while more frames are
// pushed, as a deque does not move its elements at push_back, and ends with eth_rx_pop.
const uint8_t* hk::eth_rx_front(size_t* len) {
    *len = g_block->rx.front().bytes.size();
    return g_block->rx.front().bytes.data();
}

void hk::eth_rx_pop() { g_block->rx.pop_front(); }

uint32_t hk::eth_bus_read(uint32_t bus) {
    // The lower bound is tested first so that the unsigned subtraction cannot wrap.
    if (bus < HK_ETH_BUS || bus - HK_ETH_BUS >= HK_ETH_SIZE) return 0;
    return read_offset(bus - HK_ETH_BUS);
}

// Returns true when the bus address is one of the two transmit ports. A header has to arrive
// before its data, one header for each data transfer; only the first four of its 8 bytes are used.
bool hk::eth_tx_write(uint32_t bus, const uint8_t* data, size_t len, uint32_t source) {
    if (bus == HK_ETH_BUS + HK_ETH_TX_HEADER) {
        if (len != 8) hk_fault("transmit header of %zu bytes", len);
        if (g_block->header_waiting) hk_fault("transmit header word after a header word");
        g_block->header_waiting = true;
        g_block->header = word_at(data);
        return true;
    }
    if (bus == HK_ETH_BUS + HK_ETH_TX_FIFO) {
        take_frame(data, len, source);
        return true;
    }
    return false;
}

void hk::eth_rx_push(const uint8_t* frame, size_t len, uint32_t status) {
    // A full queue and an overlong frame are both dropped and counted in the same counter.
    if (g_block->rx.size() >= HK_ETH_RX_FRAMES_MAX || len > HK_ETH_RX_LENGTH_MAX) {
        ++g_block->rx_overflows;
        return;
    }
    g_block->rx.push_back({std::vector<uint8_t>(frame, frame + len), status});
    // Comes after the push, so that eth_rx_ready already reports the frame.
    dmac_kick();
}

extern "C" void hk_eth_install(void) {
    {
        // Resets the contents in place, which keeps g_block itself unchanged, and drops the lock
        // before the mapping is replaced.
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        *g_block = Block{};
    }
    hk_mmio_unmap(HK_ETH_BASE);
    hk_mmio_map(HK_ETH_BASE, HK_ETH_SIZE, &kOps, nullptr);
}

extern "C" uint32_t hk_eth_peek(uint32_t offset) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return read_offset(offset);
}

extern "C" void hk_eth_rx_inject(const void* frame, size_t len, long status_length) {
    unsigned long flags = hk_irq_save();
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        // A status_length of 0 or more lets the status claim a length other than the real one; a
        // negative value means len. The stored bytes are always len long.
        long length = status_length >= 0 ? status_length : static_cast<long>(len);
        hk::eth_rx_push(static_cast<const uint8_t*>(frame), len, HK_ETH_STATUS_LENGTH(length) | 1);
    }
    hk_irq_restore(flags);
}

extern "C" size_t hk_eth_rx_waiting(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return g_block->rx.size();
}

extern "C" size_t hk_eth_rx_overflows(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return g_block->rx_overflows;
}

extern "C" size_t hk_eth_tx_count(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return g_block->tx.size();
}

// Returns the full frame length even if buf is smaller and got only part, so a call with a null
// buf asks for the size. An index past the end gives -1.
extern "C" long hk_eth_tx_get(size_t index, hk_eth_tx_frame* info, void* buf, size_t size) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (index >= g_block->tx.size()) return -1;
    const TxFrame& frame = g_block->tx[index];
    if (info) *info = frame.info;
    if (buf) std::memcpy(buf, frame.bytes.data(), size < frame.bytes.size() ? size : frame.bytes.size());
    return static_cast<long>(frame.bytes.size());
}

extern "C" void hk_eth_tx_clear(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Makes room for recording again; the transmit status and a waiting header stay as they are.
    g_block->tx.clear();
}
