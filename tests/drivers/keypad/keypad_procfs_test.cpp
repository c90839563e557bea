// /proc/keypad: each entry's text and what its writes do, the refusals of malformed or unsafe
// writes, and the access rights of the entries.
#include <gtest/gtest.h>

#include <string>

#include "hk_input.h"
#include "hk_ledm.h"
#include "hk_proc.h"
#include "hk_user.h"
#include "keypad_fixture.h"
#include "keypad_flick.h"
#include "keypad_hook.h"
#include "keypad_led.h"
#include "keypad_main.h"
#include "keypad_misc.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

// Refusals are the kernel's negated errno numbers, so they compare directly with the long that a
// write returns; an accepted write returns its byte count instead.
constexpr long kEINVAL = -22, kEFAULT = -14, kEACCES = -13, kEISDIR = -21;

class ProcTest : public KeypadTest {
protected:
    void SetUp() override {
        KeypadTest::SetUp();
        // The hook line is set high before any test loads the module; the hook_sta=1 expected
        // further down depends on it.
        hk_gpio_set_input(KEYPAD_HOOK_GPIO, 1);
    }
    // The module on a microcontroller of `protocol`; the log and frames cleared.
    void load_on(int protocol) {
        // The microcontroller has to be installed before the load, because the protocol is
        // detected while the module comes up. Clearing afterwards keeps the detection frames out
        // of the frame counts in the tests.
        hk_keypad_mcu_install(protocol);
        ASSERT_EQ(load(), 0);
        hk_keypad_mcu_frames_clear();
        hk_input_record_clear();
    }
    // A write that is taken whole.
    static void taken(const std::string& path, const std::string& text) {
        // The returned count must be the full length of the text, even where the handler uses only
        // part of it or ignores the value.
        EXPECT_EQ(proc_write(path, text), static_cast<long>(text.size())) << path << " " << text;
    }
};

TEST_F(ProcTest, VersionAndDebugLevel) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    std::string ver = proc_read("/proc/keypad/ver");
    // rfind with position 0 is a prefix test: version and label are fixed, while the text after
    // "Build at:" is left open because it changes with the build.
    EXPECT_EQ(ver.rfind(std::string("Version :") + KEYPAD_VERSION + "\nBuild at:", 0), 0u) << ver;
    EXPECT_EQ(proc_read("/proc/keypad/dbg"), "use_debug=0\n");
    taken("/proc/keypad/dbg", "2\n");
    EXPECT_EQ(use_debug, 2);
    // A negative level is accepted as a write but leaves the level alone. The level in force is
    // logged both times, which is why "use_debug=2" is found twice.
    taken("/proc/keypad/dbg", "-1");
    EXPECT_EQ(use_debug, 2);
    EXPECT_EQ(log("use_debug=2").size(), 2u);
    EXPECT_EQ(proc_write("/proc/keypad/dbg", "two"), kEINVAL);
}

TEST_F(ProcTest, LedWordBySignalOrGroup) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    // With a leading 0 the second number picks a single LED and the third its state: LED 5 on
    // gives the word 1 << 5 = 0x20. Reading with -1 returns the whole word.
    taken("/proc/keypad/led", "0 5 0x1");
    EXPECT_EQ(keypad_led_get(-1), 1u << 5);
    EXPECT_EQ(log("set signal led0 on").size(), 1u);
    std::string lines = proc_read("/proc/keypad/led");
    EXPECT_NE(lines.find("led5  : on\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("led31 : off\n"), std::string::npos) << lines;
    // The entry prints one line for each bit of the 32-bit word, lit or not.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 32);
    // A group write replaces the word instead of merging into it: bit 5 from the write above is
    // gone and exactly 0x41 remains.
    taken("/proc/keypad/led", "3 -1 0x41");
    EXPECT_EQ(keypad_led_get(-1), 0x41u);
    EXPECT_EQ(log("set group  led3 0x00000041").size(), 1u);
    EXPECT_EQ(proc_write("/proc/keypad/led", "0 5"), kEINVAL);
}

TEST_F(ProcTest, FlickerPoliciesReadAndWritten) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    taken("/proc/keypad/led_flick", "0x6 400 200");
    // Times are fitted to the 200 ms resolution: 50 is raised to 200, and 70000 comes down to
    // 65400, which is 327 steps of 200. The policy written second is listed first, as policy0.
    taken("/proc/keypad/led_flick", "0x8 50 70000");
    EXPECT_EQ(proc_read("/proc/keypad/led_flick"),
              "policy? : resolution=200 ms,max polocy=24\n"
              "policy0 : 0x00000008=200 ms/65400 ms\n"
              "policy1 : 0x00000006=400 ms/200 ms\n");
    // A policy with mask 0 and no times empties the table, so only the heading line is left.
    taken("/proc/keypad/led_flick", "0x0 0 0");
    EXPECT_EQ(proc_read("/proc/keypad/led_flick"), "policy? : resolution=200 ms,max polocy=24\n");
    // The mask must carry its 0x prefix; a plain 6 is refused although the other two numbers are
    // well formed.
    EXPECT_EQ(proc_write("/proc/keypad/led_flick", "6 400 200"), kEINVAL);
}

TEST_F(ProcTest, BacklightAndItsPwmFrequency) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    // The entry reads back the level that was reached, not the one written: 45 becomes 50, while
    // the log keeps the requested 45.
    taken("/proc/keypad/lcd_bklight", "45");
    EXPECT_EQ(proc_read("/proc/keypad/lcd_bklight"), "backlight=50\n");
    EXPECT_EQ(log("backlight=45").size(), 1u);
    // While the full-scale count is below 5 there is no frequency.
    EXPECT_EQ(proc_read("/proc/keypad/lcd_bklight_pwm"), "freq=0\n");
    // A frequency outside 50 to 200 is still taken as a write and is reported only in the log. The
    // full-scale count stays at -1, whereas 100 sets it to 50.
    taken("/proc/keypad/lcd_bklight_pwm", "250");
    EXPECT_EQ(log("NOT support freq=250,50=>200").size(), 1u);
    EXPECT_EQ(use_maxbklight, -1);
    taken("/proc/keypad/lcd_bklight_pwm", "100");
    EXPECT_EQ(log("freq=100").size(), 1u);
    EXPECT_EQ(use_maxbklight, 50);
    EXPECT_EQ(proc_read("/proc/keypad/lcd_bklight_pwm"), "freq=100\n");
}

TEST_F(ProcTest, WatchdogHookscanAndHookState) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    taken("/proc/keypad/watchdog", "5");
    EXPECT_EQ(log("watchdog=5").size(), 1u);
    EXPECT_EQ(proc_read("/proc/keypad/watchdog"), "watchdog=5\n");
    // A negative watchdog value is accepted but not sent: the only frame recorded is still the one
    // for 5, since frames() does not empty the record.
    taken("/proc/keypad/watchdog", "-3");
    EXPECT_EQ(frames().size(), 1u);
    taken("/proc/keypad/hookscan", "300");
    EXPECT_EQ(use_hookscan, 300);
    EXPECT_EQ(log("use_hookscan=300(ms)").size(), 1u);
    // A scan period of 0 is swallowed in the same way, and the 300 ms set before stay in force.
    taken("/proc/keypad/hookscan", "0");
    EXPECT_EQ(proc_read("/proc/keypad/hookscan"), "use_hookscan=300\n");
    EXPECT_EQ(proc_read("/proc/keypad/hook_sta"), "hook_sta=1\n");
    // A hook line the parameter no longer names reads as -1.
    use_hookgpio = 99;
    EXPECT_EQ(proc_read("/proc/keypad/hook_sta"), "hook_sta=-1\n");
    // The parameter is a global, so it is put back to the line the module was loaded with before
    // anything after the body uses it.
    use_hookgpio = KEYPAD_HOOK_GPIO;
}

TEST_F(ProcTest, MicrocontrollerVersionsOnUpdate) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    // The entry shows a stored copy that is all zeros until "update" is written; only that write
    // fetches the version from the microcontroller. The trailing newline that echo adds is
    // accepted.
    EXPECT_EQ(proc_read("/proc/keypad/holtek_hw"),
              "holtek_hw=0.0.0.0.0.0.0\ntry\necho update > /proc/keypad/holtek_hw\nto update.\n");
    taken("/proc/keypad/holtek_hw", "update\n");
    EXPECT_EQ(log("holtek_hw=28.1.1.0.0.0.0").size(), 1u);
    EXPECT_EQ(proc_read("/proc/keypad/holtek_hw").rfind("holtek_hw=28.1.1.0.0.0.0\n", 0), 0u);
    EXPECT_EQ(proc_write("/proc/keypad/holtek_hw", "now"), kEINVAL);
    EXPECT_EQ(proc_read("/proc/keypad/holtek_sw"), "holtek_sw=0.0\n");
    taken("/proc/keypad/holtek_sw", "update");
    EXPECT_EQ(proc_read("/proc/keypad/holtek_sw"), "holtek_sw=1.2\n");
    EXPECT_EQ(log("holtek_sw=1.2").size(), 1u);
}

TEST_F(ProcTest, RawTransfersWithinTheirBitCounts) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    // The fields are direction, command, command bits, data and data bits, so this sends command 3
    // in 4 bits followed by 7 in 8 bits.
    taken("/proc/keypad/holtek_msg", "s 0x3 4 0x7 8");
    EXPECT_EQ(log("send cmd=0x3 cmd_len=4 data=0x7 data_len=8").size(), 1u);
    auto sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 3u);
    EXPECT_EQ(sent[0].data, 7u);
    // For a read the data field is only a placeholder; the log shows what came back, here 0x102,
    // the same version that holtek_sw prints as 1.2.
    taken("/proc/keypad/holtek_msg", "r 0xe 4 0x0 16");
    EXPECT_EQ(log("recv cmd=0xe cmd_len=4 data=0x102 data_len=16").size(), 1u);
    // In order: command widths of 0 and 33, data widths of 33 and -1, an unknown direction letter,
    // and too few fields.
    for (const char* bad : {"s 0x3 0 0x7 8", "s 0x3 33 0x7 8", "s 0x3 4 0x7 33", "r 0x3 4 0x7 -1", "x 0x3 4 0x7 8",
                            "s 0x3 4"})
        EXPECT_EQ(proc_write("/proc/keypad/holtek_msg", bad), kEINVAL) << bad;
    // The two frames are the good send and the good read, so none of the refused lines reached the
    // wire.
    EXPECT_EQ(frames().size(), 2u);
}

TEST_F(ProcTest, GpioLinesOfTheBoardOnly) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    // Reading a line needs the second number as well, though it has no use for it; "g 3" is
    // refused below.
    taken("/proc/keypad/gpio", "g 29 0");
    EXPECT_EQ(log("[gpio:get]29,1").size(), 1u);
    taken("/proc/keypad/gpio", "s 31 0");
    EXPECT_EQ(hk_gpio_level(KEYPAD_HANDSFREE_GPIO), 0);
    EXPECT_EQ(log("[gpio:set]31,0").size(), 1u);
    // Direction 1 makes the line an output that starts low, and 0 turns it back into an input.
    taken("/proc/keypad/gpio", "d 40 1");
    EXPECT_TRUE(hk_gpio_is_output(40));
    EXPECT_EQ(hk_gpio_level(40), 0);
    taken("/proc/keypad/gpio", "d 40 0");
    EXPECT_FALSE(hk_gpio_is_output(40));
    for (const char* bad : {"g 64 0", "s -1 1", "x 3 1", "g 3"})
        EXPECT_EQ(proc_write("/proc/keypad/gpio", bad), kEINVAL) << bad;
}

TEST_F(ProcTest, KeyTestTakesExactlyTwoNumbers) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    use_debug = 2;
    taken("/proc/keypad/key_test", "30 1");
    EXPECT_EQ(recorded_keys(), (std::vector<std::pair<unsigned, int>>{{30, 1}}));
    EXPECT_EQ(log("keypad:key test:30 down...").size(), 1u);
    // Too few numbers, too many, and a word in place of a number are each refused, so no
    // half-parsed key is reported.
    for (const char* bad : {"30", "30 1 2", "key 1"})
        EXPECT_EQ(proc_write("/proc/keypad/key_test", bad), kEINVAL) << bad;
}

TEST_F(ProcTest, RegistersOfTheKeypadOnly) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    taken("/proc/keypad/reg", "w 0xF800D018 0x12");
    EXPECT_EQ(log("cmd[w] addr[0xf800d018] val[0x00000012]").size(), 1u);
    EXPECT_EQ(log("write 0xf800d018 => 0x00000012").size(), 1u);
    // The value is planted at offset 0x40 of the LED block and read through its bus address
    // 0xF8002040, so the block starts at 0xF8002000.
    hk_ledm_poke(0x40, 0xABC);
    taken("/proc/keypad/reg", "r 0xF8002040 0x0");
    EXPECT_EQ(log("read 0xf8002040 => 0x00000abc").size(), 1u);
    // Help still needs both numbers, but the address is not checked for it: 0x0 would be refused
    // for a read or a write.
    taken("/proc/keypad/reg", "h 0x0 0x0");
    EXPECT_EQ(log("help for /proc/keypad/reg:").size(), 1u);
    // An address outside the keypad's registers, one that is not a multiple of 4, the first one
    // past the LED block, and a line without numbers.
    for (const char* bad : {"r 0x10000000 0x0", "w 0xF8002041 0x1", "w 0xF8003000 0x1", "r"})
        EXPECT_EQ(proc_write("/proc/keypad/reg", bad), kEINVAL) << bad;
    // Reading the entry yields just a newline; register values appear in the log alone.
    EXPECT_EQ(proc_read("/proc/keypad/reg"), "\n");
}

TEST_F(ProcTest, CompatibleEntriesOfProtocol10) {
    load_on(HK_KEYPAD_MCU_PROTO10);
    // These entries take exactly one number that is not negative. The three refused writes send
    // nothing, so the frame count below is 2.
    EXPECT_EQ(proc_write("/proc/keypad/compat/led", "1 2"), kEINVAL);
    EXPECT_EQ(proc_write("/proc/keypad/compat/led", "-1"), kEINVAL);
    taken("/proc/keypad/compat/led", "1");
    EXPECT_EQ(log("led=1").size(), 1u);
    taken("/proc/keypad/compat/watchdog", "7");
    EXPECT_EQ(log("watchdog=7").size(), 1u);
    EXPECT_EQ(proc_write("/proc/keypad/compat/watchdog", "7 8"), kEINVAL);
    auto sent = frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data, 246u);
    EXPECT_EQ(sent[1].data, 7u);
    // The entry asks the microcontroller at the time of the read, so an answer installed now shows
    // up at once.
    hk_keypad_mcu_answer(2, 1, 0xBEEF, 20);
    EXPECT_EQ(proc_read("/proc/keypad/compat/fsk"), "recv fsk=0x0000beef\n");
}

TEST_F(ProcTest, EntriesAreWritableByTheAdministratorOnly) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    // Dropping the override capability leaves reading open but makes every write tried here fail
    // with EACCES before its text matters.
    hk_set_capable(HK_CAP_DAC_OVERRIDE, 0);
    EXPECT_EQ(proc_read("/proc/keypad/dbg"), "use_debug=0\n");
    EXPECT_EQ(proc_write("/proc/keypad/dbg", "2"), kEACCES);
    EXPECT_EQ(proc_write("/proc/keypad/compat/led", "1"), kEACCES);
    // The capability is restored first, so the EISDIR below is about /proc/pstn being a directory,
    // not about access.
    hk_set_capable(HK_CAP_DAC_OVERRIDE, 1);
    char buf[8];
    long long pos = 0;
    EXPECT_EQ(hk_proc_read("/proc/pstn", buf, sizeof buf, &pos), kEISDIR);
}

TEST_F(ProcTest, WritesAreParsedFromABoundedCopy) {
    load_on(HK_KEYPAD_MCU_PROTO20);
    // The text is 302 bytes long and its final x would make it malformed. It is accepted because
    // the copy that gets parsed ends before the x, yet the write still reports all 302 bytes as
    // consumed.
    std::string longer = "3" + std::string(300, ' ') + "x";
    taken("/proc/keypad/dbg", longer);
    EXPECT_EQ(use_debug, 3);
    std::string text = "1";
    // Blocking the string's own buffer makes the copy from user memory fail, which must give
    // EFAULT rather than a parse error.
    hk_user_block(text.data(), text.size());
    EXPECT_EQ(proc_write("/proc/keypad/dbg", text), kEFAULT);
    hk_user_unblock_all();
}

TEST_F(ProcTest, NoEntriesWithoutUseProcfs) {
    hk_keypad_mcu_install(HK_KEYPAD_MCU_PROTO20);
    ASSERT_EQ(load("use_procfs=0"), 0);
    EXPECT_EQ(proc_read("/proc/keypad/dbg"), "");
    char buf[8];
    long long pos = 0;
    // proc_read gives an empty string both for an empty entry and for one that does not exist; the
    // direct read tells them apart with -2, ENOENT.
    EXPECT_EQ(hk_proc_read("/proc/keypad/dbg", buf, sizeof buf, &pos), -2);
}

}  // namespace
}  // namespace keypad_test
