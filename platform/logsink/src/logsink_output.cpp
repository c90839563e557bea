// The outputs of written lines: standard output and the program's log file under the root.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "logsink_internal.h"
#include "platform_settings.h"
#include "rootfs.h"

namespace logsink_detail {
namespace {

const char kLogDirectory[] = "/tmp/log";
constexpr long long kDefaultFileMax = 1 << 20;
constexpr long long kSmallestFileMax = 4096;

// Everything here is trivially destructible, so lines written while the program exits still work.
std::mutex g_mutex;  // loading, rotation and reset
std::atomic<bool> g_loaded{false};
std::atomic<bool> g_to_stdout{true};
std::atomic<int> g_file{-1};
std::atomic<long long> g_file_size{0};
long long g_file_max = kDefaultFileMax;
char g_file_path[256];  // logical

// Problems of the outputs themselves go to standard error: the log may be what failed.
void complain(const char* what, const char* detail) {
    char text[512];
    int length = std::snprintf(text, sizeof text, "logsink: %s: %s\n", what, detail);
    if (length > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, text, std::min<std::size_t>(length, sizeof text - 1));
        (void)ignored;
    }
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}

int open_file() {
    return rootfs_open(g_file_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Called with g_mutex held.
void load() {
    std::string output = platform_settings::get("log", "output", "stdout");
    bool to_stdout = output == "stdout" || output == "both";
    bool to_file = output == "file" || output == "both";
    if (!to_stdout && !to_file && output != "none") {
        complain("unknown [log] output, writing to standard output", output.c_str());
        to_stdout = true;
    }
    g_to_stdout.store(to_stdout);
    g_file_max = platform_settings::get_int("log", "file_max_bytes", kDefaultFileMax);
    if (g_file_max < kSmallestFileMax) g_file_max = kSmallestFileMax;
    if (to_file) {
        std::snprintf(g_file_path, sizeof g_file_path, "%s/%s.log", kLogDirectory, program_name());
        int fd = -1;
        struct stat st {};
        if (rootfs_mkdir_p(kLogDirectory, 0755) == 0) fd = open_file();
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            complain(g_file_path, std::strerror(errno));
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        g_file_size.store(st.st_size);
        g_file.store(fd);
    }
    g_loaded.store(true, std::memory_order_release);
}

void ensure_loaded() {
    if (g_loaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded.load()) load();
}

// Moves the full file to <file>.1 and continues in a new one, where the `pending` bytes about to be
// written go. Threads that find the file full meanwhile wait for the move, then write to the new
// file. The descriptor number stays the same (dup2), so a line that was under way reaches the old or
// the new file, never another one.
void rotate(int fd, long long pending) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file.load() != fd || g_file_size.load() <= g_file_max) return;
    std::string previous = std::string(g_file_path) + ".1";
    if (rootfs_rename(g_file_path, previous.c_str()) != 0) {
        // The file must not grow without bound: start it again.
        if (::ftruncate(fd, 0) == 0) g_file_size.store(pending);
        return;
    }
    int fresh = open_file();
    if (fresh < 0) return;
    if (::dup2(fresh, fd) >= 0) g_file_size.store(pending);
    ::close(fresh);
}

}  // namespace

void write_line(const char* line, std::size_t size) {
    ensure_loaded();
    if (g_to_stdout.load(std::memory_order_relaxed)) write_all(STDOUT_FILENO, line, size);
    int fd = g_file.load(std::memory_order_acquire);
    if (fd < 0) return;
    // A line that would take the file past its bound goes to a fresh file.
    long long bytes = static_cast<long long>(size);
    long long reached = g_file_size.fetch_add(bytes) + bytes;
    if (reached > g_file_max && reached > bytes) rotate(fd, bytes);
    write_all(fd, line, size);
}

void reset_outputs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    int fd = g_file.exchange(-1);
    if (fd >= 0) ::close(fd);
    g_loaded.store(false);
}

}  // namespace logsink_detail
