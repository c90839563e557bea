// Fixture of the keypad driver's tests.
#include "keypad_fixture.h"

#include <cstring>

#include "hk_board.h"
#include "hk_chipc.h"
#include "hk_module.h"
#include "hk_proc.h"
#include "hk_input.h"
#include "hk_interrupt.h"
#include "hk_keymatrix.h"
#include "hk_ledm.h"
#include "keypad_flick.h"
#include "keypad_hook.h"
#include "keypad_input.h"
#include "keypad_lcd.h"
#include "keypad_led.h"
#include "keypad_matrix.h"
#include "keypad_misc.h"
#include "keypad_params.h"
#include "keypad_proto.h"
#include "keypad_pstn.h"

namespace keypad_test {

// Prepares the simulated hardware for a test, starts and stops the driver's stages, and collects
// what they produced. Successful starts are remembered in started_, which the teardown uses to
// undo them. Work is queued rather than done at once, so the helpers settle it before they return
// or read results. Event bytes are decoded here in 16-byte steps by copying each field in host
// byte order; a shorter tail is ignored, so 40 bytes give two events.
std::vector<Event> decode_events(const std::vector<uint8_t>& bytes) {
    std::vector<Event> events;
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
        Event e{};
        std::memcpy(&e.sec, &bytes[at], 4);
        std::memcpy(&e.usec, &bytes[at + 4], 4);
        std::memcpy(&e.type, &bytes[at + 8], 2);
        std::memcpy(&e.code, &bytes[at + 10], 2);
        std::memcpy(&e.value, &bytes[at + 12], 4);
        events.push_back(e);
    }
    return events;
}

// The models are installed before any stage can start on them. The parameters are globals that
// outlive a test, and starting a stage can change them, so they are set again each time.
void KeypadTest::SetUp() {
    KernelHostTest::SetUp();
    hk_chipc_install();
    hk_gpio_install();
    hk_keymatrix_install();
    hk_ledm_install();
    use_debug = 0;
    use_compatible = 1;
    use_maxbklight = -1;
    use_hookgpio = -1;
    use_ledinterval = 200;
    hk_board_set_cap(4, 0, 1);  // the LED-matrix controller
    set_board(28);
}

// Unloads the module if a test left it loaded, then stops the stages marked as started, last one
// first. A stage the test stopped itself has its mark cleared and is not stopped twice.
void KeypadTest::TearDown() {
    if (hk_module_loaded("keypad")) unload();
    for (int stage = kStages - 1; stage >= 0; --stage)
        if (started_[stage]) stop(static_cast<Stage>(stage));
    KernelHostTest::TearDown();
}

// Returns the driver's own result, so tests can check failing starts. Only a result of 0 marks the
// stage for the teardown.
int KeypadTest::try_start(Stage stage) {
    int rc = -1;
    switch (stage) {
    case kProto: rc = keypad_proto_start(); break;
    case kInput: rc = keypad_input_init(); break;
    case kPstn: rc = keypad_pstn_init(); break;
    case kLed: rc = keypad_led_init(); break;
    case kFlick: rc = keypad_flick_init(); break;
    case kMatrix: rc = keypad_matrix_init(); break;
    case kHook: rc = keypad_hook_init(); break;
    case kLcd: rc = keypad_lcd_init(); break;
    case kMisc: rc = keypad_misc_init(); break;
    case kStages: break;
    }
    started_[stage] = rc == 0;
    hk_settle();
    return rc;
}

// A failed assertion returns from this helper only; the calling test carries on.
void KeypadTest::start(Stage stage) { ASSERT_EQ(try_start(stage), 0) << "stage " << stage; }

void KeypadTest::stop(Stage stage) {
    switch (stage) {
    case kProto: keypad_proto_stop(); break;
    case kInput: keypad_input_exit(); break;
    case kPstn: keypad_pstn_exit(); break;
    case kLed: keypad_led_exit(); break;
    case kFlick: keypad_flick_exit(); break;
    case kMatrix: keypad_matrix_exit(); break;
    case kHook: keypad_hook_exit(); break;
    case kLcd: keypad_lcd_exit(); break;
    case kMisc: keypad_misc_exit(); break;
    case kStages: break;
    }
    started_[stage] = false;
}

// The microcontroller model must exist before the protocol stage talks to it. Frames and line
// changes from the start are then discarded, so a test sees just its own traffic.
void KeypadTest::start_proto(int protocol) {
    hk_keypad_mcu_install(protocol);
    start(kProto);
    hk_keypad_mcu_frames_clear();
    hk_gpio_journal_clear();
}

int KeypadTest::load(const char* args) {
    int rc = hk_module_load("keypad", args);
    hk_settle();
    return rc;
}

void KeypadTest::unload() {
    EXPECT_EQ(hk_module_unload("keypad"), 0);
    hk_settle();
}

// Reads in pieces of up to 512 bytes, with the position carried from call to call, until a read
// gives 0 or an error. A failure on the first read therefore looks like an empty file.
std::string KeypadTest::proc_read(const std::string& path) {
    std::string text;
    char buf[512];
    long long pos = 0;
    for (long n; (n = hk_proc_read(path.c_str(), buf, sizeof buf, &pos)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
}

long KeypadTest::proc_write(const std::string& path, const std::string& text) {
    return hk_proc_write(path.c_str(), text.data(), text.size());
}

// Writes both bytes, so leaving out hw5 also resets byte 5 to 0.
void KeypadTest::set_board(uint8_t board, uint8_t hw5) {
    phone_hwversion[6] = board;
    phone_hwversion[5] = hw5;
}

file* KeypadTest::open_keypad(unsigned flags) {
    file* f = nullptr;
    EXPECT_EQ(hk_open(kInputMajor, kKeypadMinor, flags, &f), 0);
    return f;
}

// A read error, including one for having nothing to read, gives an empty list, so callers cannot
// tell the two apart.
std::vector<Event> KeypadTest::read_events(file* f, size_t max) {
    hk_settle();
    std::vector<uint8_t> buf(16 * max);
    long n = hk_read(f, buf.data(), buf.size());
    if (n < 0) return {};
    buf.resize(static_cast<size_t>(n));
    return decode_events(buf);
}

// Does not consume the record: a second call returns the earlier keys again, followed by new ones,
// unless the test clears the record in between.
std::vector<std::pair<unsigned, int>> KeypadTest::recorded_keys() {
    hk_settle();
    std::vector<std::pair<unsigned, int>> keys;
    hk_input_record record;
    for (size_t i = 0; hk_input_record_get(i, &record) == 0; ++i)
        if (record.type == kEvKey) keys.emplace_back(record.code, record.value);
    return keys;
}

std::vector<hk_keypad_mcu_frame> KeypadTest::frames() {
    std::vector<hk_keypad_mcu_frame> all(hk_keypad_mcu_frame_count());
    for (size_t i = 0; i < all.size(); ++i) hk_keypad_mcu_frame_get(i, &all[i]);
    return all;
}

// Filters the shared journal of all lines down to one and keeps its order.
std::vector<hk_gpio_edge> KeypadTest::edges(unsigned gpio) {
    std::vector<hk_gpio_edge> found;
    hk_gpio_edge edge;
    for (size_t i = 0; hk_gpio_journal_get(i, &edge) == 0; ++i)
        if (edge.gpio == gpio) found.push_back(edge);
    return found;
}

}  // namespace keypad_test
