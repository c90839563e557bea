// GPIO lines: owners, direction and levels, edge interrupts through the banks' enable and clear
// registers, levels scripted on the bus clock, the edge journal and pin functions.
#include <gtest/gtest.h>

#include <atomic>

#include "hk_clock.h"
#include "hk_gpio.h"
#include "hk_interrupt.h"
#include "hk_mmio.h"
#include "support/kernel_host.h"

namespace {

constexpr int kEBUSY = 16, kEINVAL = 22;

// The handler is a plain function without access to the fixture, so its counter has to be static,
// and atomic because interrupts may run on another thread than the test.
class GpioTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        hk_gpio_install();
        // A static counter outlives each test, so it has to be cleared here.
        runs = 0;
    }
    static std::atomic<int> runs;
    static int count(int, void*) {
        ++runs;
        return IRQ_HANDLED;
    }
};

std::atomic<int> GpioTest::runs{0};

TEST_F(GpioTest, RequestsNameOneOwner) {
    EXPECT_EQ(hk_gpio_request(5, "first"), 0);
    EXPECT_EQ(hk_gpio_request(5, "second"), -kEBUSY);
    // Lines count from 0, so HK_GPIO_LINES is the first number out of range.
    EXPECT_EQ(hk_gpio_request(HK_GPIO_LINES, "none"), -kEINVAL);
    char label[16];
    // The result is the length of the label, 5 for "first", and -1 once the line has no owner.
    EXPECT_EQ(hk_gpio_label(5, label, sizeof label), 5);
    EXPECT_STREQ(label, "first");
    hk_gpio_free(5);
    EXPECT_EQ(hk_gpio_label(5, label, sizeof label), -1);
    // Freeing a line nobody owns is reported as a fault, which is the one taken below.
    hk_gpio_free(5);
    EXPECT_EQ(support::take_kernel_faults().size(), 1u);
}

TEST_F(GpioTest, DirectionDecidesWhoDrivesTheLine) {
    hk_gpio_set_input(7, 1);
    EXPECT_EQ(hk_gpio_get_value(7), 1);
    hk_gpio_set_value(7, 0);  // latched while the line is an input
    EXPECT_EQ(hk_gpio_get_value(7), 1);
    ASSERT_EQ(hk_gpio_direction_output(7, 0), 0);
    EXPECT_EQ(hk_gpio_level(7), 0);
    EXPECT_TRUE(hk_gpio_is_output(7));
    ASSERT_EQ(hk_gpio_direction_input(7), 0);
    // The outside level set at the start is kept while the output drives 0, and shows again once
    // the line is an input.
    EXPECT_EQ(hk_gpio_level(7), 1);
    EXPECT_EQ(hk_gpio_direction_input(HK_GPIO_LINES), -kEINVAL);
}

TEST_F(GpioTest, EdgesRaiseTheLineInterruptUnlessMasked) {
    int dev = 0;
    // Requesting the interrupt also sets the line's enable bit in its bank. The address of dev
    // identifies this handler and has to be passed again when freeing it.
    ASSERT_EQ(hk_request_irq(HK_GPIO_IRQ_BASE + 3, count, 0x1 /* rising */, "rising", &dev), 0);
    EXPECT_TRUE(hk_gpio_irq_unmasked(3));
    hk_gpio_set_input(3, 1);
    hk_settle();
    EXPECT_EQ(runs, 1);
    // A fall does not count for a rising-edge handler, but it is needed so that the next 1 is an
    // edge again.
    hk_gpio_set_input(3, 0);
    hk_settle();
    EXPECT_EQ(runs, 1);
    // Masked in the bank: the edge is latched and raises the line once unmasked.
    const uintptr_t enable = HK_GPIO_BANK0_BASE + HK_GPIO_IRQ_ENABLE;
    // Read, changed and written back, so that only bit 3 is masked.
    hk_mmio_write(enable, 4, hk_mmio_read(enable, 4) & ~(1u << 3));
    hk_gpio_set_input(3, 1);
    hk_settle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(hk_gpio_irq_latched(3));
    hk_mmio_write(enable, 4, 1u << 3);
    hk_settle();
    EXPECT_EQ(runs, 2);
    // A latched edge cleared before the unmask is gone.
    hk_mmio_write(enable, 4, 0);
    // The line is still high from before, so it has to fall first to give a new rising edge to
    // latch.
    hk_gpio_set_input(3, 0);
    hk_gpio_set_input(3, 1);
    hk_mmio_write(HK_GPIO_BANK0_BASE + HK_GPIO_IRQ_CLEAR, 4, 1u << 3);
    EXPECT_FALSE(hk_gpio_irq_latched(3));
    hk_mmio_write(enable, 4, 1u << 3);
    hk_settle();
    EXPECT_EQ(runs, 2);
    hk_free_irq(HK_GPIO_IRQ_BASE + 3, &dev);
    EXPECT_FALSE(hk_gpio_irq_unmasked(3));
}

TEST_F(GpioTest, LinesFrom32AreInTheSecondBank) {
    int dev = 0;
    ASSERT_EQ(hk_request_irq(HK_GPIO_IRQ_BASE + 40, count, 0x2 /* falling */, "falling", &dev), 0);
    EXPECT_EQ(hk_mmio_read(HK_GPIO_BANK1_BASE + HK_GPIO_IRQ_ENABLE, 4), 1u << 8);
    EXPECT_EQ(hk_mmio_read(HK_GPIO_BANK0_BASE + HK_GPIO_IRQ_ENABLE, 4), 0u);
    // The line has to be high before it can fall; this rise itself is not counted.
    hk_gpio_set_input(40, 1);
    hk_gpio_set_input(40, 0);
    hk_settle();
    EXPECT_EQ(runs, 1);
    hk_free_irq(HK_GPIO_IRQ_BASE + 40, &dev);
}

TEST_F(GpioTest, ScriptedLevelsFollowTheBusClockAndAreJournaled) {
    hk_gpio_journal_clear();
    uint64_t start = hk_bus_time_ns();
    // Times are in microseconds from the start of the script, not from the step before. The delays
    // add up to 300 us, past the second step at 250; counted from the first step it would come at
    // 350, and the level would still be 1.
    const hk_gpio_step steps[] = {{100, 1}, {250, 0}};
    hk_gpio_script(9, steps, 2);
    hk_bus_delay_ns(99000);
    EXPECT_EQ(hk_gpio_get_value(9), 0);
    hk_bus_delay_ns(1000);
    EXPECT_EQ(hk_gpio_level(9), 1);
    hk_bus_delay_ns(200000);
    EXPECT_EQ(hk_gpio_level(9), 0);
    ASSERT_EQ(hk_gpio_journal_size(), 2u);
    hk_gpio_edge edge;
    ASSERT_EQ(hk_gpio_journal_get(0, &edge), 0);
    EXPECT_EQ(edge.gpio, 9);
    EXPECT_EQ(edge.level, 1);
    EXPECT_EQ(edge.bus_ns - start, 100000u);
}

TEST_F(GpioTest, PinFunctionsAreFourBitsPerPin) {
    ASSERT_EQ(hk_gpiomux_request(35, 13, "pwm"), 0);
    // Eight pins share a 32-bit register. Pin 35 is in register 35 / 8 = 4, at offset 16, and
    // takes the four bits from (35 % 8) * 4 = 12.
    EXPECT_EQ(hk_mmio_read(HK_PINMUX_BASE + 16, 4), 0xDu << 12);
    EXPECT_EQ(hk_gpiomux_function(35), 13u);
    EXPECT_EQ(hk_gpiomux_request(35, 1, "other"), -kEBUSY);
    EXPECT_EQ(hk_gpiomux_request(HK_GPIO_LINES, 1, "none"), -kEINVAL);
    // 16 needs a fifth bit and would spill into the next pin's function.
    EXPECT_EQ(hk_gpiomux_request(36, 16, "none"), -kEINVAL);
    hk_gpiomux_free(35);
    EXPECT_EQ(hk_gpiomux_function(35), 0u);
    EXPECT_EQ(hk_gpiomux_label(35, nullptr, 0), -1);
}

}  // namespace
