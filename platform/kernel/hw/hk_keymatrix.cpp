// The keypad matrix controller: status words from the keys held, the set-up registers as plain
// storage, and interrupt 48 for a change while enabled with its interrupt on.
#include <mutex>

#include "hk_fault.h"
#include "hk_interrupt.h"
#include "hk_internal.h"
#include "hk_keymatrix.h"
#include "hk_mmio.h"

namespace {

// Models a keypad matrix whose held keys live in one table and are turned into status words at the
// moment of reading, so no copy can go stale. Register accesses come through kOps, key changes
// through hk_keymatrix_set, and both work on the single Matrix under its mutex. A change raises
// the interrupt at once when the control word is armed; otherwise it is remembered and delivered
// by the control write that arms it.
constexpr uint32_t kStatusWords = 5, kRowMask = 0x1FF, kHighShift = 16;
constexpr uint32_t kArmed = HK_KEYMATRIX_ENABLE | HK_KEYMATRIX_INTERRUPT;

struct Matrix {
    std::mutex mutex;
    bool pressed[HK_KEYMATRIX_ROWS][HK_KEYMATRIX_COLUMNS] = {};
    uint32_t words[HK_KEYMATRIX_SIZE / 4] = {};
    bool changed = false;  // keys changed while no interrupt could be raised
};

// The instance is never deleted, so its mutex stays usable while other static objects are
// destroyed at exit.
Matrix& matrix() {
    static Matrix* instance = new Matrix;
    return *instance;
}

// Column c's rows: a pressed key's bit is 0.
uint32_t column_value_locked(unsigned column) {
    uint32_t value = kRowMask;
    for (unsigned row = 0; row < HK_KEYMATRIX_ROWS; ++row)
        if (matrix().pressed[row][column]) value &= ~(1u << row);
    // With only row 2 held, this is 0x1FF with bit 2 cleared, 0x1FB.
    return value;
}

// Status word w holds column 2w in its high half and column 2w + 1 in its low half.
uint32_t status_locked(unsigned word) {
    return column_value_locked(2 * word) << kHighShift | column_value_locked(2 * word + 1);
}

// Both bits must be set; enable or interrupt alone leaves changes pending.
bool armed_locked() { return (matrix().words[HK_KEYMATRIX_CONTROL / 4] & kArmed) == kArmed; }

bool word_access(uint32_t offset, unsigned width) {
    if (width == 4 && offset % 4 == 0 && offset < HK_KEYMATRIX_SIZE) return true;
    hk_fault("keypad controller access of width %u at offset 0x%x", width, offset);
    return false;
}

uint32_t read_word(void*, uint32_t offset, unsigned width) {
    if (!word_access(offset, width)) return 0;
    std::lock_guard<std::mutex> lock(matrix().mutex);
    return offset / 4 < kStatusWords ? status_locked(offset / 4) : matrix().words[offset / 4];
}

void write_word(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (!word_access(offset, width)) return;
    bool raise = false;
    {
        std::lock_guard<std::mutex> lock(matrix().mutex);
        if (offset / 4 < kStatusWords) return;
        matrix().words[offset / 4] = value;
        // The new control word is stored before this test, so armed_locked judges the value just
        // written. Clearing changed makes many remembered changes yield one interrupt.
        if (offset == HK_KEYMATRIX_CONTROL && armed_locked() && matrix().changed) {
            matrix().changed = false;
            raise = true;
        }
    }
    // Raised after the mutex is released, so whatever the interrupt sets off can read the
    // registers without blocking on it.
    if (raise) hk_irq_raise(HK_KEYMATRIX_IRQ);
}

const hk_mmio_ops kOps = {read_word, write_word};

}  // namespace

extern "C" void hk_keymatrix_install(void) {
    {
        std::lock_guard<std::mutex> lock(matrix().mutex);
        for (auto& row : matrix().pressed)
            for (bool& key : row) key = false;
        for (uint32_t& word : matrix().words) word = 0;
        matrix().changed = false;
    }
    hk_mmio_unmap(HK_KEYMATRIX_BASE);
    hk_mmio_map(HK_KEYMATRIX_BASE, HK_KEYMATRIX_SIZE, &kOps, nullptr);
}

extern "C" void hk_keymatrix_set(const hk_key_change* changes, size_t count) {
    bool raise = false;
    {
        std::lock_guard<std::mutex> lock(matrix().mutex);
        for (size_t i = 0; i < count; ++i) {
            if (changes[i].row >= HK_KEYMATRIX_ROWS || changes[i].column >= HK_KEYMATRIX_COLUMNS) {
                hk_fault("no matrix key at row %u column %u", changes[i].row, changes[i].column);
                // A bad entry is skipped and the rest of the batch still applies.
                continue;
            }
            matrix().pressed[changes[i].row][changes[i].column] = changes[i].pressed != 0;
        }
        // One interrupt covers the whole batch, and the keys are not compared with their old
        // state, so a batch that alters nothing counts too.
        if (armed_locked())
            raise = true;
        else
            matrix().changed = true;
    }
    if (raise) hk_irq_raise(HK_KEYMATRIX_IRQ);
}

extern "C" uint32_t hk_keymatrix_peek(uint32_t offset) {
    if (!word_access(offset, 4)) return 0;
    std::lock_guard<std::mutex> lock(matrix().mutex);
    return offset / 4 < kStatusWords ? status_locked(offset / 4) : matrix().words[offset / 4];
}
