// The LED-matrix block with the backlight PWM register (words kept as written), and the
// LED-matrix layer recording its set-up and the rows it is handed.
#include <array>
#include <mutex>
#include <vector>

#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_ledm.h"
#include "hk_mmio.h"

namespace {

// Keeps two independent records: the block's register words, and the calls made to the LED-matrix
// layer. The words are plain storage reached through kOps or the peek and poke functions, under
// the shared register lock. The layer has its own mutex and stores its latest set-up and a copy of
// the rows from each write, which can be read back by index until hk::ledm_layer_reset clears
// them.
uint32_t g_words[HK_LEDM_SIZE / 4];

struct Layer {
    std::mutex mutex;
    hk_ledm_setup setup{};
    int init_error = 0;
    std::vector<std::array<uint16_t, HK_LEDM_ROWS>> writes;
};

Layer& layer() {
    static Layer* instance = new Layer;
    return *instance;
}

bool word_access(uint32_t offset, unsigned width) {
    if (width == 4 && offset % 4 == 0 && offset < HK_LEDM_SIZE) return true;
    hk_fault("LED-matrix block access of width %u at offset 0x%x", width, offset);
    return false;
}

// Called with the register lock held.
uint32_t read_word(void*, uint32_t offset, unsigned width) {
    // A refused access reads as 0, after word_access has reported it.
    return word_access(offset, width) ? g_words[offset / 4] : 0;
}

void write_word(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (word_access(offset, width)) g_words[offset / 4] = value;
}

const hk_mmio_ops kOps = {read_word, write_word};

}  // namespace

extern "C" void hk_ledm_install(void) {
    {
        // The lock covers just the clearing and is released before the mapping calls.
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        for (uint32_t& word : g_words) word = 0;
    }
    hk_mmio_unmap(HK_LEDM_BASE);
    hk_mmio_map(HK_LEDM_BASE, HK_LEDM_SIZE, &kOps, nullptr);
}

extern "C" uint32_t hk_ledm_peek(uint32_t offset) {
    // Takes the lock itself because, unlike read_word, it is not entered through the register
    // path.
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return word_access(offset, 4) ? g_words[offset / 4] : 0;
}

extern "C" void hk_ledm_poke(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (word_access(offset, 4)) g_words[offset / 4] = value;
}

extern "C" int hk_ledm_layer_init(int rows, int columns, int flag1, int flag2) {
    std::lock_guard<std::mutex> lock(layer().mutex);
    // A set error makes every init fail and leaves the previous set-up as it was, until
    // hk_ledm_fail_init(0) or a layer reset.
    if (layer().init_error) return layer().init_error;
    layer().setup = {1, rows, columns, flag1, flag2};
    return 0;
}

extern "C" void hk_ledm_layer_write(const uint16_t* rows, int count) {
    // Starts as zeros, so a short write is padded and rows past HK_LEDM_ROWS are dropped. A count
    // of 0 or less still records one all-zero entry.
    std::array<uint16_t, HK_LEDM_ROWS> kept{};
    for (int i = 0; i < count && i < HK_LEDM_ROWS; ++i) kept[static_cast<size_t>(i)] = rows[i];
    std::lock_guard<std::mutex> lock(layer().mutex);
    layer().writes.push_back(kept);
}

extern "C" void hk_ledm_layer_exit(void) {
    std::lock_guard<std::mutex> lock(layer().mutex);
    // Clears only the running mark; the sizes and flags can still be read after exit.
    layer().setup.running = 0;
}

extern "C" void hk_ledm_fail_init(int error) {
    std::lock_guard<std::mutex> lock(layer().mutex);
    layer().init_error = error;
}

extern "C" void hk_ledm_layer_setup(hk_ledm_setup* out) {
    std::lock_guard<std::mutex> lock(layer().mutex);
    *out = layer().setup;
}

extern "C" size_t hk_ledm_write_count(void) {
    std::lock_guard<std::mutex> lock(layer().mutex);
    return layer().writes.size();
}

extern "C" int hk_ledm_write_get(size_t index, uint16_t rows[HK_LEDM_ROWS]) {
    std::lock_guard<std::mutex> lock(layer().mutex);
    if (index >= layer().writes.size()) return -1;
    for (size_t i = 0; i < HK_LEDM_ROWS; ++i) rows[i] = layer().writes[index][i];
    return 0;
}

void hk::check_quiescent_ledm_layer() {
    std::lock_guard<std::mutex> lock(layer().mutex);
    // Reports a layer that was initialised without a matching exit.
    if (layer().setup.running) hk_fault("LED-matrix layer still running");
}

void hk::ledm_layer_reset() {
    std::lock_guard<std::mutex> lock(layer().mutex);
    // Covers the layer alone; the register words are cleared by hk_ledm_install.
    layer().setup = {};
    layer().init_error = 0;
    layer().writes.clear();
}
