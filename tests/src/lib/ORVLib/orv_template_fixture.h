#pragma once
// Test fixture of the base templates: captures the check reports and resets the allocation hooks
// and the code page around each test.

#include <gtest/gtest.h>

#include "support/report_capture.h"

class OrvTemplateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    support::ReportCapture reports_;
};
