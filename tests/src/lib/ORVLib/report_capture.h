#pragma once
// Collects the check reports of the base library for the duration of a test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct CapturedReport {
    std::string file;
    int line;
    std::string text;
};

class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    const std::vector<CapturedReport>& reports() const;
    // Number of reports carrying this line (and text, when given).
    int count(int line, const char* text = nullptr) const;
    bool empty() const { return reports().empty(); }
    void clear();
};

// Test fixture that captures reports and resets the allocation hooks and the code page.
class OrvTemplateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ReportCapture reports_;
};
