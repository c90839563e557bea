// Collection of the base library's check reports for tests.
#include "support/report_capture.h"

#include <mutex>

#include "orv_trace.h"

namespace support {
namespace {

// The hook is a plain function without an object, so the lists are global and shared by all
// captures.
std::mutex g_mutex;
std::vector<CapturedReport> g_reports;
std::vector<CapturedReport> g_warnings;

// Any kind other than ORVX_TRACE_ERROR lands among the warnings. The lock allows reports from
// several threads.
void collect(orvx_trace_kind kind, const char* file, int line, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    (kind == ORVX_TRACE_ERROR ? g_reports : g_warnings).push_back({file, line, text});
}

void quiet_sink(orvx_trace_kind, const char*) {}

}  // namespace

ReportCapture::ReportCapture() {
    // Emptied before the hook is installed, so what an earlier capture left behind is not counted.
    clear();
    orvx_set_trace_hook(collect);
    orvx_set_trace_sink(quiet_sink);
}

ReportCapture::~ReportCapture() {
    // Both are set to null, not back to earlier values, so captures must not be nested.
    orvx_set_trace_hook(nullptr);
    orvx_set_trace_sink(nullptr);
}

std::vector<CapturedReport> ReportCapture::reports() const {
    // Returns a copy, so the caller can walk it while new reports arrive.
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reports;
}

std::vector<CapturedReport> ReportCapture::warnings() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_warnings;
}

int ReportCapture::warning_count(const char* source, const char* text) const {
    int n = 0;
    for (const CapturedReport& warning : warnings())
        if (warning.file == source && warning.text == text) ++n;
    return n;
}

int ReportCapture::count(int line, const char* text) const {
    int n = 0;
    // A null text matches any text; the file is not compared in this overload.
    for (const CapturedReport& report : reports())
        if (report.line == line && (text == nullptr || report.text == text)) ++n;
    return n;
}

int ReportCapture::count(const char* file, int line, const char* text) const {
    int n = 0;
    for (const CapturedReport& report : reports())
        if (report.file == file && report.line == line && report.text == text) ++n;
    return n;
}

void ReportCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reports.clear();
    g_warnings.clear();
}

}  // namespace support
