// Chip-control words of the system-on-chip: plain storage, with the switch clock bit timed.
#include <cstring>
#include <mutex>

#include "hk_chipc.h"
#include "hk_clock.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_mmio.h"
#include "hk_models.h"

namespace {

// Places the auxiliary window in the same offset space as the main one, so that one set of
// functions serves both.
constexpr uint32_t kAuxOffset = HK_CHIPC_AUX_BASE - HK_CHIPC_BASE;

struct ChipControl {
    uint32_t words[HK_CHIPC_SIZE / 4];
    uint32_t aux[HK_CHIPC_AUX_SIZE / 4];
    // Bus time of the switch clock bit's last change from 0 to 1; meaningful only while the bit is
    // set.
    uint64_t clock_since_ns;
};

ChipControl g_chipc;

// Checks offsets that callers pass to peek and poke: aligned to 4 and inside one of the two
// windows. word_at relies on this, as it does no range check of its own.
bool known(uint32_t offset) {
    if (offset % 4 == 0 && (offset < HK_CHIPC_SIZE ||
                            (offset >= kAuxOffset && offset - kAuxOffset < HK_CHIPC_AUX_SIZE)))
        return true;
    hk_fault("no chip-control word at offset 0x%x", offset);
    return false;
}

uint32_t& word_at(uint32_t offset) {
    if (offset >= kAuxOffset) return g_chipc.aux[(offset - kAuxOffset) / 4];
    return g_chipc.words[offset / 4];
}

void store(uint32_t offset, uint32_t value) {
    uint32_t& word = word_at(offset);
    // Only the change from 0 to 1 takes the time. Writing the bit again while it is set keeps the
    // old start, and clearing and setting it starts anew.
    if (offset == HK_CHIPC_SWITCH_CLOCK_WORD && !(word & HK_CHIPC_SWITCH_CLOCK_BIT) &&
        (value & HK_CHIPC_SWITCH_CLOCK_BIT))
        g_chipc.clock_since_ns = hk_bus_time_ns();
    word = value;
}

bool word_width(unsigned width, uint32_t offset) {
    if (width == 4) return true;
    hk_fault("chip-control access of width %u at offset 0x%x", width, offset);
    return false;
}

// Registers are accessed as whole words; another width raises a fault and reads as 0.
uint32_t read_main(void*, uint32_t offset, unsigned width) {
    return word_width(width, offset) ? word_at(offset) : 0;
}

void write_main(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (word_width(width, offset)) store(offset, value);
}

uint32_t read_aux(void*, uint32_t offset, unsigned width) {
    // Offset 4 of the auxiliary window becomes kAuxOffset + 4, which word_at resolves to aux[1].
    return read_main(nullptr, offset + kAuxOffset, width);
}

void write_aux(void*, uint32_t offset, unsigned width, uint32_t value) {
    write_main(nullptr, offset + kAuxOffset, width, value);
}

const hk_mmio_ops kMainOps = {read_main, write_main};
const hk_mmio_ops kAuxOps = {read_aux, write_aux};

}  // namespace

// Takes no lock, so the caller must hold hk::mmio_mutex, as hk_chipc_switch_clock_since does.
// `since_ns` is written only when the clock is on.
bool hk::chipc_switch_clock(uint64_t* since_ns) {
    if (!(g_chipc.words[HK_CHIPC_SWITCH_CLOCK_WORD / 4] & HK_CHIPC_SWITCH_CLOCK_BIT)) return false;
    *since_ns = g_chipc.clock_since_ns;
    return true;
}

extern "C" void hk_chipc_install(void) {
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        // Also clears the switch clock bit, so the clock counts as off until it is set again.
        std::memset(&g_chipc, 0, sizeof g_chipc);
    }
    // Removing the old windows first lets the model be installed repeatedly.
    hk_mmio_unmap(HK_CHIPC_BASE);
    hk_mmio_unmap(HK_CHIPC_AUX_BASE);
    hk_mmio_map(HK_CHIPC_BASE, HK_CHIPC_SIZE, &kMainOps, nullptr);
    hk_mmio_map(HK_CHIPC_AUX_BASE, HK_CHIPC_AUX_SIZE, &kAuxOps, nullptr);
}

extern "C" uint32_t hk_chipc_peek(uint32_t offset) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return known(offset) ? word_at(offset) : 0;
}

extern "C" void hk_chipc_poke(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (known(offset)) store(offset, value);
}

extern "C" int hk_chipc_switch_clock_since(uint64_t* since_ns) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return hk::chipc_switch_clock(since_ns) ? 1 : 0;
}
