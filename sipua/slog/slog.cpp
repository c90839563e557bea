// The SIP program's logger: module thresholds, levels, outputs and the account prefix.
#include "slog/slog.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "rootfs.h"

namespace {

constexpr int kLineBuffer = SLOG_MAX_LINE + 2;  // 384 bytes: the line, its NUL and one spare
constexpr int kDefaultLevel = 4;

const char* const kModuleNames[SLOG_MODULE_COUNT] = {"ANY ", "MEM ", "MMC ", "SIP ", "STR ", "SDL ", "SUA ",
                                                     "REG ", "CALL", "BLF ", "BLA ", "MSG ", "DNS ", "TLD "};
const char* const kLevelLabels[10] = {"<0+emerg >", "<1+alert >", "<2+crit  >", "<3+error >", "<4+warnin>",
                                      "<5+notice>", "<6+info  >", "<7+debug >", "<8+apykky>", "<9+anydbg>"};

// Shared by every thread. The thresholds and switches are read without a lock (a line below its
// threshold costs one load and one comparison); the socket is only used under its mutex, so no
// thread can write to or close a descriptor number that another thread has already closed and
// the system has handed out again.
std::atomic<int> g_levels[SLOG_MODULE_COUNT] = {{kDefaultLevel}, {0}, {0}, {0}, {0}, {0}, {0},
                                                {0},             {0}, {0}, {0}, {0}, {0}, {0}};
std::atomic<bool> g_syslog{false};
std::atomic<bool> g_stdout{true};
std::atomic<bool> g_time{false};
std::atomic<slog_output_fn> g_callback{nullptr};
std::atomic<uint32_t> g_ident{0};  // four characters; 0 until set, read as "slog"
std::atomic<slog_line_index_fn> g_line_index_source{nullptr};

std::mutex g_socket_mutex;
int g_socket = -1;   // guarded by g_socket_mutex
int g_dropped = 0;   // lines the system log did not take since the last one it took; same mutex

uint32_t pack_ident(const char* name) {
    char chars[4] = {' ', ' ', ' ', ' '};
    if (name == nullptr) name = "slog";
    for (int i = 0; i < 4 && name[i] != '\0'; ++i) chars[i] = name[i];
    uint32_t packed = 0;
    std::memcpy(&packed, chars, sizeof packed);
    return packed;
}

void close_socket_locked() {
    if (g_socket >= 0) close(g_socket);
    g_socket = -1;
}

// A datagram socket connected to the system log; stays closed when that fails.
void open_socket_locked() {
    if (g_socket >= 0) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (rootfs_connect_unix(fd, "/dev/log") != 0) {
        close(fd);
        return;
    }
    g_socket = fd;
}

// Sends the line without blocking: a system-log reader that stops reading must not stall the
// threads that log. A line the socket does not take is dropped and counted; a failure other
// than a full socket closes it (the next line opens it again). Returns the count of lines
// dropped before this one when this one was taken after drops, else 0.
int write_syslog(const char* line, int length) {
    std::lock_guard<std::mutex> lock(g_socket_mutex);
    open_socket_locked();
    if (g_socket >= 0 && send(g_socket, line, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT) == length) {
        const int dropped = g_dropped;
        g_dropped = 0;
        return dropped;
    }
    if (g_socket >= 0 && errno != EAGAIN && errno != EWOULDBLOCK) close_socket_locked();
    if (g_dropped < INT_MAX) ++g_dropped;
    return 0;
}

bool valid_module(int module) { return module >= 0 && module < SLOG_MODULE_COUNT; }

// A line below its module's threshold costs this check only.
bool writes(int module, int level) {
    return valid_module(module) && level <= g_levels[module].load(std::memory_order_relaxed) && level >= 0 && level <= 9;
}

// Case-blind comparison of a given name with a module name, each ending at a blank, its NUL or
// after its fifth character.
bool name_matches(const char* given, const char* module) {
    for (int i = 0; i < 5; ++i) {
        char a = given[i] == ' ' ? '\0' : given[i];
        char b = (i < 4 && module[i] != ' ') ? module[i] : '\0';
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) return false;
        if (a == '\0') return true;
    }
    return true;
}

}  // namespace

bool slog_enabled(int module, int level) { return writes(module, level); }

void slog_print(int module, int level, const char* format, ...) {
    if (!writes(module, level)) return;

    char line[kLineBuffer];
    const uint32_t ident = g_ident.load(std::memory_order_relaxed);
    std::memcpy(line, ident != 0 ? reinterpret_cast<const char*>(&ident) : "slog", 4);
    int used = 4 + std::snprintf(line + 4, sizeof line - 4, "[%d]: ", static_cast<int>(getpid()));
    const int body = used;  // standard output starts at the module name
    used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s%s ", kModuleNames[module],
                          kLevelLabels[level]);
    if (g_time.load(std::memory_order_relaxed)) {
        timeval now{};
        gettimeofday(&now, nullptr);
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%03d.%03d.%03d:",
                              static_cast<int>(now.tv_sec % 1000), static_cast<int>(now.tv_usec / 1000),
                              static_cast<int>(now.tv_usec % 1000));
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, static_cast<size_t>(SLOG_MAX_LINE + 1 - used), format, args);
    va_end(args);
    const int length = static_cast<int>(std::strlen(line));

    const int dropped = g_syslog.load(std::memory_order_relaxed) ? write_syslog(line, length) : 0;
    if (g_stdout.load(std::memory_order_relaxed)) {
        std::fwrite(line + body, 1, static_cast<size_t>(length - body), stdout);
        std::fflush(stdout);
    }
    if (slog_output_fn callback = g_callback.load(std::memory_order_relaxed)) callback(line, length);
    // At level 0, as the logger's other lines about itself.
    if (dropped > 0) slog_print(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG, "%d log lines dropped\n", dropped);
}

int slog_line_index() {
    const slog_line_index_fn source = g_line_index_source.load(std::memory_order_acquire);
    return source != nullptr ? source() : -1;
}

void slog_set_line_index_source(slog_line_index_fn source) {
    g_line_index_source.store(source, std::memory_order_release);
}

int slog_reset() {
    for (std::atomic<int>& level : g_levels) level.store(kDefaultLevel, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(g_socket_mutex);
        close_socket_locked();
        g_dropped = 0;
    }
    g_syslog = false;
    g_stdout = true;
    g_time = false;
    g_callback = nullptr;
    return 0;
}

int slog_init(const char* ident, int mode, slog_output_fn callback) {
    slog_reset();
    g_ident = pack_ident(ident);
    g_syslog = (mode & SLOG_MODE_SYSLOG) != 0;
    g_stdout = (mode & SLOG_MODE_STDOUT) != 0;
    g_time = (mode & SLOG_MODE_TIME) != 0;
    g_callback = callback;
    if (g_syslog) {
        std::lock_guard<std::mutex> lock(g_socket_mutex);
        open_socket_locked();
    }
    const uint32_t packed = g_ident.load();
    char name[5] = {};
    std::memcpy(name, &packed, 4);
    slog_print(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG, "%s log :sys=%d,cons=%d,time=%d,E=%d,W=%d,N=%d,I=%d,D=%d\n", name,
               g_syslog ? 1 : 0, g_stdout ? 1 : 0, g_time ? 1 : 0, SLOG_LEVEL_ERROR, SLOG_LEVEL_WARNING,
               SLOG_LEVEL_NOTICE, SLOG_LEVEL_INFO, SLOG_LEVEL_DEBUG);
    return 0;
}

int slog_set_level(int module, int level) {
    if (!valid_module(module)) return -1;
    slog_print(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG, "%s=%d\n", kModuleNames[module], level);
    if (module == SLOG_MODULE_ANY) {
        for (std::atomic<int>& threshold : g_levels) threshold.store(level, std::memory_order_relaxed);
        return 0;
    }
    return g_levels[module].exchange(level, std::memory_order_relaxed);
}

int slog_get_level(int module) {
    return valid_module(module) ? g_levels[module].load(std::memory_order_relaxed) : -1;
}

const char* slog_module_name(int module) { return valid_module(module) ? kModuleNames[module] : nullptr; }

int slog_set_level_by_name(const char* name, int level) {
    if (name == nullptr) return -22;
    for (int module = 0; module < SLOG_MODULE_COUNT; ++module)
        if (name_matches(name, kModuleNames[module])) return slog_set_level(module, level);
    return -22;
}
