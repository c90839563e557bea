// Test fixture and readers for code that runs over the host kernel layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hk_mmio.h"

namespace support {

// Boots the kernel layer afresh before each test; a fault left after the test fails it.
class KernelHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Faults recorded so far, cleared by the call.
std::vector<std::string> take_kernel_faults();

struct PrintkLine {
    int level;
    std::string text;
};
std::vector<PrintkLine> printk_lines();

std::vector<hk_mmio_access> mmio_journal();

}  // namespace support
