// The LED-matrix block with the backlight PWM register: words kept as written.
#include <mutex>

#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_ledm.h"
#include "hk_mmio.h"

namespace {

uint32_t g_words[HK_LEDM_SIZE / 4];

bool word_access(uint32_t offset, unsigned width) {
    if (width == 4 && offset % 4 == 0 && offset < HK_LEDM_SIZE) return true;
    hk_fault("LED-matrix block access of width %u at offset 0x%x", width, offset);
    return false;
}

// Called with the register lock held.
uint32_t read_word(void*, uint32_t offset, unsigned width) {
    return word_access(offset, width) ? g_words[offset / 4] : 0;
}

void write_word(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (word_access(offset, width)) g_words[offset / 4] = value;
}

const hk_mmio_ops kOps = {read_word, write_word};

}  // namespace

extern "C" void hk_ledm_install(void) {
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        for (uint32_t& word : g_words) word = 0;
    }
    hk_mmio_unmap(HK_LEDM_BASE);
    hk_mmio_map(HK_LEDM_BASE, HK_LEDM_SIZE, &kOps, nullptr);
}

extern "C" uint32_t hk_ledm_peek(uint32_t offset) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return word_access(offset, 4) ? g_words[offset / 4] : 0;
}

extern "C" void hk_ledm_poke(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (word_access(offset, 4)) g_words[offset / 4] = value;
}
