#include "support/sipua_fakes.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/sipua_config.h"

namespace support {
namespace {

std::mutex g_log_mutex;
std::vector<log_line> g_log;
std::atomic<bool> g_echo{false};

// The calling thread's stack context as far as the tests need one: bound on first use, never
// allocated through the library's hooks, so allocation counts stay untouched.
ecore_context_t* thread_context() {
    static std::once_flag key_once;
    std::call_once(key_once, [] { ecore_context_key_create(); });
    thread_local ecore_context_t context{};
    ecore_context_set(&context);
    return &context;
}

// The context that the writer of the calling thread reads: the test's own when it bound one.
ecore_context_t* current_context() {
    ecore_context_t* bound = ecore_context_bound();
    return bound != nullptr ? bound : thread_context();
}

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

// The real logger, every level of every module, into the record only.
void capture_log() {
    slog_init("test", 0, record_line);
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_ANYDBG);
    clear_log();
}

const bool g_captured = (capture_log(), true);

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

void set_compact_headers(int on) { current_context()->options2.compact_header = on; }
void set_use_23_as_pound(int value) { sipua_cfg_set_use_23_as_pound(value); }
void set_line_index(int index) { thread_context()->account_index = index; }
void set_log_echo(bool on) { g_echo = on; }

void reset_sipua_fakes() {
    (void)g_captured;
    capture_log();
    sipua_cfg_set_use_23_as_pound(-1);
    g_echo = false;
    set_line_index(-1);
    thread_context()->options2.compact_header = 0;
    clear_log();
}

}  // namespace support
