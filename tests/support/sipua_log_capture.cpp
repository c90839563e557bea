// The logger's lines recorded for the SIP program's tests: the real logger, every level of every
// module, with a callback that keeps each line taken apart into module, level and text.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "slog/slog.h"
#include "support/sipua_fakes.h"

namespace support {
namespace {

std::mutex g_log_mutex;
std::vector<log_line> g_log;
std::atomic<bool> g_echo{false};

// Takes the logger's finished line ("IDNT[pid]: MODN<l+label> text") apart into module, level
// and text.
void record_line(const char* line, int /*length*/) {
    const char* body = std::strstr(line, "]: ");
    if (body == nullptr) return;
    body += 3;
    log_line entry{-1, -1, ""};
    for (int module = 0; module < SLOG_MODULE_COUNT; ++module)
        if (std::strncmp(body, slog_module_name(module), 4) == 0) entry.module = module;
    if (std::strlen(body) < 15) return;
    entry.level = body[5] - '0';
    entry.text = body + 15;
    if (g_echo) std::fputs(entry.text.c_str(), stderr);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.push_back(std::move(entry));
}

const bool g_captured = (capture_log(), true);

}  // namespace

void capture_log() {
    (void)g_captured;
    slog_init("test", 0, record_line);
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_ANYDBG);
    g_echo = false;
    clear_log();
}

std::vector<log_line> logged_lines() {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log;
}

void clear_log() {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.clear();
}

bool log_contains(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    for (const log_line& line : g_log)
        if (line.text.find(fragment) != std::string::npos) return true;
    return false;
}

void set_log_echo(bool on) { g_echo = on; }

}  // namespace support
