// The expansion module loaded after the keypad module, both as the kernel keeps them (each
// with its own parameters of like names): the keypad's hardware version names the board.
#include <gtest/gtest.h>

#include <string>

#include "hk_board.h"
#include "hk_chipc.h"
#include "hk_expchain.h"
#include "hk_gpio.h"
#include "hk_keymatrix.h"
#include "hk_keypad_mcu.h"
#include "hk_ledm.h"
#include "hk_module.h"
#include "hk_proc.h"
#include "hk_sleep.h"
#include "hk_vfs.h"
#include "support/kernel_host.h"

namespace {

constexpr int kEFAULT = 14;
constexpr unsigned kExpMajor = 13, kExpMinor = 192;

class KeypadFirstTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        hk_chipc_install();
        hk_gpio_install();
        hk_keymatrix_install();
        hk_ledm_install();
        hk_board_set_cap(4, 0, 1);  // the LED-matrix controller
        hk_sleep_set_instant(1);
        hk_expchain_install(HK_EXPCHAIN_PROTO00, HK_EXPCHAIN_SDAO, HK_EXPCHAIN_SDAI);
        // The keypad microcontroller names board 28 in byte 2 of its hardware version answer.
        hk_keypad_mcu_install(HK_KEYPAD_MCU_PROTO20);
        hk_keypad_mcu_answer(4, 14, 0x0102'1C00'3300'4455ull, 64);
    }
    void TearDown() override {
        for (const char* name : {"sidecardrv", "keypad"})
            if (hk_module_loaded(name)) {
                EXPECT_EQ(hk_module_unload(name), 0) << name;
            }
        KernelHostTest::TearDown();
    }
    static std::string proc_read(const char* path) {
        char buf[64];
        long long pos = 0;
        long n = hk_proc_read(path, buf, sizeof buf, &pos);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    static bool exp_exists() {
        file* f = nullptr;
        if (hk_open(kExpMajor, kExpMinor, HK_O_RDONLY, &f) != 0) return false;
        hk_close(f);
        return true;
    }
};

TEST_F(KeypadFirstTest, TheKeypadNamesTheBoard) {
    // Alone, the expansion module does not know the board.
    EXPECT_EQ(hk_module_load("sidecardrv", "use_idle_interval=2"), -kEFAULT);
    EXPECT_EQ(support::printk_matching("sidecardrv:NOT identify device").size(), 1u);
    ASSERT_EQ(hk_module_load("keypad", "use_debug=0"), 0);
    EXPECT_EQ(phone_hwversion[6], 28);
    ASSERT_EQ(hk_module_load("sidecardrv", "use_idle_interval=2 use_debug=1"), 0);
    EXPECT_EQ(support::printk_matching("sidecardrv Done").size(), 1u);
    EXPECT_TRUE(exp_exists());
    // Each module keeps its own parameter of the same name.
    EXPECT_EQ(proc_read("/proc/keypad/dbg"), "use_debug=0\n");
    EXPECT_EQ(proc_read("/proc/sidecardrv/dbg"), "use_debug=1\n");
    ASSERT_EQ(hk_module_unload("sidecardrv"), 0);
    EXPECT_FALSE(exp_exists());
    ASSERT_EQ(hk_module_unload("keypad"), 0);
}

}  // namespace
