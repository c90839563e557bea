// The SoC-side hardware: the key matrix and its controller set-up, the hook switch with its
// bounces, the backlight by board, and the hands-free line.
#include <gtest/gtest.h>

#include "hk_board.h"
#include "hk_chipc.h"
#include "hk_input.h"
#include "hk_interrupt.h"
#include "hk_keymatrix.h"
#include "hk_ledm.h"
#include "hk_mmio.h"
#include "keypad_fixture.h"
#include "keypad_hook.h"
#include "keypad_lcd.h"
#include "keypad_misc.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

// Runs the matrix, hook, backlight and hands-free stages against simulated hardware and checks
// both sides of them. A test prepares pins, interrupts or the board byte first, because the stages
// take these up when they start. It then starts a stage, changes an input or calls the driver, and
// looks at registers, line levels, recorded key events or log lines. Error numbers are positive
// here and negated where they are compared.
constexpr int kEFAULT = 14, kEBUSY = 16;
constexpr unsigned kClockWord = 0x5C, kClockWord1 = 0x4C;
using Keys = std::vector<std::pair<unsigned, int>>;

// Starts the input stage before each test and then empties the event record, so a test sees just
// the key events it causes itself.
class BoardTest : public KeypadTest {
protected:
    void SetUp() override {
        KeypadTest::SetUp();
        start(kInput);
        hk_input_record_clear();
    }
};

// Settles after the change so that the work it sets off is done before the caller looks at the
// result.
void press(unsigned row, unsigned column, int pressed) {
    hk_key_change change{row, column, pressed};
    hk_keymatrix_set(&change, 1);
    hk_settle();
}

// Turns a failed label lookup into an empty string, so a test can check for a released pin by
// comparing with "".
std::string pin_owner(unsigned pin) {
    char label[32];
    return hk_gpiomux_label(pin, label, sizeof label) < 0 ? "" : label;
}

std::string line_owner(unsigned gpio) {
    char label[32];
    return hk_gpio_label(gpio, label, sizeof label) < 0 ? "" : label;
}

TEST_F(BoardTest, MatrixControllerIsSetUpForScanning) {
    // The frequency is 125 times 81000, and the word at 0x14 is expected to hold one less than
    // that factor, 124.
    hk_board_set_clock_frequency(10, 81000 * 125);
    start(kMatrix);
    EXPECT_EQ(hk_keymatrix_peek(0x18), 200u);
    EXPECT_EQ(hk_keymatrix_peek(0x14), 124u);
    EXPECT_EQ(hk_keymatrix_peek(0x1C), 0x13u);  // bit 4, enabled, interrupt on
    EXPECT_NE(hk_chipc_peek(kClockWord) & 0x8000u, 0u);
    for (unsigned pin = 43; pin <= 58; ++pin) {
        EXPECT_EQ(hk_gpiomux_function(pin), 1u) << pin;
        EXPECT_EQ(pin_owner(pin), "Keypad") << pin;
    }
    stop(kMatrix);
    // Stopping clears the two low bits, enable and interrupt, and leaves bit 4: 0x13 becomes 0x10.
    EXPECT_EQ(hk_keymatrix_peek(0x1C), 0x10u);
    EXPECT_EQ(pin_owner(50), "");
}

// The expected code is row * 8 + column + 1, so row 2, column 5 gives 2 * 8 + 5 + 1 = 22.
TEST_F(BoardTest, MatrixKeysArePressedAndReleasedInRowThenColumnOrder) {
    start(kMatrix);
    press(2, 5, 1);
    press(2, 5, 0);
    EXPECT_EQ(recorded_keys(), (Keys{{22, 1}, {22, 0}}));
    hk_input_record_clear();
    // The changes are handed over together and out of order. They must come out by row and then by
    // column: (1,0), (1,4), (3,1), (8,6), which are codes 9, 13, 26 and 71.
    hk_key_change changes[] = {{3, 1, 1}, {1, 4, 1}, {1, 0, 1}, {8, 6, 1}};
    hk_keymatrix_set(changes, 4);
    EXPECT_EQ(recorded_keys(), (Keys{{9, 1}, {13, 1}, {26, 1}, {71, 1}}));
    // Columns 7 to 9 of the controller carry no keys.
    hk_input_record_clear();
    press(0, 8, 1);
    EXPECT_TRUE(recorded_keys().empty());
}

// A taken pin does not fail the start, unlike a taken interrupt. Stopping must not release a pin
// that the driver never got, so the other owner's label has to survive.
TEST_F(BoardTest, AMatrixPinTakenElsewhereIsLoggedAndKept) {
    ASSERT_EQ(hk_gpiomux_request(45, 2, "other"), 0);
    start(kMatrix);
    EXPECT_EQ(log("GPIO to keypad failed,pin=45").size(), 1u);
    press(0, 0, 1);
    EXPECT_EQ(recorded_keys(), (Keys{{1, 1}}));
    stop(kMatrix);
    EXPECT_EQ(pin_owner(45), "other");
    hk_gpiomux_free(45);
}

// Only occupies an interrupt for another owner. It is requested with no flags, hence not shared,
// so the driver's own request for that number fails.
int busy_handler(int, void*) { return 1; }

TEST_F(BoardTest, MatrixInterruptTakenElsewhereFailsTheStart) {
    // The address of this variable identifies the other owner, so the same pointer has to be
    // passed when the interrupt is freed.
    int owner = 0;
    ASSERT_EQ(hk_request_irq(48, busy_handler, 0, "other", &owner), 0);
    EXPECT_EQ(try_start(kMatrix), -kEFAULT);
    EXPECT_EQ(log("Cannot request keypad IRQ 48").size(), 1u);
    hk_free_irq(48, &owner);
}

TEST_F(BoardTest, HookReportsItsLevelAtStartAndOnEachChange) {
    hk_gpio_set_input(KEYPAD_HOOK_GPIO, 1);
    start(kHook);
    // The fixture sets this parameter to -1, so the 29 was filled in during the start.
    EXPECT_EQ(use_hookgpio, 29);
    EXPECT_EQ(line_owner(KEYPAD_HOOK_GPIO), "hook_gpio");
    EXPECT_FALSE(hk_gpio_is_output(KEYPAD_HOOK_GPIO));
    EXPECT_EQ(recorded_keys(), (Keys{{89, 1}}));
    hk_gpio_set_input(KEYPAD_HOOK_GPIO, 0);
    // Lets the low level be reported before the line rises again. Without this the two changes
    // could pass for a bounce and report nothing.
    hk_settle();
    hk_gpio_set_input(KEYPAD_HOOK_GPIO, 1);
    EXPECT_EQ(recorded_keys(), (Keys{{89, 1}, {89, 0}, {89, 1}}));
    EXPECT_TRUE(hk_gpio_irq_unmasked(KEYPAD_HOOK_GPIO));
}

TEST_F(BoardTest, AHookBounceShorterThanTwoMillisecondsReportsNothing) {
    hk_gpio_set_input(KEYPAD_HOOK_GPIO, 1);
    start(kHook);
    hk_input_record_clear();
    // Each step is a time offset and a level. The line drops at 0 and is high again at 1500,
    // inside the two milliseconds, so the level seen afterwards equals the one last reported.
    const hk_gpio_step bounce[] = {{0, 0}, {1500, 1}};
    hk_gpio_script(KEYPAD_HOOK_GPIO, bounce, 2);
    hk_settle();
    EXPECT_TRUE(recorded_keys().empty());
    EXPECT_EQ(hk_gpio_level(KEYPAD_HOOK_GPIO), 1);
    // A bounce that ends at the new level is one change.
    const hk_gpio_step settle_low[] = {{0, 0}, {500, 1}, {1000, 0}};
    hk_gpio_script(KEYPAD_HOOK_GPIO, settle_low, 3);
    hk_settle();
    EXPECT_EQ(recorded_keys(), (Keys{{89, 0}}));
}

TEST_F(BoardTest, HookInterruptTakenElsewhereFailsTheStart) {
    int owner = 0;
    ASSERT_EQ(hk_request_irq(129, busy_handler, 0, "other", &owner), 0);
    EXPECT_EQ(try_start(kHook), -kEFAULT);
    // The log carries the request's own error, -16, while the start returns -14. The hook line
    // must also be given back on this path.
    EXPECT_EQ(log("failed to request_irq,129,-16").size(), 1u);
    EXPECT_EQ(line_owner(KEYPAD_HOOK_GPIO), "");
    hk_free_irq(129, &owner);
}

// Extracts the five duty bits, 3 to 7, as a value from 0 to 31. The three bits below them are
// checked separately because a duty change must leave them set.
uint32_t pwm_field() { return (hk_ledm_peek(0x40) >> 3) & 0x1F; }

TEST_F(BoardTest, Board28DrivesThePwmDutyField) {
    start(kLcd);
    EXPECT_EQ(hk_gpiomux_function(35), 13u);
    EXPECT_EQ(pin_owner(35), "LCD Backlight");
    EXPECT_EQ(hk_ledm_peek(0x40) & 0x7u, 0x7u);
    EXPECT_EQ(pwm_field(), 31u);
    EXPECT_NE(hk_chipc_peek(kClockWord) & 0x10000u, 0u);
    EXPECT_NE(hk_chipc_peek(kClockWord1) & 0x20000u, 0u);
    // Levels work in steps of ten, rounded up: 45 acts as 50, giving field 22 and reading back 50.
    // The field falls as the level rises. Levels above 90 share field 6, while zero and negative
    // levels give 31, which reads back as 100.
    struct {
        int level;
        uint32_t field;
        int read_back;
    } cases[] = {{45, 22, 50}, {0, 31, 100}, {-3, 31, 100}, {10, 29, 10}, {11, 28, 20}, {30, 27, 30},
                 {31, 25, 40}, {60, 19, 60}, {61, 16, 70}, {80, 13, 80}, {90, 10, 90}, {91, 6, 100},
                 {200, 6, 100}};
    for (const auto& c : cases) {
        ASSERT_EQ(keypad_lcd_set(c.level), 0);
        EXPECT_EQ(pwm_field(), c.field) << c.level;
        int level = -1;
        ASSERT_EQ(keypad_lcd_get(&level), 0);
        EXPECT_EQ(level, c.read_back) << c.level;
    }
    EXPECT_EQ(hk_ledm_peek(0x40) & 0x7u, 0x7u);
    stop(kLcd);
    EXPECT_EQ(hk_ledm_peek(0x40) & 0x1u, 0u);
    EXPECT_EQ(pin_owner(35), "");
}

TEST_F(BoardTest, Board28KeepsAPwmPinFunctionSetBefore) {
    use_debug = 2;
    // Puts 0xD, the function number 13 that the previous test expects for pin 35, in place
    // beforehand. The driver then leaves the pin unrequested, so it has no owner, but still sets
    // the duty field.
    hk_mmio_write(0xF8000128, 4, 0xD << 12);
    start(kLcd);
    EXPECT_EQ(log("keypad:PWM: gpio mux_no chipcHw_REG_GPIO_MUX_MISC").size(), 1u);
    EXPECT_EQ(pin_owner(35), "");
    EXPECT_EQ(pwm_field(), 31u);
}

// Here the multiplexer's error is passed on unchanged as -16, and the start fails.
TEST_F(BoardTest, Board28FailsWhenThePwmPinIsTaken) {
    ASSERT_EQ(hk_gpiomux_request(35, 3, "other"), 0);
    EXPECT_EQ(try_start(kLcd), -kEBUSY);
    EXPECT_EQ(log("PWM: gpiomux_request failed with err=-16 pin=35").size(), 1u);
    hk_gpiomux_free(35);
}

TEST_F(BoardTest, Boards29And36SwitchGpio41) {
    for (uint8_t board : {29, 36}) {
        set_board(board);
        // The start must clear the upper four bits and keep the lower four: 0x5A becomes 0x0A.
        hk_mmio_write(0xF800012C, 4, 0x5A);
        start(kLcd);
        EXPECT_EQ(hk_mmio_read(0xF800012C, 4), 0x0Au) << int(board);
        EXPECT_EQ(line_owner(KEYPAD_BKLIGHT_GPIO), "bklight_gpio");
        EXPECT_TRUE(hk_gpio_is_output(KEYPAD_BKLIGHT_GPIO));
        EXPECT_EQ(hk_gpio_level(KEYPAD_BKLIGHT_GPIO), 0);
        int level = -1;
        // The line is active low and has no steps: 70 drives it to 0 and reads back as 1, and 0
        // drives it to 1.
        ASSERT_EQ(keypad_lcd_set(70), 0);
        EXPECT_EQ(hk_gpio_level(KEYPAD_BKLIGHT_GPIO), 0);
        ASSERT_EQ(keypad_lcd_get(&level), 0);
        EXPECT_EQ(level, 1);
        ASSERT_EQ(keypad_lcd_set(0), 0);
        EXPECT_EQ(hk_gpio_level(KEYPAD_BKLIGHT_GPIO), 1);
        ASSERT_EQ(keypad_lcd_get(&level), 0);
        EXPECT_EQ(level, 0);
        // The stage is stopped inside the loop so that the second board's start finds the line
        // free.
        stop(kLcd);
        EXPECT_EQ(line_owner(KEYPAD_BKLIGHT_GPIO), "");
    }
}

// Start, set and get each refuse an unsupported board by themselves, with one log line apiece.
TEST_F(BoardTest, OtherBoardsHaveNoBacklight) {
    set_board(27);
    EXPECT_EQ(try_start(kLcd), -kEFAULT);
    EXPECT_EQ(keypad_lcd_set(50), -kEFAULT);
    int level = 0;
    EXPECT_EQ(keypad_lcd_get(&level), -kEFAULT);
    EXPECT_EQ(log("bklight_init").size(), 1u);
    EXPECT_EQ(log("bklight_set").size(), 1u);
    EXPECT_EQ(log("bklight_get").size(), 1u);
}

TEST_F(BoardTest, HandsFreeLineStartsHighAndFollowsTheFlag) {
    use_debug = 3;
    start(kMisc);
    EXPECT_EQ(line_owner(KEYPAD_HANDSFREE_GPIO), "handfree_gpio");
    EXPECT_TRUE(hk_gpio_is_output(KEYPAD_HANDSFREE_GPIO));
    EXPECT_EQ(hk_gpio_level(KEYPAD_HANDSFREE_GPIO), 1);
    ASSERT_EQ(keypad_misc_handsfree(0), 0);
    EXPECT_EQ(hk_gpio_level(KEYPAD_HANDSFREE_GPIO), 0);
    // Any nonzero flag counts as on, so 7 raises the line as 1 would.
    ASSERT_EQ(keypad_misc_handsfree(7), 0);
    EXPECT_EQ(hk_gpio_level(KEYPAD_HANDSFREE_GPIO), 1);
    EXPECT_EQ(log("keypad:set voice hf off").size(), 1u);
    EXPECT_EQ(log("keypad:set voice hf on").size(), 1u);
    use_debug = 2;
    ASSERT_EQ(keypad_misc_handsfree(0), 0);
    // This shorter text matches both earlier messages. The count staying at 2 shows that the third
    // call logged nothing at debug level 2.
    EXPECT_EQ(log("keypad:set voice hf").size(), 2u);
}

}  // namespace
}  // namespace keypad_test
