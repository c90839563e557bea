// Routes the base library's check reports and warnings into the log, when the program links it.
#include <cstring>

#include "logsink.h"
#include "orv_trace.h"

// Weak: null when the base library is not part of the program.
extern void orvx_set_trace_sink(orvx_trace_sink sink) __attribute__((weak));

namespace {

// `line` is the report as the base library formats it, "ORV check failed: <file>:<line>: <text>\n".
void log_report(orvx_trace_kind kind, const char* line) {
    int level = kind == ORVX_TRACE_ERROR ? LOGSINK_ERROR : LOGSINK_WARNING;
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') --length;
    app_log(LOGSINK_MODULE_PLATFORM, level, "%.*s", static_cast<int>(length), line);
}

bool route_reports() {
    if (!orvx_set_trace_sink) return false;
    orvx_set_trace_sink(log_report);
    return true;
}

const bool g_routed = route_reports();

}  // namespace
