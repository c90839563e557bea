// Written lines: their form, their bound, the outputs chosen by [log] and many threads at once.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "orv_trace.h"
#include "support/files.h"
#include "support/phone_root.h"

namespace {

// Standard output goes to a host file while the object lives.
class StdoutToFile {
public:
    // Flushing first keeps text that is already buffered out of the file. The old descriptor is
    // duplicated so that it can be put back, and if the file can't be opened, standard output
    // stays where it was.
    explicit StdoutToFile(const std::string& host_path) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
    }
    // The flush has to come before the descriptor is put back, otherwise text still in the buffer
    // would land on the original output instead of in the file.
    ~StdoutToFile() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // A copy would put back and close the same saved descriptor a second time.
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
    int saved_ = -1;
};

// A final newline adds no empty line, so "a\n" and "a" both give one line. Tests that care about
// the last newline check it on the content itself.
std::vector<std::string> split_lines(const std::string& content) {
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Adds a temporary root to the capturing fixture, so a test can compare what the hook saw with
// what reached the file. A test calls use_root before it logs, because the helpers below read
// through root_.
class OutputTest : public LogTest {
protected:
    // A temporary root whose platform.ini holds these [log] keys.
    void use_root(const std::string& log_keys) {
        // The base fixture set PHONE_LOG_OUTPUT to "none", so the variable is removed to let the
        // output key decide. The reset comes last, when the new root and the changed environment
        // are both in place.
        root_.emplace(std::initializer_list<std::pair<std::string, std::string>>{
            {"/etc/platform.ini", "[log]\n" + log_keys}});
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }
    void TearDown() override {
        LogTest::TearDown();  // closes the log file before the root goes
        root_.reset();
    }

    // The log file is named after the running test binary, so the expected path is built from that
    // name at run time.
    static std::string program() { return program_invocation_short_name; }
    std::string log_file() const { return "/tmp/log/" + program() + ".log"; }
    // A log file that doesn't exist yet reads as empty, so a test can take the size before its
    // first line and get 0.
    std::string log_content() const { return root_->exists(log_file()) ? root_->read(log_file()) : ""; }
    std::string stdout_path() const { return root_->path("/run/log/stdout.txt"); }

    std::optional<support::PhoneRoot> root_;
};

TEST_F(OutputTest, LogSettingChoosesTheOutputs) {
    const struct {
        const char* keys;
        bool on_stdout, in_file;
    } cases[] = {
        {"", true, false},
        {"output=stdout\n", true, false},
        {"output=file\n", false, true},
        {"output=both\n", true, true},
        {"output=none\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        use_root(c.keys);
        {
            // The inner scope ends the redirection before the file is read, so the line is flushed
            // and the test's own messages go to the normal output again.
            StdoutToFile redirect(stdout_path());
            app_log(60, 6, "Sync config fail!\n");
        }
        logsinkx_reset();
        const std::string line_end = " 60 INFO: Sync config fail!\n";
        // The content must be longer than the expected end, since time and program come before it,
        // and must hold a single line, so a line written twice to one output fails.
        auto ends_with_line = [&](const std::string& content) {
            return content.size() > line_end.size() &&
                   content.compare(content.size() - line_end.size(), line_end.size(), line_end) == 0 &&
                   split_lines(content).size() == 1;
        };
        std::string on_stdout = support::read_file(stdout_path()).value_or("");
        EXPECT_EQ(ends_with_line(on_stdout), c.on_stdout) << on_stdout;
        EXPECT_EQ(on_stdout.empty(), !c.on_stdout);
        EXPECT_EQ(root_->exists(log_file()), c.in_file);
        if (c.in_file) {
            EXPECT_TRUE(ends_with_line(log_content())) << log_content();
        }
        root_.reset();
    }
}

TEST_F(OutputTest, LineCarriesProgramModuleLabelAndText) {
    use_root("output=file\n");
    app_log(3, 3, "e");
    app_log(3, 4, "w");
    app_log(3, 6, "n");
    app_log(3, 7, "not written at 6");
    // The fields are given in order, so the text lands in the third one, setting. It raises module
    // 3 to 7 in mid-test, which lets the second level 7 line through after the first was dropped.
    const run_cmd_log_record record{1, 0, reinterpret_cast<intptr_t>("3=7"), 0};
    run_cmd_log_apply(&record);
    app_log(3, 7, "d");
    auto lines = split_lines(log_content());
    const char* const expected[] = {" 3 ERROR: e", " 3 WARN: w", " 3 INFO: n", " 3 DEBUG: d"};
    ASSERT_EQ(lines.size(), std::size(expected)) << log_content();
    // The date takes 10 characters, the blank 1 and the time with milliseconds 12, so the program
    // name with its leading blank is expected at offset 23. What follows the closing bracket must
    // match exactly.
    const std::string program_and_pid = " " + program() + "[" + std::to_string(::getpid()) + "]";
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // "YYYY-MM-DD hh:mm:ss.mmm <program>[<pid>] <module> <LABEL>: <text>"
        EXPECT_EQ(lines[i].find(program_and_pid), 23u);
        EXPECT_EQ(lines[i].substr(23 + program_and_pid.size()), expected[i]);
    }
}

TEST_F(OutputTest, EveryLineEndsWithExactlyOneNewline) {
    use_root("output=file\n");
    const struct {
        const char* text;
        const char* written_end;
    } cases[] = {
        {"plain", "INFO: plain\n"},
        {"own newline\n", "INFO: own newline\n"},
        {"", "INFO: \n"},
        {"Usage: \n#datamigrate [all|dev|pwd]\n", "INFO: Usage: \n#datamigrate [all|dev|pwd]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The log grows over the cases, so the old size is kept and only what was added after it
        // is examined.
        size_t before = log_content().size();
        app_log(60, 6, "%s", c.text);
        std::string written = log_content().substr(before);
        std::string end = c.written_end;
        ASSERT_GE(written.size(), end.size());
        EXPECT_EQ(written.substr(written.size() - end.size()), end);
    }
}

TEST_F(OutputTest, OverlongLineIsCutAtTheBoundAndStillEndsWithANewline) {
    use_root("output=file\n");
    const std::string ascii(5000, 'a');
    std::string two_byte_characters;
    // Each pass adds one two-byte UTF-8 character, 6000 bytes in all, so a cut at an odd byte
    // would split a character.
    for (int i = 0; i < 3000; ++i) two_byte_characters += "\xc3\xa9";
    for (const std::string& text : {ascii, two_byte_characters}) {
        size_t before = log_content().size();
        app_log(3, 6, "%s", text.c_str());
        std::string written = log_content().substr(before);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), '\n');
        EXPECT_EQ(written.find('\n'), written.size() - 1);
        EXPECT_LE(written.size(), size_t{LOGSINK_LINE_MAX});
        // A two-byte character that doesn't fit whole is left out and leaves one byte unused, so
        // the line may be one byte short of the bound.
        EXPECT_GE(written.size(), size_t{LOGSINK_LINE_MAX} - 1);
        // The cut text is a start of the text, without half a character.
        const std::string cut = captured().back().text;
        EXPECT_EQ(cut, text.substr(0, cut.size()));
        // The remainder by 1 is 0 for the ASCII text, so this asks something only of the two-byte
        // text, whose cut must have an even length.
        EXPECT_EQ(cut.size() % (text == ascii ? 1 : 2), 0u);
        // The cut text must stand right before the newline, so the hook and the file agree on
        // where the line was cut.
        EXPECT_EQ(written.substr(written.size() - 1 - cut.size(), cut.size()), cut);
    }
}

TEST_F(OutputTest, FullLogFileMovesAsideSoItStaysBounded) {
    use_root("output=file\nfile_max_bytes=4096\n");
    const std::string payload(80, 'r');
    // Each text is 88 bytes long, so 300 lines come to more than 26,400 bytes, over six times the
    // limit, and the file has to move aside more than once.
    for (int i = 0; i < 300; ++i) app_log(58, 6, "job %03d %s", i, payload.c_str());
    const std::string previous = log_file() + ".1";
    ASSERT_TRUE(root_->exists(previous));
    const std::string current = log_content(), moved = root_->read(previous);
    EXPECT_LE(current.size(), 4096u);
    EXPECT_LE(moved.size(), 4096u);
    // A file moves aside when the next line no longer fits. That line is at most LOGSINK_LINE_MAX
    // long, so the moved file must be filled to within that distance of the limit.
    EXPECT_GT(moved.size(), 4096u - LOGSINK_LINE_MAX);
    for (const std::string& content : {current, moved}) {
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(content.back(), '\n');  // whole lines on both sides of the move
    }
    // The newest line has to be in the current file, not in the one moved aside.
    EXPECT_NE(split_lines(current).back().find("job 299 "), std::string::npos);
}

TEST_F(OutputTest, BaseLibraryReportsAreLoggedWithFileAndLine) {
    use_root("output=file\n");
    // Source, line number and expression are joined with colons under the platform module, which
    // is printed as 0. No module was raised for this, so both reports pass at the default
    // threshold.
    orvErrorMessage(false, "ORVLib/_chArray", 211, "this->m_aT != NULL");
    orvWarningMessage("MenuModel", "/config/menu/menu.xml has none <root_menu> node");
    auto lines = captured();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].module, LOGSINK_MODULE_PLATFORM);
    EXPECT_EQ(lines[0].level, LOGSINK_ERROR);
    EXPECT_EQ(lines[0].text, "ORV check failed: ORVLib/_chArray:211: this->m_aT != NULL");
    EXPECT_EQ(lines[1].level, LOGSINK_WARNING);
    EXPECT_EQ(lines[1].text, "ORV warning: MenuModel: /config/menu/menu.xml has none <root_menu> node");
    auto written = split_lines(log_content());
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0].find(" 0 ERROR: ORV check failed: ORVLib/_chArray:211: this->m_aT != NULL"),
              std::string::npos);
}

constexpr int kThreads = 8;
// The fixed tail makes damage visible: a line that was cut or mixed with another no longer ends in
// exactly these 60 characters.
const std::string kPayload(60, 'p');

// Every thread logs `each` numbered lines at once.
void log_from_threads(int each) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, each] {
            for (int i = 0; i < each; ++i) app_log(3, 6, "thread %d line %d %s", t, i, kPayload.c_str());
        });
    // All threads must be joined before the vector goes, because destroying a running std::thread
    // ends the program. The callers can then read the outputs without a writer still at work.
    for (auto& thread : threads) thread.join();
}

// The number of lines in `content`; each must be whole and each (thread, line) pair there once.
size_t count_whole_lines(const std::string& content, int each) {
    // One flag for each thread and line number, so a line that was written twice is found at its
    // second appearance.
    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(each, false));
    size_t lines = 0, broken = 0;
    for (const std::string& line : split_lines(content)) {
        ++lines;
        int thread = -1, index = -1, consumed = 0;
        size_t text = line.find(" 3 INFO: ");
        if (text == std::string::npos ||
            std::sscanf(line.c_str() + text, " 3 INFO: thread %d line %d %n", &thread, &index, &consumed) != 2 ||
            thread < 0 || thread >= kThreads || index < 0 || index >= each ||
            line.compare(text + consumed, std::string::npos, kPayload) != 0 || seen[thread][index]) {
            // A broken line still counts in the returned number, but the check after the loop
            // fails the test for it.
            ++broken;
            continue;
        }
        seen[thread][index] = true;
    }
    EXPECT_EQ(broken, 0u);
    EXPECT_TRUE(content.empty() || content.back() == '\n');
    return lines;
}

TEST_F(OutputTest, LinesOfManyThreadsNeverInterleave) {
    // The limit leaves 1250 bytes for each of the 80,000 lines, so the file isn't moved aside and
    // all of them can be counted in one place.
    use_root("output=both\nfile_max_bytes=100000000\n");
    constexpr int kEach = 10000;
    {
        StdoutToFile redirect(stdout_path());
        log_from_threads(kEach);
    }
    const size_t expected = static_cast<size_t>(kThreads * kEach);
    EXPECT_EQ(captured().size(), expected);
    EXPECT_EQ(count_whole_lines(log_content(), kEach), expected) << "log file";
    EXPECT_EQ(count_whole_lines(support::read_file(stdout_path()).value_or(""), kEach), expected)
        << "standard output";
}

TEST_F(OutputTest, LogFileMovedAsideWhileManyThreadsLogKeepsWholeLines) {
    constexpr long kMax = 64 * 1024;
    use_root("output=file\nfile_max_bytes=" + std::to_string(kMax) + "\n");
    constexpr int kEach = 3000;  // about 16 files' worth
    log_from_threads(kEach);
    const std::string current = log_content(), moved = root_->read(log_file() + ".1");
    // Lines that other threads wrote during a move may still reach the moved file.
    EXPECT_LE(current.size(), static_cast<size_t>(kMax) + kThreads * LOGSINK_LINE_MAX);
    EXPECT_LE(moved.size(), static_cast<size_t>(kMax) + kThreads * LOGSINK_LINE_MAX);
    // A file must not be moved aside while it is still mostly empty, as could happen if several
    // threads each moved it for the same overflow.
    EXPECT_GT(moved.size(), static_cast<size_t>(kMax) / 2);
    // How the lines divide between the two files depends on the threads, so only their presence is
    // required here. The counting itself reports broken and repeated lines in each file.
    EXPECT_GT(count_whole_lines(current, kEach), 0u);
    EXPECT_GT(count_whole_lines(moved, kEach), 0u);
}

}  // namespace
