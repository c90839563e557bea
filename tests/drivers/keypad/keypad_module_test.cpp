// The module: its start prints and publishes the hardware version, fills the parameters'
// defaults by board, undoes its steps when one fails, and stops them in reverse.
#include <gtest/gtest.h>

#include <algorithm>

#include "hk_alloc.h"
#include "hk_board.h"
#include "hk_interrupt.h"
#include "hk_mmio.h"
#include "hk_module.h"
#include "hk_printk.h"
#include "hk_reset.h"
#include "keypad_fixture.h"
#include "keypad_main.h"
#include "keypad_misc.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

constexpr int kEFAULT = 14;

// The protocol-20 answer of a board: software 1.2 and the hardware bytes it names.
void answer_board(uint8_t board, uint8_t hw2 = 0, uint8_t hw5 = 0) {
    hk_keypad_mcu_install(HK_KEYPAD_MCU_PROTO20);
    uint64_t wire = 0;
    // Shifts the bytes in from the top: board 28 with the default arguments makes
    // 0x01021C0033004455. Only the low four bits of hw5 survive, in the upper half of their byte.
    for (uint8_t b : {uint8_t{1}, uint8_t{2}, board, uint8_t(hw5 << 4), uint8_t{0x33}, hw2, uint8_t{0x44},
                      uint8_t{0x55}})
        wire = wire << 8 | b;
    hk_keypad_mcu_answer(4, 14, wire, 64);
}

class ModuleTest : public KeypadTest {
protected:
    void SetUp() override {
        KeypadTest::SetUp();
        // The board number is cleared, so the one found after a load must come from the
        // microcontroller's answer.
        set_board(0);
        answer_board(28);
    }
};

// Occupies an interrupt line without sharing (flags 0), so that the driver's own request for it
// fails. The address of g_busy_owner identifies the handler again when the line is freed.
int busy_handler(int, void*) { return 1; }
int g_busy_owner;

TEST_F(ModuleTest, LoadPrintsTheVersionAndPublishesTheHardwareVersion) {
    ASSERT_EQ(load(), 0);
    auto init = log("Keypad Init:");
    ASSERT_EQ(init.size(), 1u);
    // rfind from position 0 tests for a prefix; the build time after it varies.
    EXPECT_EQ(init[0].rfind(std::string("Keypad Init:") + KEYPAD_VERSION + ",Build at ", 0), 0u) << init[0];
    // 51, 68 and 85 are the answer's bytes 0x33, 0x44 and 0x55.
    EXPECT_EQ(log("Hardware version:28.0.1.51.0.68.85").size(), 1u);
    EXPECT_EQ(log("Keypad Done").size(), 1u);
    EXPECT_EQ(phone_hwversion[6], 28);
    EXPECT_STREQ(hk_module_info("keypad", "version"), "1.8.1.8");
    EXPECT_STREQ(hk_module_info("keypad", "description"), "keypad driver");
    EXPECT_STREQ(hk_module_info("keypad", "license"), "GPL");
    unload();
    EXPECT_EQ(log("Keypad Exit.").size(), 1u);
    EXPECT_EQ(log("Keypad Done").size(), 2u);
    // Other modules still find the board after the unload.
    EXPECT_EQ(phone_hwversion[6], 28);
}

TEST_F(ModuleTest, DefaultsFollowTheBoard) {
    // The default brightness depends on the board and on hw2: board 27 gets 75 with 0x45 and 50
    // with 0x85. The last row repeats the first with explicit arguments, which win over both
    // defaults.
    struct {
        uint8_t board, hw2;
        const char* args;
        int maxbklight, hsdevcode;
    } cases[] = {
        {27, 0x45, "", 75, 83},
        {27, 0x85, "", 50, 83},
        {21, 0x7F, "", 75, 83},
        {21, 0x00, "use_compatible=0", 50, 88},
        {22, 0x45, "", 25, 83},
        {28, 0x45, "", -1, 83},
        {27, 0x45, "use_maxbklight=60 use_hsdevcode=7", 60, 7},
    };
    for (const auto& c : cases) {
        answer_board(c.board, c.hw2);
        ASSERT_EQ(load(c.args), 0) << int(c.board) << " " << c.args;
        EXPECT_EQ(use_maxbklight, c.maxbklight) << int(c.board) << " " << int(c.hw2);
        EXPECT_EQ(use_hsdevcode, c.hsdevcode) << int(c.board) << " " << c.args;
        unload();
    }
    // Boards without a backlight of the SoC load all the same.
    EXPECT_EQ(log("bklight_init").size(), 6u);
}

TEST_F(ModuleTest, AFailingStepUndoesTheOnesBefore) {
    // arrange takes away something one step needs, and release gives it back. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    struct {
        const char* message;
        void (*arrange)();
        void (*release)();
    } cases[] = {
        {"input_dev_init err", [] { hk_alloc_fail_nth(1); }, [] {}},
        {"holtek_init err", [] { hk_keypad_mcu_install(HK_KEYPAD_MCU_ABSENT); }, [] {}},
        {"keypad_dev_init err", [] { hk_request_irq(48, busy_handler, 0, "busy", &g_busy_owner); },
         [] { hk_free_irq(48, &g_busy_owner); }},
        {"hook_init err", [] { hk_request_irq(129, busy_handler, 0, "busy", &g_busy_owner); },
         [] { hk_free_irq(129, &g_busy_owner); }},
        {"led_init err", [] { hk_board_set_cap(4, 0, 0); }, [] { hk_board_set_cap(4, 0, 1); }},
        {"lcd_init err", [] { hk_gpiomux_request(35, 2, "busy"); }, [] { hk_gpiomux_free(35); }},
        {"misc_init err", [] { hk_gpio_request(KEYPAD_HANDSFREE_GPIO, "busy"); },
         [] { hk_gpio_free(KEYPAD_HANDSFREE_GPIO); }},
    };
    for (const auto& c : cases) {
        // Has to come before arrange(): it installs the microcontroller again, and after arrange()
        // it would undo the case that makes it absent.
        answer_board(28);
        c.arrange();
        EXPECT_EQ(load(), -kEFAULT) << c.message;
        EXPECT_EQ(log(c.message).size(), 1u) << c.message;
        EXPECT_TRUE(log("Keypad Done").empty()) << c.message;
        // Given back before the check, or the test's own interrupt or pin could count as left
        // behind.
        c.release();
        hk_alloc_fail_nth(0);
        // Nothing of the earlier steps is left behind.
        hk_check_quiescent();
        EXPECT_TRUE(support::take_kernel_faults().empty()) << c.message;
        hk_printk_clear();
    }
}

TEST_F(ModuleTest, EveryAllocationThatFailsFailsTheLoadCleanly) {
    ASSERT_EQ(load(), 0);
    unload();
    // The count after one good load and unload bounds the loop. An n that a load does not reach,
    // or whose failure it tolerates, gives rc 0 and a normal unload.
    long allocations = hk_alloc_count();
    std::vector<std::string> messages;
    for (long n = 1; n <= allocations; ++n) {
        answer_board(28);
        hk_alloc_fail_nth(n);
        int rc = load();
        // Disarmed before the unload and the checks, so a failure still pending cannot strike
        // there.
        hk_alloc_fail_nth(0);
        if (rc == 0) {
            unload();
        } else {
            EXPECT_EQ(rc, -kEFAULT) << n;
            for (const char* m : {"input_dev_init err", "pstn_init err", "led_init err", "holtek_init err"})
                if (!log(m).empty()) messages.push_back(m);
        }
        hk_check_quiescent();
        EXPECT_TRUE(support::take_kernel_faults().empty()) << "allocation " << n;
        hk_printk_clear();
    }
    // Taken over all passes, both steps must have failed at least once, so the loop did reach
    // their allocations.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "pstn_init err"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "led_init err"), messages.end());
}

TEST_F(ModuleTest, StopRunsInReverseOrder) {
    ASSERT_EQ(load(), 0);
    // Cleared after the load, so the first write found for each address belongs to the unload.
    hk_mmio_journal_clear();
    unload();
    // The backlight's PWM goes off, then the LED matrix pins, then the key matrix.
    auto journal = support::mmio_journal();
    auto first_write = [&](uintptr_t addr) {
        for (size_t i = 0; i < journal.size(); ++i)
            if (journal[i].op == 'W' && journal[i].addr == addr) return i;
        return journal.size();
    };
    size_t pwm = first_write(0xF8002040), ledm_pins = first_write(0xF8000118), matrix = first_write(0xF800D01C);
    // An address never written gives journal.size(). Once the matrix write is known to exist, the
    // two comparisons below also prove that the other two do.
    ASSERT_LT(matrix, journal.size());
    EXPECT_LT(pwm, ledm_pins);
    EXPECT_LT(ledm_pins, matrix);
    EXPECT_EQ(hk_gpio_label(KEYPAD_HANDSFREE_GPIO, nullptr, 0), -1);
}

}  // namespace
}  // namespace keypad_test
