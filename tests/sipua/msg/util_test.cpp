/*
 * Checks the low-level helpers the library builds on: number parsing, trimming copies, tokens,
 * quoting, case-blind search, hashing, growing buffers, random numbers and allocation. These are
 * plain tests without the fixture, so the ones that count allocations install the hooks themselves
 * and remove them before they end. The random tests also leave the process: one forks children to
 * compare their draws, another runs in a separate process with the random device mapped away.
 */
#include "msg/util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <set>
#include <string>

#include "rootfs.h"
#include "test_helpers.h"

namespace {

using msgtest::take;

TEST(Util, Atoi) {
    EXPECT_EQ(-1, core_util_atoi(nullptr));
    EXPECT_EQ(0, core_util_atoi("abc"));
    EXPECT_EQ(42, core_util_atoi("42ab"));
    // Numbers outside the int range give -1, the same as NULL, and do not wrap: 4294967296 is 2 to
    // the 32nd and would otherwise come out as 0.
    EXPECT_EQ(-1, core_util_atoi("12345678901"));
    EXPECT_EQ(-1, core_util_atoi("4294967296"));
    EXPECT_EQ(-1, core_util_atoi("-2147483649"));
    EXPECT_EQ(2147483647, core_util_atoi("2147483647"));
    // Written as a subtraction because 2147483648 does not fit an int, so the negative literal
    // would have a wider type.
    EXPECT_EQ(-2147483647 - 1, core_util_atoi("-2147483648"));
}

TEST(Util, Clrncpy) {
    char dest[8];
    std::memset(dest, 'x', sizeof dest);
    // The length leaves out the terminator, so 7 is the most that fits in the eight bytes of dest.
    EXPECT_EQ(dest, core_util_clrncpy(dest, "  ab \r\n", 7));
    EXPECT_STREQ("ab", dest);
    // The rest of the destination is filled with zeros, as strncpy does.
    for (int i = 2; i < 8; ++i) EXPECT_EQ('\0', dest[i]) << i;
    std::memset(dest, 'x', sizeof dest);
    EXPECT_EQ(nullptr, core_util_clrncpy(dest, nullptr, 7));
    // A NULL source returns NULL and leaves the destination untouched.
    EXPECT_EQ('x', dest[0]);
    core_util_clrncpy(dest, " \t\r\n", 4);
    EXPECT_STREQ("", dest);
    core_util_clrncpy(dest, "abcdefghij", 3);
    EXPECT_STREQ("abc", dest);

    char blanks[] = " \t\r\n ";
    EXPECT_EQ(0, core_util_clrspace(blanks));
    EXPECT_STREQ("", blanks);
    char padded[] = "\t a b \r\n";
    core_util_clrspace(padded);
    // Only the ends are trimmed, in place; the blank between "a" and "b" stays.
    EXPECT_STREQ("a b", padded);
    EXPECT_EQ(-1, core_util_clrspace(nullptr));
}

TEST(Util, NextToken) {
    struct row {
        const char* text;
        char delimiter;
        int rc;
        const char* token;
        const char* next;
    };
    // A token has to be non-empty and end at its delimiter. A line end reached first is a failure,
    // unless the line end is itself the delimiter, as in the "abc\n" row.
    const row rows[] = {
        {"abc def", ' ', 0, "abc", "def"}, {" abc", ' ', -1, nullptr, nullptr},
        {"abc\r\n", ' ', -1, nullptr, nullptr}, {"abc\n", '\n', 0, "abc", ""},
        {"abc", ' ', -1, nullptr, nullptr},
    };
    for (const row& r : rows) {
        char* token = nullptr;
        const char* next = r.text;
        EXPECT_EQ(r.rc, core_util_set_next_token(&token, r.text, r.delimiter, &next)) << r.text;
        if (r.token == nullptr) {
            // Failure also clears the next pointer, so a caller cannot go on from the old
            // position.
            EXPECT_EQ(nullptr, next);
        } else {
            EXPECT_EQ(r.token, take(token));
            EXPECT_STREQ(r.next, next);
        }
    }
}

TEST(Util, QuotesAndEnquote) {
    const char escaped[] = "a\\\"b\"c";
    // The quote at index 2 follows a backslash and is skipped, so the one at index 4 is found.
    EXPECT_EQ(escaped + 4, core_util_quote_find(escaped));
    const char leading[] = "\"x";
    EXPECT_EQ(leading, core_util_quote_find(leading));
    const char doubled[] = "\\\\\"";
    // Two backslashes cancel each other, so the quote behind them is a real one.
    EXPECT_EQ(doubled + 2, core_util_quote_find(doubled));
    EXPECT_EQ(nullptr, core_util_quote_find("abc\\\""));
    EXPECT_EQ(nullptr, core_util_quote_find("none"));

    EXPECT_EQ("\"a\\\"b\\\\\"", take(core_util_enquote("a\"b\\")));
    // Carriage return and line feed become blanks, which keeps the quoted text on one line.
    EXPECT_EQ("\"a b c\"", take(core_util_enquote("a\rb\nc")));
    // With a leading quote the last character is dropped too, whatever it is: the quote and "c" go
    // and "ab" is left.
    EXPECT_EQ("ab", take(core_util_strdup_unquoted("\"abc")));
    EXPECT_EQ("", take(core_util_strdup_unquoted("\"")));
    EXPECT_EQ("abc", take(core_util_strdup_unquoted("abc")));

    char quoted[] = "\"a\\\"b\\\\c\"";
    core_util_dequote(quoted);
    EXPECT_STREQ("a\"b\\c", quoted);
    // Text without a leading quote is left alone, backslashes included.
    char plain[] = "a\\b";
    core_util_dequote(plain);
    EXPECT_STREQ("a\\b", plain);
}

TEST(Util, CaseSearchAndHash) {
    const char text[] = "x-rtcp: pesq=true;y";
    EXPECT_EQ(text + 8, core_util_strcasestr(text, "PESQ=TRUE"));
    EXPECT_EQ(text, core_util_strcasestr(text, ""));
    EXPECT_EQ(nullptr, core_util_strcasestr(text, "pesq=false"));
    EXPECT_EQ(0, core_util_strcasecmp("Via", "vIA"));
    EXPECT_NE(0, core_util_strcasecmp("Via", "Vias"));
    EXPECT_EQ(0, core_util_strncasecmp("Viax", "vIAy", 3));
    const char chain[] = "a;b:c";
    EXPECT_EQ(chain + 3, core_util_strchr_before(chain, ':', '@'));
    // The stop character ";" comes at index 1, before the colon at index 3, so the search gives
    // NULL.
    EXPECT_EQ(nullptr, core_util_strchr_before(chain, ':', ';'));
    EXPECT_EQ(chain + 3, core_util_strchr_before(chain, ':', 0));
    EXPECT_EQ(5381u, core_util_hash(""));
    // The hash starts at 5381 and for each character multiplies by 33 and adds it: "abc" goes
    // 177670, 5863208, 193485963.
    EXPECT_EQ(193485963u, core_util_hash("abc"));
    EXPECT_EQ(193509061u, core_util_hash("via"));
}

TEST(Util, StrAppendGrows) {
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    support::alloc_reset();
    size_t capacity = 4;
    auto* buffer = static_cast<char*>(core_util_malloc(capacity));
    char* pos = core_util_strcpy_end(buffer, "ab");
    // Growing may move the block, so the function updates the buffer pointer and returns a new
    // write position; the old one must not be used again.
    pos = core_util_str_append(&buffer, &capacity, pos, "cdef");
    // Old capacity 4, plus 4 characters to append, plus 10 spare, makes 18. The next append fits
    // and leaves the capacity as it is.
    EXPECT_EQ(4u + 4u + 10u, capacity);
    EXPECT_STREQ("abcdef", buffer);
    EXPECT_EQ(buffer + 6, pos);
    pos = core_util_str_append(&buffer, &capacity, pos, "g");
    EXPECT_EQ(18u, capacity);
    EXPECT_STREQ("abcdefg", buffer);
    // This copy does not grow the buffer. It needs 7 + 2 characters and the terminator, 10 of the
    // 18 bytes.
    char* end = core_util_strncpy_end(pos, "hijk", 2);
    EXPECT_STREQ("abcdefghi", buffer);
    EXPECT_EQ(buffer + 9, end);
    core_util_free(buffer);
    EXPECT_EQ(0, support::alloc_balance());
    core_util_set_allocators(nullptr, nullptr, nullptr);

    char small[4];
    core_util_strncpy(small, "abcdef", 3);
    EXPECT_STREQ("abc", small);
}

TEST(Util, RandomNumbersArePositiveAndFresh) {
    std::set<int> seen;
    for (int i = 0; i < 100000; ++i) {
        int value = core_util_random_number();
        ASSERT_GE(value, 1);
        seen.insert(value);
    }
    // Draws spread evenly over the positive ints would repeat only two or three times in 100000,
    // so the limit leaves ample room for chance.
    EXPECT_GT(seen.size(), 99000u);

    int pipes[2][2];
    int values[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0, pipe(pipes[i]));
        // Both children inherit the same generator state from the parent, which draws nothing in
        // between. Equal values would mean that state is reused after a fork.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int value = core_util_random_number();
            ssize_t written = write(pipes[i][1], &value, sizeof value);
            // Leaves without running the exit handlers and buffer flushes inherited from the test
            // process.
            _exit(written == sizeof value ? 0 : 1);
        }
        ASSERT_EQ(static_cast<ssize_t>(sizeof values[i]), read(pipes[i][0], &values[i], sizeof values[i]));
        int status = 0;
        waitpid(child, &status, 0);
        close(pipes[i][0]);
        close(pipes[i][1]);
    }
    EXPECT_NE(values[0], values[1]);
}

// Draws in a fresh process whose random device is mapped to a missing file.
int draw_without_device() {
    char pattern[] = "/tmp/phone-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    std::string root = pattern;
    std::filesystem::create_directories(root + "/etc");
    std::ofstream(root + "/etc/platform.ini") << "[paths]\n/dev/urandom = " << root << "/missing\n";
    // The root has to be set before the reload, which then picks up the mapping just written.
    setenv("PHONE_ROOT", root.c_str(), 1);
    rootfs_reload();
    std::set<int> seen;
    bool positive = true;
    for (int i = 0; i < 1000; ++i) {
        int value = core_util_random_number();
        positive = positive && value > 0;
        seen.insert(value);
    }
    std::filesystem::remove_all(root);
    return positive && seen.size() > 990 ? 0 : 1;
}

TEST(UtilDeathTest, RandomNumbersWithoutDevice) {
    // The threadsafe style runs the test binary anew, so the child has no device opened by an
    // earlier test, and its changed environment does not reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(draw_without_device()), ::testing::ExitedWithCode(0), "");
}

TEST(Util, UsleepWaitsWholeSecondsOnly) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, core_util_usleep(1500000));
    // 1500000 microseconds wait one second, as the half second is dropped; the upper limit of 1.4
    // would catch a full wait.
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.95);
    EXPECT_LT(waited, 1.4);
}

TEST(Util, EveryAllocationGoesThroughTheHooks) {
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    support::alloc_reset();
    char* copy = core_util_strdup("abc");
    char* quoted = core_util_enquote("abc");
    char* token = nullptr;
    const char* next = nullptr;
    core_util_set_next_token(&token, "a b", ' ', &next);
    // One block each for the copy, the quoted text and the token.
    EXPECT_EQ(3, support::alloc_count());
    EXPECT_EQ(3, support::alloc_balance());
    core_util_free(copy);
    core_util_free(quoted);
    core_util_free(token);
    EXPECT_EQ(0, support::alloc_balance());
    support::alloc_reset(1);
    EXPECT_EQ(nullptr, core_util_strdup("abc"));
    support::alloc_reset(1);
    EXPECT_EQ(-4, core_util_set_next_token(&token, "a b", ' ', &next));
    // The hooks are global to the process and no fixture removes them here, so later tests would
    // otherwise keep using them.
    core_util_set_allocators(nullptr, nullptr, nullptr);
    support::alloc_reset();
}

}  // namespace
