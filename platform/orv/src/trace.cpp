/*
 * Reports failed checks and warnings as single text lines. Both entry points replace null strings
 * and go through report, which counts the event, calls the optional hook, then passes the
 * formatted line to the installed sink or to stderr. Hook, sink and counters are atomics, so they
 * can be changed while other threads report.
 */
#include "orv_trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<orvx_trace_sink> g_sink{nullptr};
std::atomic<orvx_trace_hook> g_hook{nullptr};
std::atomic<unsigned long> g_counts[2];

void write_to_stderr(orvx_trace_kind, const char* line) {
    // One write per line keeps reports from several threads apart.
    std::size_t length = 0;
    while (line[length] != '\0') ++length;
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
}

void report(orvx_trace_kind kind, const char* file, int line, const char* text) {
    // kind is the array index, so its values must be 0 or 1.
    g_counts[kind].fetch_add(1, std::memory_order_relaxed);
    if (orvx_trace_hook hook = g_hook.load()) hook(kind, file, line, text);

    // Longer lines are cut to 1023 bytes; the hook has already received the full text.
    char buffer[1024];
    if (kind == ORVX_TRACE_ERROR)
        std::snprintf(buffer, sizeof buffer, "ORV check failed: %s:%d: %s\n", file, line, text);
    else
        std::snprintf(buffer, sizeof buffer, "ORV warning: %s: %s\n", file, text);
    orvx_trace_sink sink = g_sink.load();
    (sink ? sink : write_to_stderr)(kind, buffer);
}

const char* or_empty(const char* text) { return text ? text : ""; }

}  // namespace

// The condition is what should hold: true returns at once, false is reported.
void orvErrorMessage(bool condition, const char* file, int line, const char* text) {
    if (condition) return;
    report(ORVX_TRACE_ERROR, or_empty(file), line, or_empty(text));
}

void orvWarningMessage(const char* source, const char* text) {
    report(ORVX_TRACE_WARNING, or_empty(source), 0, or_empty(text));
}

void orvx_set_trace_sink(orvx_trace_sink sink) { g_sink.store(sink); }

void orvx_set_trace_hook(orvx_trace_hook hook) { g_hook.store(hook); }

unsigned long orvx_trace_count(orvx_trace_kind kind) { return g_counts[kind].load(); }

void orvx_trace_reset_counts() {
    for (auto& count : g_counts) count.store(0);
}
