/*
 * Gathers the library's error traces in one process-wide list that ReportCapture exposes. Its
 * constructor empties the list and installs the hook and a silent sink; its destructor removes
 * both. Because list and hook are shared by the process, two captures must not be alive at once.
 */
#include "report_capture.h"

#include <mutex>

#include "orv_templates/orv_node_alloc.h"
#include "orv_templates/orv_string_support.h"
#include "orv_trace.h"

namespace {

std::mutex g_mutex;
std::vector<CapturedReport> g_reports;

void collect(orvx_trace_kind kind, const char* file, int line, const char* text) {
    // Other trace kinds are dropped, so empty() speaks for errors alone.
    if (kind != ORVX_TRACE_ERROR) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Both texts are copied into std::string, so neither pointer may be null.
    g_reports.push_back({file, line, text});
}

void quiet_sink(orvx_trace_kind, const char*) {}

}  // namespace

ReportCapture::ReportCapture() {
    clear();
    orvx_set_trace_hook(collect);
    orvx_set_trace_sink(quiet_sink);
}

ReportCapture::~ReportCapture() {
    orvx_set_trace_hook(nullptr);
    orvx_set_trace_sink(nullptr);
}

const std::vector<CapturedReport>& ReportCapture::reports() const { return g_reports; }

int ReportCapture::count(int line, const char* text) const {
    int n = 0;
    for (const CapturedReport& report : g_reports)
        if (report.line == line && (text == nullptr || report.text == text)) ++n;
    return n;
}

void ReportCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reports.clear();
}

void OrvTemplateTest::SetUp() {
    orvx_string_alloc_reset();
    orvx_node_alloc_reset();
    orvx_set_double_byte_text(false);
    reports_.clear();
}

void OrvTemplateTest::TearDown() {
    orvx_string_alloc_reset();
    orvx_node_alloc_reset();
    orvx_set_double_byte_text(false);
}
