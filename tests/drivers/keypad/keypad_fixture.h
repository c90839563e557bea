// Fixture of the keypad driver's tests: the chip-control, GPIO, key-matrix and LED-matrix models,
// the keypad microcontroller on its three lines, and the driver's stages started on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hk_gpio.h"
#include "hk_keypad_mcu.h"
#include "hk_vfs.h"
#include "support/kernel_host.h"

namespace keypad_test {

// The driver's stages in their start order; the fixture stops what a test started, in reverse.
enum Stage { kProto, kInput, kPstn, kMatrix, kHook, kLed, kFlick, kLcd, kMisc, kStages };

// An input event as a 32-bit system lays it out (16 bytes: seconds, microseconds, type, code,
// value), the layout evtest and python-evdev decode ("llHHi" with 32-bit longs).
struct Event {
    int32_t sec, usec;
    uint16_t type, code;
    int32_t value;
};
std::vector<Event> decode_events(const std::vector<uint8_t>& bytes);

constexpr uint16_t kEvSyn = 0, kEvKey = 1;
constexpr unsigned kInputMajor = 13, kKeypadMinor = 224;

class KeypadTest : public support::KernelHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a stage and expects 0; the fixture stops it.
    void start(Stage stage);
    int try_start(Stage stage);
    void stop(Stage stage);
    // The microcontroller speaking `protocol`, then the link and protocol started on it.
    void start_proto(int protocol);

    // The module on the models; hk_module_load's result. The fixture unloads it.
    int load(const char* args = "");
    void unload();

    // The board identification byte (and hardware byte 5) the driver finds published.
    static void set_board(uint8_t board, uint8_t hw5 = 0);

public:
    static file* open_keypad(unsigned flags = HK_O_RDONLY | HK_O_NONBLOCK);
    // Events waiting for `f` (read with a buffer of `max` events).
    static std::vector<Event> read_events(file* f, size_t max = 32);
    // Key events (type, code, value) that the generic event device saw, without reports.
    static std::vector<std::pair<unsigned, int>> recorded_keys();

    static std::vector<hk_keypad_mcu_frame> frames();
    // A /proc file's text, and a write of `text` to one (its result).
    static std::string proc_read(const std::string& path);
    static long proc_write(const std::string& path, const std::string& text);
    // Changes of one line, in order.
    static std::vector<hk_gpio_edge> edges(unsigned gpio);
    static std::vector<std::string> log(const std::string& text) { return support::printk_matching(text); }

private:
    bool started_[kStages] = {};
};

}  // namespace keypad_test
