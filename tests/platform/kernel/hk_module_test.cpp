// The module loader, procfs reads and writes, user-space copies and the kernel FIFO.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hk_alloc.h"
#include "hk_module.h"
#include "hk_netdev.h"
#include "hk_printk.h"
#include "hk_proc.h"
#include "hk_test_module.h"
#include "hk_user.h"
#include "support/kernel_host.h"

namespace {

// Positive values; the calls return them negated, as kernel functions do.
constexpr int kENOENT = 2, kEIO = 5, kEFAULT = 14, kEEXIST = 17, kEINVAL = 22, kEACCES = 13,
              kEBUSY = 16, kENOSPC = 28;
constexpr const char* kModule = "hk_test_driver";

using ModuleLoaderTest = support::KernelHostTest;

// Takes a fresh copy on each call, so a result kept in a variable does not follow later loads.
struct test_module_state state() {
    struct test_module_state s{};
    test_module_read(&s);
    return s;
}

TEST_F(ModuleLoaderTest, ParametersFromTheTextThenStartValuesAgain) {
    // A baseline, so the number of loads made earlier in the process does not matter.
    int inits = state().inits;
    // One text with several value forms: a name alone sets flag to 1, 0x10 is read as 16, quotes
    // keep the space in "a b", and y makes the inverted parameter 0. 4000000000 does not fit a
    // signed 32-bit integer.
    ASSERT_EQ(hk_module_load(kModule, "number=-12 flag count=0x10 big=4000000000 text=\"a b\" negated=y"), 0);
    test_module_state s = state();
    EXPECT_EQ(s.number, -12);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(s.negated, 0);
    EXPECT_EQ(s.count, 16u);
    EXPECT_EQ(s.big, 4000000000ul);
    EXPECT_STREQ(s.text, "a b");
    EXPECT_EQ(s.inits, inits + 1);
    EXPECT_EQ(hk_module_loaded(kModule), 1);
    EXPECT_EQ(hk_module_load(kModule, ""), -kEEXIST);
    EXPECT_EQ(hk_module_unload(kModule), 0);
    EXPECT_EQ(hk_module_unload(kModule), -kENOENT);
    // A null text means no parameters. The values must come from the module's start values and not
    // from the previous load, so number is 7 again and not -12.
    ASSERT_EQ(hk_module_load(kModule, nullptr), 0);
    s = state();
    EXPECT_EQ(s.number, 7);
    EXPECT_EQ(s.count, 3u);
    EXPECT_STREQ(s.text, "default");
    EXPECT_EQ(hk_module_unload(kModule), 0);
    EXPECT_STREQ(hk_module_info(kModule, "version"), "0.1");
    EXPECT_STREQ(hk_module_info(kModule, "parm"), "number:a number");
    EXPECT_EQ(hk_module_info(kModule, "author"), nullptr);
}

TEST_F(ModuleLoaderTest, BadParameterTextsRefuseTheLoad) {
    struct {
        const char* args;
        int rc;
        // The log line expected exactly once, or null where only the return code is checked.
        const char* line;
    } cases[] = {
        {"colour=red", -kENOENT, "hk_test_driver: Unknown parameter `colour'"},
        {"number=12x", -kEINVAL, "hk_test_driver: `12x' invalid for parameter `number'"},
        {"number=", -kEINVAL, "hk_test_driver: `' invalid for parameter `number'"},
        {"number", -kEINVAL, nullptr},
        {"number=3000000000", -kEINVAL, nullptr},
        {"count=-1", -kEINVAL, nullptr},
        {"flag=maybe", -kEINVAL, nullptr},
        {"text", -kEINVAL, "text: string parameter expected"},
        {"text=\"open", -kEINVAL, nullptr},
    };
    int inits = state().inits;
    for (const auto& c : cases) {
        // Cleared for each case, so a matching line can only come from this load.
        hk_printk_clear();
        EXPECT_EQ(hk_module_load(kModule, c.args), c.rc) << c.args;
        EXPECT_EQ(hk_module_loaded(kModule), 0) << c.args;
        if (c.line) {
            EXPECT_EQ(support::printk_matching(c.line).size(), 1u) << c.args;
        }
        // A refused value must not stick: number keeps its start value in every case.
        EXPECT_EQ(state().number, 7) << c.args;
    }
    // A string value of 1025 characters is refused with a code of its own and not with -kEINVAL.
    std::string long_text = "text=" + std::string(1025, 'x');
    EXPECT_EQ(hk_module_load(kModule, long_text.c_str()), -kENOSPC);
    // None of the refused loads got as far as the init function.
    EXPECT_EQ(state().inits, inits);
    EXPECT_EQ(hk_module_load("no_such_module", ""), -kENOENT);
}

TEST_F(ModuleLoaderTest, AFailingInitLeavesTheModuleUnloaded) {
    test_module_init_result(-kEBUSY);
    int exits = state().exits;
    EXPECT_EQ(hk_module_load(kModule, "number=1"), -kEBUSY);
    // Put back at once, or later loads of the module would fail as well.
    test_module_init_result(0);
    EXPECT_EQ(hk_module_loaded(kModule), 0);
    // The text set number to 1 for this load; the failed init must bring back 7.
    EXPECT_EQ(state().number, 7);
    // The exit function does not run for a module whose init failed.
    EXPECT_EQ(state().exits, exits);
}

class ProcTest : public support::KernelHostTest {
protected:
    // Reads the whole file with reads of `chunk` bytes.
    static std::string read_all(const char* path, size_t chunk, long* error = nullptr) {
        std::string text;
        long long pos = 0;
        std::string buf(chunk, '\0');
        for (;;) {
            // hk_proc_read moves pos forward, and the loop relies on that to reach the end. Zero
            // ends the text, and a negative result ends it too and goes to error if the caller
            // passed one.
            long n = hk_proc_read(path, &buf[0], chunk, &pos);
            if (n < 0 && error) *error = n;
            if (n <= 0) return text;
            // Only the n bytes just read are valid; the rest of buf is left from the previous
            // round.
            text.append(buf, 0, static_cast<size_t>(n));
        }
    }
    static std::string numbers(int lines) {
        std::string text;
        char line[32];
        for (int i = 0; i < lines; ++i) {
            // Every line is 11 bytes, so 1000 lines make 11000 bytes, which is more than two pages
            // of 4096.
            std::snprintf(line, sizeof line, "line %05d\n", i);
            text += line;
        }
        return text;
    }
};

// Reads come through the page windows whatever size the reader asks for.
TEST_F(ProcTest, ReadWindowsGiveTheWholeText) {
    ASSERT_EQ(test_proc_create(1000), 1);
    // The sizes run from a whole page down to 23 bytes, which is no multiple of the 11-byte line,
    // so reads also end in the middle of a line.
    for (size_t chunk : {4096u, 1000u, 100u, 23u})
        EXPECT_EQ(read_all("/proc/test/numbers", chunk), numbers(1000)) << chunk;
    EXPECT_EQ(read_all("/proc/test/plain", 4096), "plain text\n");
    EXPECT_EQ(read_all("/proc/test/plain", 3), "plain text\n");
    long error = 0;
    // Reading the directory itself gives no text, only the error passed out through the pointer.
    EXPECT_EQ(read_all("/proc/test", 100, &error), "");
    EXPECT_EQ(error, -21);
    long long pos = 0;
    char buf[8];
    EXPECT_EQ(hk_proc_read("/proc/test/none", buf, sizeof buf, &pos), -kENOENT);
    test_proc_remove();
    EXPECT_EQ(hk_proc_read("/proc/test/plain", buf, sizeof buf, &pos), -kENOENT);
}

TEST_F(ProcTest, WritesAndTheirRights) {
    ASSERT_EQ(test_proc_create(1), 1);
    const char text[] = "hello";
    // The length 5 leaves out the terminator, yet the sink must read back as a terminated string.
    EXPECT_EQ(hk_proc_write("/proc/test/sink", text, 5), 5);
    EXPECT_STREQ(test_proc_sink(), "hello");
    EXPECT_EQ(hk_proc_write("/proc/test/plain", text, 5), -kEIO);  // no write callback
    // Makes the source buffer unreadable, so the write fails while copying from the caller.
    hk_user_block(text, sizeof text);
    EXPECT_EQ(hk_proc_write("/proc/test/sink", text, 5), -kEFAULT);
    hk_user_unblock_all();
    // Without the administrator's override the mode's bits for others decide.
    hk_set_capable(HK_CAP_DAC_OVERRIDE, 0);
    EXPECT_EQ(hk_proc_write("/proc/test/sink", text, 5), -kEACCES);
    char buf[32];
    long long pos = 0;
    // 11 is the length of "plain text" with its newline. Reading stays allowed to others where
    // writing the sink is not.
    EXPECT_EQ(hk_proc_read("/proc/test/plain", buf, sizeof buf, &pos), 11);
    hk_set_capable(HK_CAP_DAC_OVERRIDE, 1);
    test_proc_remove();
}

TEST_F(ProcTest, EntriesThatCannotBeMadeAreSkipped) {
    // The second allocation from here belongs to the numbers entry. Its failure costs only that
    // entry, and test_proc_create still returns 1.
    hk_alloc_fail_nth(2);
    ASSERT_EQ(test_proc_create(1), 1);
    long long pos = 0;
    char buf[8];
    EXPECT_EQ(hk_proc_read("/proc/test/numbers", buf, sizeof buf, &pos), -kENOENT);
    pos = 0;
    EXPECT_GT(hk_proc_read("/proc/test/plain", buf, sizeof buf, &pos), 0);
    // The missing entry's removal is a fault of the caller.
    test_proc_remove();
    auto faults = support::take_kernel_faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("remove_proc_entry of missing numbers"), std::string::npos);
}

using UserTest = support::KernelHostTest;

TEST_F(UserTest, CopiesStopAtInaccessibleMemory) {
    int value = 41, out = 0;
    EXPECT_EQ(test_get_user(&value, &out), 0);
    EXPECT_EQ(out, 41);
    EXPECT_EQ(test_put_user(&value, 42), 0);
    EXPECT_EQ(value, 42);
    hk_user_block(&value, sizeof value);
    // A value other than 0, so the check below proves that the failed read cleared out and did not
    // just leave it alone.
    out = 5;
    EXPECT_EQ(test_get_user(&value, &out), -kEFAULT);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(test_put_user(&value, 43), -kEFAULT);
    // The refused write left the earlier 42 in place.
    EXPECT_EQ(value, 42);
    EXPECT_EQ(test_access_ok(&value, sizeof value), 0);
    EXPECT_EQ(test_access_ok(nullptr, 1), 0);
    hk_user_unblock_all();
    EXPECT_EQ(test_access_ok(&value, sizeof value), 1);
    // A copy up to the blocked part: what could be read, zeros after it.
    char from[16], to[16];
    std::memset(from, 'x', sizeof from);
    std::memset(to, 'y', sizeof to);
    hk_user_block(from + 10, 6);
    // The result is the number of bytes not copied: 16 asked for, 10 readable, 6 left. The target
    // was filled with 'y', so the zeros at its end come from the copy.
    EXPECT_EQ(hk_copy_from_user(to, from, sizeof from), 6u);
    EXPECT_EQ(std::string(to, 10), std::string(10, 'x'));
    EXPECT_EQ(std::string(to + 10, 6), std::string(6, '\0'));
}

using FifoTest = support::KernelHostTest;

TEST_F(FifoTest, PutsWhatFitsAndStartsAgainWhenEmptied) {
    // The size is rounded up to a power of two: 12 becomes 16.
    ASSERT_EQ(test_fifo_create(12), 0);
    unsigned in, out, size;
    test_fifo_indices(&in, &out, &size);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(test_fifo_put("abcdefghij", 10), 10u);
    char buf[32] = {};
    EXPECT_EQ(test_fifo_get(buf, 6), 6u);
    EXPECT_STREQ(buf, "abcdef");
    // Ten bytes went in and six came out, so "ghij" remains and 16 - 4 = 12 bytes fit. The last
    // four characters, "CDEF", are not taken.
    EXPECT_EQ(test_fifo_put("0123456789ABCDEF", 16), 12u);  // wraps, and only what fits
    EXPECT_EQ(test_fifo_len(), 16u);
    std::memset(buf, 0, sizeof buf);
    // Asks for 32 bytes and gets the 16 that are there.
    EXPECT_EQ(test_fifo_get(buf, sizeof buf), 16u);
    EXPECT_STREQ(buf, "ghij0123456789AB");
    test_fifo_indices(&in, &out, &size);
    // The puts add up to 10 + 12 = 22, but the read that empties the FIFO sets both indices back
    // to 0.
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
    test_fifo_free();
    // Creating the FIFO takes two allocations, and the failure of either one must be reported.
    for (long n : {1, 2}) {
        hk_alloc_fail_nth(n);
        EXPECT_EQ(test_fifo_create(16), -12);
    }
}

}  // namespace
