// The LED word: the microcontroller's LED and the matrix rows with the board's row moves, and
// the LED-matrix set-up with each of its failures undone.
#include <gtest/gtest.h>

#include <array>

#include "hk_board.h"
#include "hk_chipc.h"
#include "hk_clk.h"
#include "hk_ledm.h"
#include "keypad_fixture.h"
#include "keypad_led.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

using LedTest = KeypadTest;
using Rows = std::array<uint16_t, KEYPAD_LED_ROWS>;

constexpr int kEFAULT = 14, kENODEV = 19;

// Returns the newest write, cut to KEYPAD_LED_ROWS rows. With nothing written the expectation
// fails and the rows come back dark; without the guard, count - 1 would wrap round at zero.
Rows last_rows() {
    uint16_t rows[HK_LEDM_ROWS] = {};
    size_t count = hk_ledm_write_count();
    EXPECT_GT(count, 0u);
    if (count) hk_ledm_write_get(count - 1, rows);
    Rows out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = rows[i];
    return out;
}

std::string pin_owner(unsigned pin) {
    char label[32];
    return hk_gpiomux_label(pin, label, sizeof label) < 0 ? "" : label;
}

TEST_F(LedTest, TheWordLightsTheMicrocontrollersLedAndTheMatrixRows) {
    use_debug = 2;
    start_proto(HK_KEYPAD_MCU_PROTO20);
    ASSERT_EQ(keypad_led_set(-1, 0x41), 0);
    // Bit 0 goes to the microcontroller. Bit n from 1 up goes to row (n - 1) / 6, column 2 + (n -
    // 1) % 6: bit 6 is row 0, column 7 (0x80). In the next word bit 7 is row 1, column 2 (0x04)
    // and bit 30 is row 4, column 7.
    EXPECT_EQ(last_rows(), (Rows{0x80, 0, 0, 0, 0, 0}));
    auto sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 4u);
    EXPECT_EQ(sent[0].data, 1u);
    EXPECT_EQ(log("keypad:led val=0x00000041").size(), 1u);
    // Each row takes six bits; bit 31 is row 5's first.
    ASSERT_EQ(keypad_led_set(-1, 0x80000000u | 1u << 7 | 1u << 30), 0);
    EXPECT_EQ(last_rows(), (Rows{0, 0x04, 0, 0, 0x80, 0x04}));
    // One LED at a time, by its bit (the index taken modulo 32).
    ASSERT_EQ(keypad_led_set(-1, 0), 0);
    ASSERT_EQ(keypad_led_set(5, 1), 0);
    // 69 modulo 32 is 5 again, and the value 7 just means on, so the word keeps its single bit 5.
    ASSERT_EQ(keypad_led_set(37 + 32, 7), 0);
    EXPECT_EQ(keypad_led_get(-1), 1u << 5);
    EXPECT_EQ(keypad_led_get(5), 1u);
    EXPECT_EQ(keypad_led_get(6), 0u);
    ASSERT_EQ(keypad_led_set(5, 0), 0);
    EXPECT_EQ(keypad_led_get(-1), 0u);
}

TEST_F(LedTest, SomeBoardsMoveTheRowsUp) {
    const uint32_t word = 1u << 1 | 1u << 7 | 1u << 13 | 1u << 19 | 1u << 25;  // rows 0 to 4
    // The word sets the first LED of rows 0 to 4, bit 1 + 6 * row, each seen as 0x04. On boards
    // that move the rows, row 2 ends dark and rows 0, 1, 3 and 4 are lit.
    const Rows straight{0x04, 0x04, 0x04, 0x04, 0x04, 0}, moved{0x04, 0x04, 0, 0x04, 0x04, 0};
    // The low half of hw5 decides here: board 28 moves with 2 but not with 1, board 29 with 1 but
    // not with 0, whatever the upper half holds.
    struct {
        uint8_t board, hw5;
        bool moves;
    } cases[] = {{28, 0x02, true}, {28, 0x31, false}, {28, 0x12, true}, {29, 0x01, true},
                 {29, 0x10, false}, {36, 0x00, true}, {27, 0x05, false}};
    for (const auto& c : cases) {
        set_board(c.board, c.hw5);
        keypad_led_set(-1, word);
        EXPECT_EQ(last_rows(), c.moves ? moved : straight) << int(c.board) << " " << int(c.hw5);
    }
}

TEST_F(LedTest, TwentyFourLedsExist) {
    EXPECT_EQ(keypad_led_exist(), 0x00FFFFFFu);
    EXPECT_EQ(keypad_led_count(), 24);
}

TEST_F(LedTest, SetUpProgramsTheControllerAndWritesTheWord1) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    // Poked before the start to tell kept bits from replaced ones: the low 0x5 stays, the field
    // from bit 8 goes from 0xFF to 50, and bits 19 and 20 are cleared.
    hk_ledm_poke(0, 3u << 19 | 0xFF00 | 0x5);
    start(kLed);
    for (unsigned pin : {16u, 21u, 2u, 7u}) {
        EXPECT_EQ(hk_gpiomux_function(pin), 5u) << pin;
        EXPECT_EQ(pin_owner(pin), "LEDM") << pin;
    }
    EXPECT_EQ(pin_owner(1), "");
    EXPECT_EQ(pin_owner(8), "");
    EXPECT_NE(hk_chipc_peek(0x5C) & 0x10000u, 0u);
    EXPECT_EQ(hk_clk_enabled("LED_PWM"), 1);
    EXPECT_EQ(hk_ledm_peek(0), 50u << 8 | 0x5);
    EXPECT_EQ(hk_ledm_peek(4), 4096u);
    EXPECT_EQ(hk_ledm_peek(8), 0u);
    hk_ledm_setup setup{};
    hk_ledm_layer_setup(&setup);
    EXPECT_EQ(setup.running, 1);
    EXPECT_EQ(setup.rows, 6);
    EXPECT_EQ(setup.columns, 8);
    EXPECT_EQ(setup.flag1, 1);
    EXPECT_EQ(setup.flag2, 1);
    EXPECT_EQ(last_rows(), Rows{});
    auto sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, 1u);
    // The microcontroller got 1, as for bit 0 of a word, but the word read back is still 0.
    EXPECT_EQ(keypad_led_get(-1), 0u);
    stop(kLed);
    hk_ledm_layer_setup(&setup);
    EXPECT_EQ(setup.running, 0);
    EXPECT_EQ(hk_clk_enabled("LED_PWM"), 0);
    EXPECT_EQ(pin_owner(16), "");
}

TEST_F(LedTest, SetUpFailuresUndoWhatWasDone) {
    struct {
        const char* what;
        int rc;
        const char* message;
    } cases[] = {
        {"no controller", -kENODEV, "LEDM: Not supported"},
        {"pin 19 taken", -kEFAULT, "LEDM: Unable to request GPIO pin 19"},
        {"no clock", -kEFAULT, "LEDM: Unable to find LED_PWM clock"},
        {"clock off", -kEFAULT, "LEDM: Unable to enable LED_PWM clock"},
        {"layer", -kEFAULT, "LEDML: ledmHw_Init failed"},
    };
    for (const auto& c : cases) {
        std::string what = c.what;
        // These switches are set on every pass, so each case also lifts the fault of the one
        // before and fails for its own reason alone.
        hk_board_set_cap(4, 0, what != "no controller");
        if (what == "pin 19 taken") {
            ASSERT_EQ(hk_gpiomux_request(19, 2, "other"), 0);
        }
        hk_clk_set_missing("LED_PWM", what == "no clock");
        hk_clk_set_enable_error("LED_PWM", what == "clock off" ? -5 : 0);
        hk_ledm_fail_init(what == "layer" ? -5 : 0);
        EXPECT_EQ(try_start(kLed), c.rc) << c.what;
        EXPECT_EQ(log(c.message).size(), 1u) << c.what;
        EXPECT_EQ(pin_owner(16), "") << c.what;
        EXPECT_EQ(hk_clk_enabled("LED_PWM"), 0) << c.what;
        if (what == "pin 19 taken") {
            // The undo may free only the pins it took: 16 is given back, 19 stays with its owner.
            EXPECT_EQ(pin_owner(19), "other");
            hk_gpiomux_free(19);
        }
    }
}

}  // namespace
}  // namespace keypad_test
