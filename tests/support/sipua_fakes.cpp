#include "support/sipua_fakes.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "stack/eCore.h"
#include "ua/sipua_config.h"
#include "ua/sipua_log.h"
#include "ua/sipua_util.h"

namespace support {
namespace {

std::mutex g_log_mutex;
std::vector<log_line> g_log;
std::atomic<int> g_compact{0};
std::atomic<int> g_pound{1};
std::atomic<bool> g_echo{false};

// The calling thread's stack context as far as the doubles need one: bound on first use, never
// allocated through the library's hooks, so allocation counts stay untouched.
ecore_context_t* thread_context() {
    static std::once_flag key_once;
    std::call_once(key_once, [] { ecore_context_key_create(); });
    thread_local ecore_context_t context{};
    ecore_context_set(&context);
    return &context;
}

}  // namespace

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

void set_compact_headers(int on) { g_compact = on; }
void set_use_23_as_pound(int value) { g_pound = value; }
void set_line_index(int index) { thread_context()->account_index = index; }
void set_log_echo(bool on) { g_echo = on; }

void reset_sipua_fakes() {
    g_compact = 0;
    g_pound = 1;
    g_echo = false;
    set_line_index(-1);
    clear_log();
}

}  // namespace support

void slog_print(int module, int level, const char* format, ...) {
    char text[384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (support::g_echo) std::fputs(text, stderr);
    std::lock_guard<std::mutex> lock(support::g_log_mutex);
    support::g_log.push_back({module, level, text});
}

int sipua_util_is_compact_header() { return support::g_compact; }
int sipua_cfg_use_23_as_pound() { return support::g_pound; }
