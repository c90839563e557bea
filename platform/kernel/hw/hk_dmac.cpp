// DMA controller model: channel registers, interrupt raw/mask/clear sets, descriptor chains
// walked by bus address, status write-back and the done bit.
#include <cstring>
#include <mutex>
#include <vector>

#include "hk_dma.h"
#include "hk_dmac.h"
#include "hk_eth.h"
#include "hk_fault.h"
#include "hk_interrupt.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_mmio.h"
#include "hk_models.h"

namespace {

// Distance between the register blocks of two channels: offset 0x5C is channel 1, register 0x04.
constexpr uint32_t kChannelStride = 0x58;
// Channel register offsets.
constexpr uint32_t kSar = 0x00, kDar = 0x08, kLlp = 0x10, kCtlLo = 0x18, kCtlHi = 0x1C,
                   kSstat = 0x20, kDstat = 0x28, kSstatar = 0x30, kDstatar = 0x38, kCfgLo = 0x40,
                   kCfgHi = 0x44;
// Interrupt sets: raw, status, mask, clear; kinds transfer, block, source, destination, error.
enum Kind { kTfr, kBlock, kSrcTran, kDstTran, kErr, kKinds };
// Raw, status, mask and clear hold one register per kind, 8 bytes apart in the order of Kind: the
// error mask is at 0x310 + 8 * 4 = 0x330.
constexpr uint32_t kRaw = 0x2C0, kStatus = 0x2E8, kMask = 0x310, kClear = 0x338,
                   kStatusInt = 0x360, kDmaCfg = 0x398, kChEn = 0x3A0;
constexpr uint32_t kCtlIntEnable = 1u << 0;
constexpr uint32_t kBlockSizeMask = 0xFFF;
constexpr uint32_t kCfgHiSourceStatus = 1u << 6, kCfgHiDestStatus = 1u << 5;
// Most blocks one call of run() moves for a channel; it stops a chain that loops without end.
constexpr unsigned kChainMax = 4096;

// Descriptor word indexes.
enum { kDescSrc, kDescDst, kDescNext, kDescCtlLo, kDescCtlHi, kDescSstat, kDescDstat };

struct Channel {
    uint32_t regs[kChannelStride / 4];
    bool enabled;
    // Set by hk_dmac_hold: the channel keeps its state but moves nothing.
    bool held;
    uint32_t current;  // bus address of the next descriptor
    hk_dmac_batch batch;
};

struct Controller {
    Channel channels[HK_DMAC_CHANNELS];
    uint32_t raw[kKinds];
    uint32_t mask[kKinds];
    uint32_t dma_cfg;
    // Gets an entry when a chain reaches its end; chains that were stopped or disabled leave none.
    std::vector<hk_dmac_batch> batches;
};

Controller g_dmac;

uint32_t& reg(Channel& ch, uint32_t offset) { return ch.regs[offset / 4]; }

// Ends the channel with an error interrupt. `current` stays at the failing descriptor and the
// batch is not recorded.
void stop(unsigned n, const char* why, uint32_t bus) {
    hk_fault("DMA channel %u: %s (bus 0x%08x)", n, why, bus);
    g_dmac.channels[n].enabled = false;
    g_dmac.raw[kErr] |= 1u << n;
}

// The three-bit field is a power of two in bytes: 3 means 8. move_block reads the source width at
// shift 4 and the destination width at shift 1.
unsigned width_of(uint32_t ctl_lo, unsigned shift) { return 1u << ((ctl_lo >> shift) & 7); }

// Moves one block; false when the channel has to wait or stopped.
bool move_block(unsigned n, uint32_t (&desc)[HK_DMAC_DESC_WORDS]) {
    Channel& ch = g_dmac.channels[n];
    uint32_t src = desc[kDescSrc], dst = desc[kDescDst];
    size_t units = desc[kDescCtlHi] & kBlockSizeMask;
    // The block size counts source-width units: 192 units of 8 bytes make 1536 bytes.
    size_t block_bytes = units * width_of(desc[kDescCtlLo], 4);
    if (hk::eth_rx_source(src)) {
        // No frame yet: the descriptor stays as it is and the channel stays enabled, so a later
        // run tries again.
        if (!hk::eth_rx_ready()) return false;
        size_t len = 0;
        const uint8_t* frame = hk::eth_rx_front(&len);
        unsigned width = width_of(desc[kDescCtlLo], 1);
        // Rounds up to whole destination units: a frame of 61 bytes with width 8 takes (61 + 7) /
        // 8 * 8 = 64.
        size_t bytes = (len + width - 1) / width * width;
        void* target = bytes <= block_bytes ? hk::bus_span(dst, bytes) : nullptr;
        // Reached for a frame larger than the block as well as for a target outside memory. The
        // frame is not popped.
        if (!target) {
            stop(n, "receive transfer beyond its block", dst);
            return false;
        }
        // Zeroes the padding behind the frame, so no old memory contents remain there.
        std::memset(target, 0, bytes);
        std::memcpy(target, frame, len);
        // Has to come before eth_rx_pop, while the frame is still at the front of the queue.
        if (reg(ch, kCfgHi) & kCfgHiSourceStatus) desc[kDescSstat] = hk::eth_bus_read(reg(ch, kSstatar));
        // Replaces the block size with the amount received, in source units: 64 bytes of width 8
        // give 8.
        desc[kDescCtlHi] = HK_DMAC_DONE | static_cast<uint32_t>(bytes / width_of(desc[kDescCtlLo], 4));
        hk::eth_rx_pop();
        return true;
    }
    const void* source = hk::bus_span(src, block_bytes);
    if (!source || src % 8) {
        stop(n, "transmit transfer beyond its block or unaligned", src);
        return false;
    }
    std::vector<uint8_t> data(static_cast<const uint8_t*>(source),
                              static_cast<const uint8_t*>(source) + block_bytes);
    if (!hk::eth_tx_write(dst, data.data(), data.size(), src)) {
        stop(n, "transfer to no port", dst);
        return false;
    }
    if (reg(ch, kCfgHi) & kCfgHiDestStatus) desc[kDescDstat] = hk::eth_bus_read(reg(ch, kDstatar));
    // Unlike on receive, the block size stays and only the done bit is added.
    desc[kDescCtlHi] |= HK_DMAC_DONE;
    return true;
}

// Follows the chain until it ends, has to wait, fails, or meets a descriptor that is already done.
// While waiting the channel stays enabled, and the next run continues at `current`.
void run(unsigned n) {
    Channel& ch = g_dmac.channels[n];
    for (unsigned moved = 0; ch.enabled && !ch.held; ++moved) {
        if (moved >= kChainMax) {
            stop(n, "descriptor chain without end", ch.current);
            break;
        }
        uint32_t desc[HK_DMAC_DESC_WORDS];
        void* at = hk::bus_span(ch.current, sizeof desc);
        if (!at) {
            stop(n, "descriptor outside memory", ch.current);
            break;
        }
        // Works on a copy that is written back only after a successful move, so a waiting or
        // failed block leaves the descriptor in memory unchanged.
        std::memcpy(desc, at, sizeof desc);
        if (desc[kDescCtlHi] & HK_DMAC_DONE) break;  // not given back yet
        // Only descriptors that feed the transmit FIFO from memory count as frames; the others
        // count as descriptors alone.
        bool data = !hk::eth_rx_source(desc[kDescSrc]) &&
                    desc[kDescDst] == HK_ETH_BUS + HK_ETH_TX_FIFO;
        if (!move_block(n, desc)) break;
        std::memcpy(at, desc, sizeof desc);
        ++ch.batch.descriptors;
        if (data) ++ch.batch.frames;
        // The block interrupt needs the descriptor's enable bit, whereas the transfer interrupt at
        // the end of the chain is set regardless.
        if (desc[kDescCtlLo] & kCtlIntEnable) g_dmac.raw[kBlock] |= 1u << n;
        ch.current = desc[kDescNext];
        if (ch.current == 0) {
            ch.enabled = false;
            g_dmac.raw[kTfr] |= 1u << n;
            g_dmac.batches.push_back(ch.batch);
        }
    }
}

// One raise is enough for all kinds and channels. Raw bits stay until cleared, so an unmasked one
// raises the interrupt again after every run.
void update_line() {
    for (unsigned kind = 0; kind < kKinds; ++kind)
        if (g_dmac.raw[kind] & g_dmac.mask[kind]) {
            hk_irq_raise(HK_IRQ_DMAC0);
            return;
        }
}

void run_all() {
    for (unsigned n = 0; n < HK_DMAC_CHANNELS; ++n) run(n);
    update_line();
}

// Mask and enable registers: bits 15..8 say which of bits 7..0 are written.
void write_enabled_bits(uint32_t& target, uint32_t value) {
    // 0x0101 sets bit 0, 0x0100 clears it and 0x0001 changes nothing, so one channel can be
    // changed without reading the register first.
    uint32_t which = (value >> 8) & 0xFF;
    target = (target & ~which) | (value & which);
}

void enable_channels(uint32_t value) {
    uint32_t before = 0;
    for (unsigned n = 0; n < HK_DMAC_CHANNELS; ++n) before |= g_dmac.channels[n].enabled ? 1u << n : 0;
    uint32_t after = before;
    write_enabled_bits(after, value);
    for (unsigned n = 0; n < HK_DMAC_CHANNELS; ++n) {
        Channel& ch = g_dmac.channels[n];
        bool on = (after >> n) & 1;
        // A channel that already runs is left alone; enabling it again does not send it back to
        // the start of its chain.
        if (on && !ch.enabled) {
            if (!(g_dmac.dma_cfg & 1)) {
                hk_fault("DMA channel %u started while the controller is off", n);
                continue;
            }
            ch.enabled = true;
            // The low two bits of the list pointer are not part of the address: 0x1003 starts at
            // 0x1000.
            ch.current = reg(ch, kLlp) & ~3u;
            ch.batch = hk_dmac_batch{n, ch.current, 0, 0};
        } else if (!on) {
            // Disabling ends the chain without a transfer interrupt or a batch entry.
            ch.enabled = false;
        }
    }
}

uint32_t read_reg(uint32_t offset) {
    if (offset < HK_DMAC_CHANNELS * kChannelStride) {
        Channel& ch = g_dmac.channels[offset / kChannelStride];
        return reg(ch, offset % kChannelStride);
    }
    for (unsigned kind = 0; kind < kKinds; ++kind) {
        if (offset == kRaw + 8 * kind) return g_dmac.raw[kind];
        // Status is not stored but worked out from raw and mask, so a mask change shows at once.
        if (offset == kStatus + 8 * kind) return g_dmac.raw[kind] & g_dmac.mask[kind];
        if (offset == kMask + 8 * kind) return g_dmac.mask[kind];
    }
    if (offset == kStatusInt) {
        // One bit per kind, whichever channel caused it: an unmasked error on channel 2 reads as 1
        // << 4 = 0x10.
        uint32_t any = 0;
        for (unsigned kind = 0; kind < kKinds; ++kind)
            any |= (g_dmac.raw[kind] & g_dmac.mask[kind]) ? 1u << kind : 0;
        return any;
    }
    if (offset == kDmaCfg) return g_dmac.dma_cfg;
    if (offset == kChEn) {
        uint32_t en = 0;
        for (unsigned n = 0; n < HK_DMAC_CHANNELS; ++n) en |= g_dmac.channels[n].enabled ? 1u << n : 0;
        return en;
    }
    return 0;
}

uint32_t mmio_read(void*, uint32_t offset, unsigned width) {
    if (width != 4) {
        hk_fault("DMA controller access of width %u", width);
        return 0;
    }
    return read_reg(offset);
}

void mmio_write(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (width != 4) {
        hk_fault("DMA controller access of width %u", width);
        return;
    }
    if (offset < HK_DMAC_CHANNELS * kChannelStride) {
        reg(g_dmac.channels[offset / kChannelStride], offset % kChannelStride) = value;
    } else if (offset == kDmaCfg) {
        g_dmac.dma_cfg = value;
    } else if (offset == kChEn) {
        enable_channels(value);
    } else {
        bool known = false;
        for (unsigned kind = 0; kind < kKinds; ++kind) {
            if (offset == kMask + 8 * kind) {
                write_enabled_bits(g_dmac.mask[kind], value);
                known = true;
            } else if (offset == kClear + 8 * kind) {
                // Writing 1 clears a bit and 0 leaves it, so a handler can acknowledge just the
                // channels it has seen.
                g_dmac.raw[kind] &= ~value;
                known = true;
            }
        }
        if (!known) hk_fault("write of 0x%x to DMA controller offset 0x%x", value, offset);
    }
    // Any register write may have made work possible or unmasked a pending interrupt, so the
    // channels run and the line is updated right away.
    run_all();
}

const hk_mmio_ops kOps = {mmio_read, mmio_write};

// Keeps the array index in range: after the fault an unknown channel is treated as channel 0.
unsigned checked(unsigned channel) {
    if (channel < HK_DMAC_CHANNELS) return channel;
    hk_fault("no DMA channel %u", channel);
    return 0;
}

}  // namespace

// Takes no lock, unlike devices_tick, so the caller must already hold hk::mmio_mutex.
void hk::dmac_kick() { run_all(); }

void hk::devices_tick() {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    run_all();
}

// Returns unmasked events as bits: 1 transfer, 2 block, 4 error. A finished chain with its last
// block flagged gives 3 if both kinds are unmasked.
unsigned hk::dmac_channel_status(unsigned channel) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    uint32_t bit = 1u << channel;
    return ((g_dmac.raw[kTfr] & g_dmac.mask[kTfr] & bit) ? 1u : 0) |
           ((g_dmac.raw[kBlock] & g_dmac.mask[kBlock] & bit) ? 2u : 0) |
           ((g_dmac.raw[kErr] & g_dmac.mask[kErr] & bit) ? 4u : 0);
}

extern "C" void hk_dmac_install(void) {
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        // Cleared member by member, because the controller holds a std::vector and must not be
        // overwritten with memset as a whole.
        g_dmac.batches.clear();
        for (Channel& ch : g_dmac.channels) {
            std::memset(ch.regs, 0, sizeof ch.regs);
            ch.enabled = ch.held = false;
            ch.current = 0;
            ch.batch = hk_dmac_batch{};
        }
        std::memset(g_dmac.raw, 0, sizeof g_dmac.raw);
        std::memset(g_dmac.mask, 0, sizeof g_dmac.mask);
        g_dmac.dma_cfg = 0;
    }
    hk_mmio_unmap(HK_DMAC_BASE);
    hk_mmio_map(HK_DMAC_BASE, HK_DMAC_SIZE, &kOps, nullptr);
}

extern "C" uint32_t hk_dmac_peek(uint32_t offset) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return read_reg(offset);
}

extern "C" void hk_dmac_hold(unsigned channel, int hold) {
    unsigned long flags = hk_irq_save();
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        g_dmac.channels[checked(channel)].held = hold != 0;
        // Work that gathered during the hold is done now instead of at the next tick.
        if (!hold) run_all();
    }
    hk_irq_restore(flags);
}

extern "C" void hk_dmac_skip(unsigned channel, unsigned count) {
    unsigned long flags = hk_irq_save();
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        Channel& ch = g_dmac.channels[checked(channel)];
        // Moves `current` along the chain without changing descriptors or the batch counts; stops
        // early at the end of the chain or at a descriptor that cannot be read.
        for (unsigned i = 0; i < count && ch.current; ++i) {
            uint32_t desc[HK_DMAC_DESC_WORDS];
            if (hk_bus_read(ch.current, desc, sizeof desc)) break;
            ch.current = desc[kDescNext];
        }
    }
    hk_irq_restore(flags);
}

extern "C" size_t hk_dmac_batch_count(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return g_dmac.batches.size();
}

extern "C" int hk_dmac_batch_get(size_t index, hk_dmac_batch* out) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Beyond the last batch `out` is left unchanged. Otherwise the entry is copied under the lock,
    // since a running channel may add to the vector.
    if (index >= g_dmac.batches.size()) return -1;
    *out = g_dmac.batches[index];
    return 0;
}
