// Pin functions: owners of pins and the pin-function registers (four bits per pin) they set.
#include <cstdio>
#include <mutex>
#include <string>

#include "hk_fault.h"
#include "hk_gpio.h"
#include "hk_internal.h"
#include "hk_mmio.h"

namespace {

constexpr int kEINVAL = 22, kEBUSY = 16;
constexpr unsigned kPinsPerWord = 8, kFunctionBits = 4, kFunctionMask = 0xF;

struct Pins {
    std::mutex mutex;
    // Ownership is kept apart from the register words, so a direct register write changes a pin's
    // function without changing its owner.
    bool held[HK_GPIO_LINES] = {};
    std::string label[HK_GPIO_LINES];
    uint32_t words[HK_PINMUX_SIZE / 4] = {};
};

Pins& pins() {
    static Pins* instance = new Pins;
    return *instance;
}

// Pin 13 lies in word 13 / 8 = 1, so at base + 4, and its field starts at bit 4 * (13 % 8) = 20.
uintptr_t word_address(unsigned int pin) { return HK_PINMUX_BASE + 4 * (pin / kPinsPerWord); }
unsigned shift_of(unsigned int pin) { return kFunctionBits * (pin % kPinsPerWord); }

// The kernel's pin-function service writes the register as the SoC code would.
void set_function(unsigned int pin, unsigned int function) {
    uint32_t word = hk_mmio_read(word_address(pin), 4);
    // Replaces one field and keeps the other seven pins of the word. The function must fit in four
    // bits, or it would spill into the next pin; hk_gpiomux_request checks that.
    word = (word & ~(kFunctionMask << shift_of(pin))) | (function << shift_of(pin));
    hk_mmio_write(word_address(pin), 4, word);
}

bool word_access(uint32_t offset, unsigned width) {
    // These checks also keep offset / 4 inside the words array for both callbacks.
    if (width == 4 && offset % 4 == 0 && offset < HK_PINMUX_SIZE) return true;
    hk_fault("pin-function access of width %u at offset 0x%x", width, offset);
    return false;
}

uint32_t read_word(void*, uint32_t offset, unsigned width) {
    if (!word_access(offset, width)) return 0;
    std::lock_guard<std::mutex> lock(pins().mutex);
    return pins().words[offset / 4];
}

void write_word(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (!word_access(offset, width)) return;
    std::lock_guard<std::mutex> lock(pins().mutex);
    pins().words[offset / 4] = value;
}

const hk_mmio_ops kOps = {read_word, write_word};

}  // namespace

extern "C" int hk_gpiomux_request(unsigned int pin, unsigned int function, const char* label) {
    if (pin >= HK_GPIO_LINES || function > kFunctionMask) return -kEINVAL;
    {
        // The lock ends with this block because set_function goes through the mapped registers,
        // whose callbacks take the same non-recursive mutex. Holding it across that call would
        // deadlock.
        std::lock_guard<std::mutex> lock(pins().mutex);
        if (pins().held[pin]) return -kEBUSY;
        pins().held[pin] = true;
        pins().label[pin] = label ? label : "?";
    }
    set_function(pin, function);
    return 0;
}

extern "C" void hk_gpiomux_free(unsigned int pin) {
    if (pin >= HK_GPIO_LINES) {
        hk_fault("gpiomux_free of pin %u, which the board has not", pin);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pins().mutex);
        // Freeing a pin nobody holds is ignored and leaves its function alone.
        if (!pins().held[pin]) return;
        pins().held[pin] = false;
        pins().label[pin].clear();
    }
    // A freed pin goes back to function 0.
    set_function(pin, 0);
}

extern "C" unsigned int hk_gpiomux_function(unsigned int pin) {
    if (pin >= HK_GPIO_LINES) return 0;
    std::lock_guard<std::mutex> lock(pins().mutex);
    // Reads the stored word directly, without a register access.
    return (pins().words[pin / kPinsPerWord] >> shift_of(pin)) & kFunctionMask;
}

extern "C" int hk_gpiomux_label(unsigned int pin, char* buf, size_t size) {
    if (pin >= HK_GPIO_LINES) return -1;
    std::lock_guard<std::mutex> lock(pins().mutex);
    // An unheld pin gives -1; otherwise the full label length is returned even if the copy was
    // cut.
    if (!pins().held[pin]) return -1;
    if (buf && size) std::snprintf(buf, size, "%s", pins().label[pin].c_str());
    return static_cast<int>(pins().label[pin].size());
}

void hk::pinmux_install() {
    hk_mmio_unmap(HK_PINMUX_BASE);
    hk_mmio_map(HK_PINMUX_BASE, HK_PINMUX_SIZE, &kOps, nullptr);
}

void hk::pinmux_reset() {
    std::lock_guard<std::mutex> lock(pins().mutex);
    for (unsigned pin = 0; pin < HK_GPIO_LINES; ++pin) {
        pins().held[pin] = false;
        pins().label[pin].clear();
    }
    // The words are cleared in place and the register mapping stays.
    for (uint32_t& word : pins().words) word = 0;
}
