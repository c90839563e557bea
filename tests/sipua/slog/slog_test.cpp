// The logger: thresholds, the line form on each output, the cut at 382 characters, the system-log
// socket after a failed write and with a reader that stops reading, and lines from several threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "slog/slog.h"
#include "support/phone_root.h"
#include "support/syslog_catcher.h"

namespace {

using std::chrono::milliseconds;

// Guards g_lines, which capture fills from whichever thread is logging while a test copies it
// through lines().
std::mutex g_mutex;
std::vector<std::string> g_lines;

// The output callback handed to slog_init. It carries no user argument, so the lines go to a
// global. The text is taken by pointer and length, so it does not rely on a terminating NUL.
void capture(const char* line, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.emplace_back(line, static_cast<size_t>(length));
}

// Gives each test an empty g_lines, because the global outlives a single test. slog_reset sits in
// TearDown so that it also runs when an ASSERT leaves the test body early.
class SlogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.clear();
    }
    void TearDown() override { slog_reset(); }

    // Returns a copy made under the lock, so a test can index or walk it while other threads still
    // log.
    static std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_lines;
    }
    static std::string pid() { return std::to_string(getpid()); }
};

// A line passes when its level number is at most the module's threshold. Info is 6, so threshold 5
// hides it and threshold 6 lets it through.
TEST_F(SlogTest, ALineIsWrittenOnlyUpToItsModulesThreshold) {
    slog_init("SIP", 0, capture);
    slog_set_level(SLOG_MODULE_SUA, 5);
    // Counted after slog_init and compared afterwards, so the check holds whatever the setup
    // itself may have written.
    const size_t before = lines().size();
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "hidden\n");
    EXPECT_EQ(lines().size(), before);
    slog_set_level(SLOG_MODULE_SUA, 6);
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "shown %d\n", 42);
    ASSERT_FALSE(lines().empty());
    // Module and level names are padded to fixed widths, four and six characters, so "info" is
    // followed by two blanks before the bracket.
    EXPECT_EQ(lines().back(), "SIP [" + pid() + "]: SUA <6+info  > shown 42\n");
}

// Standard output gets the line without the "SIP [pid]: " part that the callback and the system
// log see. CALL is left at its starting threshold, which an emergency line (level 0) passes
// anyway. The four letters of CALL fill the name column, so no blank precedes the bracket.
TEST_F(SlogTest, StandardOutputStartsAtTheModuleName) {
    slog_init("SIP", SLOG_MODE_STDOUT, nullptr);
    slog_set_level(SLOG_MODULE_SUA, 6);
    testing::internal::CaptureStdout();
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "text\n");
    slog_print(SLOG_MODULE_CALL, SLOG_LEVEL_EMERG, "call\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SUA <6+info  > text\nCALL<0+emerg > call\n");
}

TEST_F(SlogTest, DatagramCarriesIdentPidAndOptionalTimeWithoutPriority) {
    support::PhoneRoot root;
    support::SyslogCatcher catcher(root);
    slog_init("SIP", SLOG_MODE_SYSLOG, nullptr);
    slog_set_level(SLOG_MODULE_SUA, 6);
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "plain\n");
    auto got = catcher.wait_for("plain", milliseconds(5000));
    ASSERT_TRUE(got.has_value());
    // The datagram begins directly with the ident. A syslog priority such as "<14>" in front would
    // make this comparison fail.
    EXPECT_EQ(*got, "SIP [" + pid() + "]: SUA <6+info  > plain\n");

    slog_init("SIP", SLOG_MODE_SYSLOG | SLOG_MODE_TIME, nullptr);
    // slog_init puts the thresholds back to 4, so the level has to be raised again or the info
    // line would be dropped.
    slog_set_level(SLOG_MODULE_SUA, 6);
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "stamped\n");
    got = catcher.wait_for("stamped", milliseconds(5000));
    ASSERT_TRUE(got.has_value());
    // The time goes between the level and the text, as three groups of three digits and a colon.
    // The pid can be pasted into the pattern because it holds digits only, while the brackets and
    // the plus sign need escaping.
    EXPECT_THAT(*got, testing::MatchesRegex("SIP \\[" + pid() + "\\]: SUA <6\\+info  > [0-9]{3}\\.[0-9]{3}\\.[0-9]{3}:stamped\n"));
}

// The limit covers the whole line, prefix included. With a four-digit pid, "SIP [1234]: " takes 12
// characters and "ANY <0+emerg > " takes 15, which leaves 355 of the 1000 x's.
TEST_F(SlogTest, AnOverlongLineIsCutTo382CharactersOnEveryOutput) {
    support::PhoneRoot root;
    support::SyslogCatcher catcher(root);
    slog_init("SIP", SLOG_MODE_SYSLOG, capture);
    const std::string text(1000, 'x');
    slog_print(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG, "%s", text.c_str());
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back().size(), 382u);
    const auto got = catcher.wait_for("xxxx", milliseconds(5000));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), 382u);
    EXPECT_EQ(*got, lines().back());
}

// The index source is a plain function pointer without an argument, so the test passes the wanted
// account through this global.
int g_account = -1;
int account_of_thread() { return g_account; }

// Each SLOG_LINE is followed by a slog_print that writes the "[%03d] " prefix by hand, and the two
// results must be equal. The accounts cover no account (-1 gives "-01"), zero padding and a number
// wider than three digits. The order of the calls matters, because the checks at the end compare
// neighbours.
TEST_F(SlogTest, AccountLinesAreTheHandFormattedLinesWithTheSourcesIndex) {
    slog_init("SIP", 0, capture);
    // Setting ANY sets every module, so the SDL, REG and STR lines below all pass.
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_ANYDBG);
    const std::string overlong(400, 'x');
    for (const int account : {-1, 0, 7, 123, 1000}) {
        g_account = account;
        slog_set_line_index_source(account_of_thread);
        EXPECT_EQ(slog_line_index(), account);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "transport error (id=%i)\r\n", 12);
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] transport error (id=%i)\r\n", account, 12);
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "reg fail,need re-register\n");
        slog_print(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "[%03d] reg fail,need re-register\n", account);
        // Longer than the line limit once formatted, so this pair also shows that both ways cut
        // the line at the same character.
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "%s\n", overlong.c_str());
        slog_print(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "[%03d] %s\n", account, overlong.c_str());
    }
    // Without a source the index is -1, the same prefix as for a source that returns -1.
    slog_set_line_index_source(nullptr);
    EXPECT_EQ(slog_line_index(), -1);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Line context is NULL\n");
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "[-01] Line context is NULL\n");
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size() % 2, 0u);
    // Five accounts with three pairs each give 30 lines, and the pair without a source makes 32.
    // The check also keeps the unsigned size() - 32 below from wrapping around.
    ASSERT_GE(written.size(), 32u);
    for (size_t i = written.size() - 32; i < written.size(); i += 2) EXPECT_EQ(written[i], written[i + 1]);
    // Positions are counted from the end, so earlier lines do not shift them. Each account wrote
    // six lines: account -1 starts at 32 from the end, account 0 at 26 and account 1000 at 32 - 4
    // * 6 = 8.
    EXPECT_EQ(written[written.size() - 32], "SIP [" + pid() + "]: SDL <5+notice> [-01] transport error (id=12)\r\n");
    EXPECT_EQ(written[written.size() - 26], "SIP [" + pid() + "]: SDL <5+notice> [000] transport error (id=12)\r\n");
    EXPECT_EQ(written[written.size() - 8], "SIP [" + pid() + "]: SDL <5+notice> [1000] transport error (id=12)\r\n");
}

int g_lookups = 0;
// Counts the call, then returns 5; the comma operator evaluates the increment first.
int counted_account() { return ++g_lookups, 5; }

// SLOG_LINE must compare the threshold before it asks the source, so a hidden line costs no
// lookup. Info (6) is above the threshold of notice (5) and leaves the counter at 0; the notice
// line raises it to exactly 1.
TEST_F(SlogTest, AnAccountLineAboveItsThresholdDoesNotLookTheAccountUp) {
    slog_init("SIP", 0, capture);
    slog_set_level(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE);
    slog_set_line_index_source(counted_account);
    const size_t before = lines().size();
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "hidden %d\n", 1);
    EXPECT_EQ(g_lookups, 0);
    EXPECT_EQ(lines().size(), before);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "shown %d\n", 2);
    EXPECT_EQ(g_lookups, 1);
    ASSERT_EQ(lines().size(), before + 1);
    EXPECT_EQ(lines().back(), "SIP [" + pid() + "]: SDL <5+notice> [005] shown 2\n");
    slog_set_line_index_source(nullptr);
}

TEST_F(SlogTest, ASystemLogThatWentAwayIsReopenedByALaterLine) {
    support::PhoneRoot root;
    // Held by pointer so that the listening side can be destroyed and created again within the
    // same root while the logger keeps running.
    auto catcher = std::make_unique<support::SyslogCatcher>(root);
    slog_init("SIP", SLOG_MODE_SYSLOG | SLOG_MODE_STDOUT, nullptr);
    catcher.reset();  // the socket's peer is gone: the next write fails and closes it
    testing::internal::CaptureStdout();
    slog_print(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG, "lost\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ANY <0+emerg > lost\n") << "the other outputs still get it";
    catcher = std::make_unique<support::SyslogCatcher>(root);
    // This line finds the new socket and is delivered itself. The one line lost in between,
    // "lost", is then reported by the notice checked below.
    slog_print(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG, "found\n");
    EXPECT_TRUE(catcher->wait_for("found", milliseconds(5000)).has_value());
    EXPECT_TRUE(catcher->wait_for("ANY <0+emerg > 1 log lines dropped\n", milliseconds(5000)).has_value());
}

// A system log that stops reading never blocks a logging thread: the lines it does not take are
// dropped, and their count is logged once it takes lines again.
TEST_F(SlogTest, AnUnreadSystemLogDropsAndCountsLines) {
    support::PhoneRoot root;
    support::SyslogCatcher catcher(root);
    slog_init("SIP", SLOG_MODE_SYSLOG, capture);
    slog_set_level(SLOG_MODULE_SUA, 6);
    constexpr int kLines = 200;  // far more than a datagram socket queues
    std::thread writer([] {
        for (int i = 0; i < kLines; ++i) slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "unread %03d\n", i);
    });
    // Returns only if none of the 200 calls blocked, although nobody has read from the socket yet.
    writer.join();
    // Drains what the socket queued without waiting. Only the "unread" lines count, so other
    // datagrams do not distort the number.
    int queued = 0;
    while (auto got = catcher.next(milliseconds(0))) queued += got->find("unread") != std::string::npos ? 1 : 0;
    // Some lines must have been taken and some refused; otherwise the drop count below would prove
    // nothing.
    ASSERT_GT(queued, 0);
    ASSERT_LT(queued, kLines);
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "reading again\n");
    EXPECT_TRUE(catcher.wait_for("reading again", milliseconds(5000)).has_value());
    // Whatever was not queued must appear in the count: with 11 lines queued, the notice has to
    // say 189.
    const std::string notice = "ANY <0+emerg > " + std::to_string(kLines - queued) + " log lines dropped\n";
    EXPECT_TRUE(catcher.wait_for(notice, milliseconds(5000)).has_value()) << notice;
    // The notice is the last line captured, so it is written after the line that got through.
    EXPECT_EQ(lines().back(), "SIP [" + pid() + "]: " + notice) << "the other outputs see the count too";
}

TEST_F(SlogTest, LevelsAndNames) {
    slog_init("SIP", 0, nullptr);  // resets the thresholds; no output for the lines below
    for (int module = 0; module < SLOG_MODULE_COUNT; ++module) EXPECT_EQ(slog_get_level(module), 4);
    EXPECT_EQ(slog_set_level(SLOG_MODULE_DNS, 9), 4) << "the old threshold";
    EXPECT_EQ(slog_get_level(SLOG_MODULE_DNS), 9);
    // For ANY the result is 0 instead of an old threshold, since it changes every module; DNS
    // drops from 9 to 2 with it.
    EXPECT_EQ(slog_set_level(SLOG_MODULE_ANY, 2), 0);
    EXPECT_EQ(slog_get_level(SLOG_MODULE_DNS), 2);
    // Module numbers outside the range are refused with -1, and the name lookup below gives a null
    // pointer for them.
    EXPECT_EQ(slog_set_level(14, 1), -1);
    EXPECT_EQ(slog_set_level(-1, 1), -1);
    EXPECT_EQ(slog_get_level(14), -1);
    EXPECT_STREQ(slog_module_name(SLOG_MODULE_CALL), "CALL");
    EXPECT_STREQ(slog_module_name(SLOG_MODULE_SUA), "SUA ");
    EXPECT_EQ(slog_module_name(14), nullptr);

    // Names match in either case but only in full: "dn" is too short and "dnsx" and "callx" are
    // too long, so none of them may select a module.
    const struct {
        const char* name;
        int module;  // -1: no module matches
    } cases[] = {{"any", SLOG_MODULE_ANY}, {"Mem", SLOG_MODULE_MEM}, {"CALL", SLOG_MODULE_CALL}, {"call", SLOG_MODULE_CALL},
                 {"tld", SLOG_MODULE_TLD}, {"dn", -1},             {"dnsx", -1},                {"callx", -1},
                 {"", -1},                 {"xxx0", -1}};
    for (const auto& c : cases) {
        // Puts every module back to 1 first, so a 7 read afterwards can only come from the call by
        // name in this round.
        slog_set_level(SLOG_MODULE_ANY, 1);
        const int result = slog_set_level_by_name(c.name, 7);
        if (c.module < 0) {
            EXPECT_EQ(result, -22) << c.name;
        } else {
            EXPECT_EQ(slog_get_level(c.module), 7) << c.name;
        }
    }
}

// Lines from several threads reach the outputs whole; every line either arrives at the system
// log or is counted as dropped (a burst outruns the reader).
TEST_F(SlogTest, LinesFromSeveralThreadsStayWhole) {
    support::PhoneRoot root;
    support::SyslogCatcher catcher(root);
    slog_init("SIP", SLOG_MODE_SYSLOG, capture);
    slog_set_level(SLOG_MODULE_SUA, 6);
    constexpr int kThreads = 6, kLines = 100;
    std::atomic<int> datagrams{0};
    std::atomic<bool> flushed{false};
    // Reads during the burst, so that part of it gets through. The 200 ms limit on each wait lets
    // the loop look at the flag again when nothing arrives.
    std::thread reader([&] {
        while (!flushed) {
            if (auto got = catcher.next(milliseconds(200))) {
                if (got->find("thread") != std::string::npos) ++datagrams;
                if (got->find("flush") != std::string::npos) flushed = true;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "thread %d line %03d end\n", t, i);
        });
    for (std::thread& writer : writers) writer.join();
    // Until one line arrives after the burst: the count of what the burst lost is logged then.
    int flushes = 0;
    // Bounded to 100 tries of 20 ms each, so a system log that never recovers cannot keep the test
    // here forever. The number of flush lines is kept because they may be dropped and counted too.
    for (; !flushed && flushes < 100; ++flushes) {
        slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "flush\n");
        std::this_thread::sleep_for(milliseconds(20));
    }
    // Stops the reader even if no flush line arrived; without this the join could wait forever.
    flushed = true;
    reader.join();
    const auto whole = testing::MatchesRegex("SIP \\[[0-9]+\\]: SUA <6\\+info  > thread [0-9] line [0-9]{3} end\n");
    int counted = 0, dropped = 0, notices = 0;
    for (const std::string& line : lines()) {
        int count = 0;
        // The pid is skipped by %*d and not counted as a conversion, so a result of 1 means the
        // drop count was read.
        if (std::sscanf(line.c_str(), "SIP [%*d]: ANY <0+emerg > %d log lines dropped", &count) == 1) {
            dropped += count;
            ++notices;
        }
        if (line.find("thread") == std::string::npos) continue;
        ++counted;
        EXPECT_THAT(line, whole);
    }
    // The callback gets all 600 lines, including those the system log refused.
    EXPECT_EQ(counted, kThreads * kLines);
    // Each thread line is either received or counted as dropped, so the sum cannot be below 600.
    // The drop count may also include flush lines and notices, hence the wider upper bound: 580
    // received and 22 dropped, two of them flushes, gives 602.
    EXPECT_GE(datagrams + dropped, kThreads * kLines);
    EXPECT_LE(datagrams + dropped, kThreads * kLines + flushes + notices);
    for (const std::string& got : catcher.received()) {
        if (got.find("thread") != std::string::npos) {
            EXPECT_THAT(got, whole);
        }
    }
}

}  // namespace
