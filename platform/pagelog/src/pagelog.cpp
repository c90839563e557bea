// WebDebug: formats, cleans and appends one line per call to the web log file.
#include "pagelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "rootfs.h"

namespace {

constexpr const char* kLogDir = "/tmp/log";
constexpr const char* kLogFile = "/tmp/log/web.log";
constexpr const char* kOldLogFile = "/tmp/log/web.log.1";
constexpr off_t kRotateSize = 1024 * 1024;
// Includes the terminator, which leaves 2047 bytes of text.
constexpr std::size_t kMaxText = 2048;

// Relaxed access is enough, as no other data depends on the order of level changes.
std::atomic<int> g_level{WebDebug::LevelInfo};
std::mutex g_fileMutex;  // one writer at a time, so a rotation never splits a line's file

const char* level_name(int level) {
    switch (level) {
        case WebDebug::LevelWarn: return "warn";
        case WebDebug::LevelError: return "error";
        default: return "info";
    }
}

std::string timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[40];
    const std::size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // Nanoseconds are cut, not rounded, to milliseconds: 123999999 gives ".123". The suffix
    // overwrites strftime's terminator.
    std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

// The text with every control character but the tab written as \xNN.
void append_clean(std::string& line, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the "below 0x20"
        // test, so UTF-8 text would be escaped.
        const unsigned char c = static_cast<unsigned char>(*p);
        // A newline becomes the four characters \x0a, so a cleaned text can be longer than the cut
        // one.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            line += "\\x";
            line += kHex[c >> 4];
            line += kHex[c & 0x0f];
        } else {
            line += static_cast<char>(c);
        }
    }
}

int open_log() {
    int fd = rootfs_open(kLogFile, O_WRONLY | O_APPEND | O_CREAT, 0644);
    // The directory is created only after a failed open, which also recovers when it is removed
    // while the program runs.
    if (fd < 0 && rootfs_mkdir_p(kLogDir, 0755) == 0) {
        fd = rootfs_open(kLogFile, O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    return fd;
}

void append_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    int fd = open_log();
    if (fd < 0) return;
    struct stat st {};
    // The size is tested before writing, so the file may pass the limit by one line and the next
    // call rotates it.
    if (fstat(fd, &st) == 0 && st.st_size > kRotateSize) {
        close(fd);
        rootfs_rename(kLogFile, kOldLogFile);
        // The old descriptor would follow the renamed file, hence the reopening. If the rename
        // failed, this opens the same file again and the line is still appended.
        fd = open_log();
        if (fd < 0) return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    // write may take only part of the line; the loop goes on with the rest and gives up on an
    // error.
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    close(fd);
}

__attribute__((format(printf, 2, 0))) void log_line(int level, const char* format, va_list args) {
    // Filtered calls return before any formatting or file access.
    if (level < g_level.load(std::memory_order_relaxed) || format == nullptr) return;
    char text[kMaxText];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = timestamp();
    line += ' ';
    line += level_name(level);
    line += ' ';
    // Only the caller's text is cleaned; the newline that ends the line is added afterwards so
    // that it stays a real one.
    append_clean(line, text);
    line += '\n';
    append_line(line);
}

}  // namespace

// The three public calls differ only in the level; each wraps its arguments in a va_list because
// log_line cannot take the ellipsis itself.
void WebDebug::info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_line(LevelInfo, format, args);
    va_end(args);
}

void WebDebug::warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_line(LevelWarn, format, args);
    va_end(args);
}

void WebDebug::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_line(LevelError, format, args);
    va_end(args);
}

// The value is not limited to the enum: 3 or more silences every line.
void WebDebug::setDebugLevel(int level) { g_level.store(level, std::memory_order_relaxed); }
