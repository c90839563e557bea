#pragma once

#include <string>
#include <vector>

namespace support {

// A consistency-check report of the base library (orvErrorMessage).
struct CapturedReport {
    std::string file;
    int line;
    std::string text;
};

// Collects the base library's check reports and warning traces while it lives (through
// orvx_set_trace_hook) and keeps its trace lines off standard error. One at a time per process.
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<CapturedReport> reports() const;
    // Number of reports carrying this line (and text, when given).
    int count(int line, const char* text = nullptr) const;
    // Number of reports from this file with this line and text.
    int count(const char* file, int line, const char* text) const;
    bool empty() const { return reports().empty(); }
    // The warning traces (orvWarningMessage; file is the source, line 0), and the number of them
    // from this source with this text.
    std::vector<CapturedReport> warnings() const;
    int warning_count(const char* source, const char* text) const;
    void clear();
};

}  // namespace support
