// The expansion module: start and stop in order, the boards it loads on, failures that leave
// nothing, and the /proc/sidecardrv entries.
#include <cstring>

#include "hk_board.h"
#include "hk_input.h"
#include "hk_module.h"
#include "hk_printk.h"
#include "hk_proc.h"
#include "sidecardrv_fixture.h"
#include "sidecardrv_model.h"
#include "sidecardrv_params.h"
#include "sidecardrv_task.h"

namespace sidecardrv_test {
namespace {

// Passed as the parameter string of a load. The /proc switch is not in it, because the fixture
// sets use_procfs itself.
constexpr const char* kFast = "use_idle_interval=2 use_busy_interval=2";

class ModuleTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        use_procfs = 1;
        // The board is recognised from this byte, and a load fails before anything is set up if
        // the value is unknown. The tests use 28 and 21 as known boards and 22 as an unknown one.
        phone_hwversion[6] = 28;
    }
    void TearDown() override {
        // A test may have unloaded the module itself or never loaded it. When it is still loaded
        // it must go before the base fixture is torn down, since it runs on what that fixture
        // provides.
        if (hk_module_loaded("sidecardrv")) {
            EXPECT_EQ(hk_module_unload("sidecardrv"), 0);
        }
        TaskTest::TearDown();
    }
    // Reads in pieces of up to 512 bytes until the entry returns 0 or an error, with the position
    // carried from one call to the next. A missing entry gives an empty string, which the test
    // without /proc entries relies on.
    static std::string proc_read(const std::string& name) {
        std::string text;
        char buf[512];
        long long pos = 0;
        for (long n; (n = hk_proc_read(("/proc/sidecardrv/" + name).c_str(), buf, sizeof buf, &pos)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        return text;
    }
    // Returns the number of bytes taken, or a negative error code; an accepted write takes the
    // whole text.
    static long proc_write(const std::string& name, const std::string& text) {
        return hk_proc_write(("/proc/sidecardrv/" + name).c_str(), text.data(), text.size());
    }
    // Decides by opening the device and closes it at once, so the check leaves no open file
    // behind.
    static bool exp_exists() {
        file* f = nullptr;
        if (hk_open(13, 192, HK_O_RDONLY, &f) != 0) return false;
        hk_close(f);
        return true;
    }
};

TEST_F(ModuleTest, StartAndStopInOrder) {
    ASSERT_EQ(hk_module_load("sidecardrv", kFast), 0);
    EXPECT_EQ(log("sidecardrv Init:1.3.2.9-[Kestrel], Build at ").size(), 1u);
    EXPECT_TRUE(exp_exists());
    // Only the beginning is compared, because the build time that follows differs from build to
    // build.
    EXPECT_EQ(proc_read("ver").rfind("Version :1.3.2.9-[Kestrel]\nBuild at:", 0), 0u);
    // Cleared so that the first remaining line is the first one written by the unload.
    hk_printk_clear();
    // Entries made at the start go at the stop, whatever the parameter became.
    use_procfs = 0;
    ASSERT_EQ(hk_module_unload("sidecardrv"), 0);
    auto lines = support::printk_lines();
    // An assertion rather than an expectation, since front() and back() below must not be called
    // on an empty list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().text, "sidecardrv Exit.");
    EXPECT_EQ(lines.back().text, "sidecardrv Done");
    EXPECT_FALSE(exp_exists());
    long long pos = 0;
    char buf[8];
    EXPECT_LT(hk_proc_read("/proc/sidecardrv/ver", buf, sizeof buf, &pos), 0);
}

// The three failures happen at successive depths or on different resources: an unknown board, a
// clock line in use and device minors in use. All return -EFAULT, so the log line is what tells
// them apart.
TEST_F(ModuleTest, FailedStartsLeaveNothing) {
    phone_hwversion[6] = 22;
    EXPECT_EQ(hk_module_load("sidecardrv", kFast), -EFAULT);
    EXPECT_EQ(log("sidecardrv:NOT identify device").size(), 1u);
    phone_hwversion[6] = 21;
    // The link's clock line is taken: the task cannot start, the device interface goes again.
    ASSERT_EQ(hk_gpio_request(kClk, "other"), 0);
    EXPECT_EQ(hk_module_load("sidecardrv", kFast), -EFAULT);
    EXPECT_EQ(log("sidecardrv:sidecardrv_task_init err").size(), 1u);
    // The device interface comes up before the task, so a task failure has to take it down again.
    EXPECT_FALSE(exp_exists());
    // The link needs this line for the successful load at the end of the test.
    hk_gpio_free(kClk);
    // Another handler holds the minors of /dev/exp0.
    static const input_device_id none[] = {{}};
    static const file_operations no_ops{};
    input_handler other{};
    other.fops = &no_ops;
    // The same minor that exp_exists opens, so the module's own handler cannot be registered.
    other.minor = 192;
    other.name = "other";
    other.id_table = none;
    ASSERT_EQ(hk_input_register_handler(&other), 0);
    EXPECT_EQ(hk_module_load("sidecardrv", kFast), -EFAULT);
    EXPECT_EQ(log("sidecardrv:input_dev_init err").size(), 1u);
    // Must happen before the local handler goes out of scope, and before the last load, which
    // needs the minors itself.
    hk_input_unregister_handler(&other);
    EXPECT_FALSE(hk_module_loaded("sidecardrv"));
    // Without /proc entries.
    ASSERT_EQ(hk_module_load("sidecardrv", "use_procfs=0 use_idle_interval=2"), 0);
    // The module stays loaded here and is unloaded by TearDown.
    EXPECT_TRUE(proc_read("ver").empty());
}

class ProcTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // Both modules are plugged in before the load, so the first walk along the chain finds
        // them. Only the nearer one has a version given, 0x0203.
        plug(kLyra, 0x0203);
        plug(kLyra);
        ASSERT_EQ(hk_module_load("sidecardrv", kFast), 0);
        // Knowing hop 1's type is not enough to begin: the task still sends a reset to hop 1 (code
        // 12, data 59) to look for a further module. SetUp waits for that frame as well.
        ASSERT_TRUE(wait_for([] { return sidecardrv_task_hop_type(1) == SCD_TYPE_LYRA; }));
        // The walk ends looking behind hop 1.
        ASSERT_TRUE(wait_for([] {
            for (const auto& f : frames())
                if (f.kind == HK_EXPCHAIN_COMMAND && f.code == 12 && f.addr == 1 && f.data == 59) return true;
            return false;
        }));
        // Without this the frames of the walk would be counted with those of a test, as hop_led
        // also uses code 12.
        hk_expchain_frames_clear();
    }
    // Frames of command `code` sent so far, once there is one (or the wait ran out).
    static std::vector<hk_expchain_frame> sent(unsigned code, int ms = 5000) {
        std::vector<hk_expchain_frame> found;
        wait_for([&] {
            // Rebuilt on every poll, since each poll goes through all frames from the start and
            // would otherwise add the same ones again. If the time runs out the result is empty,
            // which a test can use to show that nothing was sent.
            found.clear();
            for (const auto& f : frames())
                if (f.kind == HK_EXPCHAIN_COMMAND && f.code == code) found.push_back(f);
            return !found.empty();
        }, ms);
        return found;
    }
};

// Follows a written text through the queue and the task to the frame on the wire. The expected
// data holds positions after the model's mapping: for this module LED row 2, column 1 becomes 17,
// and icon row 3, column 1 becomes 3 * 2 + 1 = 7.
TEST_F(ProcTest, HopEntriesQueueMessages) {
    const struct {
        const char* entry;
        const char* text;
        unsigned addr, code;
        uint64_t data;
        const char* logged;
    } cases[] = {
        {"hop_led", "1 2 1 5", 1, 12, (5u << 6) | 17u, "sidecardrv:set led,hop=1,row=2,col=1,val=5"},
        {"hop_init", "0 0x5", 0, 13, 0x30000, "sidecardrv:init hop=0,0x00000005"},
        {"hop_reset", "1", 1, 12, 59, "sidecardrv:reset hop=1"},
        {"hop_item", "0 1 2 1 5 3 abc", 0, 11, 0, "sidecardrv:set item,hop=0,scr=1,row=2,col=1,val=5,len=3"},
        {"hop_icon", "0 1 3 1 6", 0, 11, (1u << 11) | (6u << 5) | 7u, "sidecardrv:set item,hop=0,scr=1,row=3,col=1,val=6"},
        {"hop_bklight", "1 80", 1, 10, 3, "sidecardrv:set bklight,hop=1,val=80"},
        {"hop_contrast", "1 50", 1, 9, 4, "sidecardrv:set contrast,hop=1,val=50"},
        {"hop_screen", "1 2", 1, 8, 2, "sidecardrv:set screen,hop=1,val=2"},
        {"hop_testmode", "1 3", 1, 15, 3, "sidecardrv:set testmode,hop=1,val=3"},
    };
    for (const auto& c : cases) {
        // Makes the count of one below refer to this entry alone, as several entries share a
        // command code.
        hk_expchain_frames_clear();
        EXPECT_EQ(proc_write(c.entry, c.text), long(std::strlen(c.text))) << c.entry;
        auto got = sent(c.code);
        ASSERT_EQ(got.size(), 1u) << c.entry;
        EXPECT_EQ(got[0].addr, c.addr) << c.entry;
        EXPECT_EQ(got[0].code, c.code) << c.entry;
        // The data value in the table is only a filler for the item entry; its frame is judged by
        // its length of 24 bits.
        if (std::strcmp(c.entry, "hop_item") == 0) {
            EXPECT_EQ(got[0].data_bits, 24u);
        } else {
            EXPECT_EQ(got[0].data, c.data) << c.entry;
        }
        EXPECT_EQ(log(c.logged).size(), 1u) << c.entry;
    }
    // Two numbers where four are needed: refused as a whole.
    EXPECT_EQ(proc_write("hop_led", "1 2"), -EINVAL);
    // A text beyond the item buffer is cut, not written past it.
    EXPECT_EQ(proc_write("hop_item", "0 1 2 1 5 3 " + std::string(100, 'x')), 112);
    EXPECT_EQ(proc_read("hop_led").rfind("help for hop led:\necho hop row col val > /proc/sidecardrv/hop_led\n", 0), 0u);
    EXPECT_EQ(proc_read("hop_item").rfind("help for hop item:\n", 0), 0u);
    EXPECT_EQ(proc_read("hop_icon").rfind("help for hop icon:\n", 0), 0u);
    // Waits for the queue to be worked off, without which the message count could still be above
    // 0.
    sidecardrv_task_sync();
    EXPECT_EQ(proc_read("msg_count"), "msg count=0\n");
    // No hop online: nothing is queued, the write is still taken.
    // The items' acknowledgements are in before the modules go.
    ASSERT_TRUE(wait_for([] { return hk_expchain_events_waiting() == 0; }));
    // Removing the first module cuts off the one behind it too, so the number of hops falls to 0
    // and not to 1.
    hk_expchain_unplug(0);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hops() == 0; }));
    hk_expchain_frames_clear();
    EXPECT_EQ(proc_write("hop_led", "1 2 1 5"), 7);
    EXPECT_EQ(sidecardrv_task_msg_count(), 0);
    // Waits only 100 ms, because here the full time passes whenever the result is right.
    EXPECT_TRUE(sent(12, 100).empty());
}

TEST_F(ProcTest, VersionsStatisticsAndLevel) {
    std::string hw = proc_read("hop_hwver");
    // The hardware version shows the identification byte in decimal, 0x20 as 32. A position
    // without a module reads as zeros.
    EXPECT_EQ(hw.rfind("hop number=2\nhop0=32.0.0.0\nhop1=32.0.0.0\nhop2=0.0.0.0\n", 0), 0u);
    // The version 0x0203 is shown low byte first, as 3.2.
    EXPECT_NE(proc_read("hop_swver").find("hop0=3.2.0.0\n"), std::string::npos);
    EXPECT_EQ(proc_write("hop_hwver", "update"), 6);
    EXPECT_EQ(proc_write("hop_swver", "other"), -EINVAL);

    // Any text clears the statistics, so the single refused query for hop 7 below is the only
    // thing counted as task_overrun.
    EXPECT_EQ(proc_write("statistics", "x"), 1);
    sidecardrv_task_hop_type(7);
    std::string stats = proc_read("statistics");
    size_t lines = 0;
    for (char ch : stats) lines += ch == '\n';
    EXPECT_EQ(lines, 20u);
    EXPECT_EQ(stats.rfind("hw_overrun              :", 0), 0u);
    EXPECT_NE(stats.find("task_overrun            :1\n"), std::string::npos);
    EXPECT_EQ(proc_write("statistics", "anything"), 8);
    EXPECT_NE(proc_read("statistics").find("task_overrun            :0\n"), std::string::npos);

    EXPECT_EQ(proc_read("dbg"), "use_debug=0\n");
    // A negative level is taken but stored as 0, whereas a text that is no number is refused
    // further down.
    EXPECT_EQ(proc_write("dbg", "-1"), 2);
    EXPECT_EQ(proc_read("dbg"), "use_debug=0\n");
    EXPECT_EQ(log("sidecardrv:use_debug=0").size(), 1u);
    EXPECT_EQ(proc_write("dbg", "1"), 1);
    EXPECT_EQ(proc_read("dbg"), "use_debug=1\n");
    EXPECT_EQ(proc_write("dbg", "x"), -EINVAL);
    EXPECT_EQ(proc_write("dbg", "0"), 1);
}

TEST_F(ProcTest, LinkRegistersAndLines) {
    EXPECT_EQ(proc_read("hw_freq"), "get hw freq=10000\n");
    EXPECT_EQ(proc_write("hw_freq", "0"), -EFAULT);
    EXPECT_EQ(proc_write("hw_freq", "20000"), 5);
    EXPECT_EQ(proc_read("hw_freq"), "get hw freq=20000\n");
    EXPECT_EQ(log("sidecardrv:set hw freq=20000").size(), 1u);
    // The same limits as in a direct call hold here: 200000 is above the 100000 allowed for the
    // stop time.
    EXPECT_EQ(proc_write("hw_cfg", "500 200000 10"), -EINVAL);
    EXPECT_EQ(proc_write("hw_cfg", "600 1500 10"), 11);
    EXPECT_EQ(proc_read("hw_cfg"), "get hw cfg,cs_start=600,cs_stop=1500,clk_hold=10\n");

    // The address is given as a physical one and logged as the mapped one, 0xA0000000 higher.
    EXPECT_EQ(proc_write("reg", "r 0x58004410 0x0"), 16);
    EXPECT_EQ(log("sidecardrv:cmd[r] addr[0xf8004410] val[0x00000000]").size(), 1u);
    // Only the beginning is compared, since the value depends on the register.
    EXPECT_EQ(log("sidecardrv:read 0xf8004410 => 0x").size(), 1u);
    EXPECT_EQ(proc_write("reg", "r 0x10000000 0x0"), -EINVAL);
    // An unknown letter is accepted and answered with the help text, unlike in the gpio entry
    // below, which refuses it.
    EXPECT_EQ(proc_write("reg", "x 0x0 0x0"), 9);
    EXPECT_EQ(log("help for /proc/sidecardrv/reg:").size(), 1u);
    EXPECT_EQ(proc_read("reg"), "\n");

    EXPECT_EQ(proc_write("gpio", "g 15 0"), 6);
    EXPECT_EQ(log("sidecardrv:[gpio:get]15,1").size(), 1u);
    EXPECT_EQ(proc_write("gpio", "d 40 1"), 6);
    EXPECT_TRUE(hk_gpio_is_output(40));
    EXPECT_EQ(proc_write("gpio", "s 40 1"), 6);
    EXPECT_EQ(hk_gpio_level(40), 1);
    EXPECT_EQ(proc_write("gpio", "d 64 1"), -EINVAL);
    EXPECT_EQ(proc_write("gpio", "q 40 1"), -EINVAL);
}

}  // namespace
}  // namespace sidecardrv_test
