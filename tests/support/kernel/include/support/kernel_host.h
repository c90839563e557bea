// Test fixture and readers for code that runs over the host kernel layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hk_dma.h"
#include "hk_mmio.h"
#include "hk_netdev.h"

namespace support {

// Boots the kernel layer afresh before each test; a fault or a leftover (a loaded module, a
// registered device, an armed timer, a kernel block) after the test fails it.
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
// Lines whose text contains `part`.
std::vector<std::string> printk_matching(const std::string& part);

std::vector<hk_mmio_access> mmio_journal();
std::vector<hk_cache_op> cache_journal();

using Bytes = std::vector<uint8_t>;

// Frames the stack received (capture list), from the Ethernet header on.
struct RxFrame {
    hk_rx_frame info;
    Bytes bytes;
};
std::vector<RxFrame> received_frames();

std::vector<hk_napi_poll> napi_polls();

// Local interrupts masked by the test thread for its lifetime: nothing of interrupt context runs.
class IrqsMasked {
public:
    IrqsMasked();
    ~IrqsMasked();
    IrqsMasked(const IrqsMasked&) = delete;
    IrqsMasked& operator=(const IrqsMasked&) = delete;

private:
    unsigned long flags_;
};

}  // namespace support
