// Test fixture and readers for code that runs over the host kernel layer.
#include "support/kernel_host.h"

#include "hk_fault.h"
#include "hk_lock.h"
#include "hk_printk.h"
#include "hk_reset.h"

namespace support {

void KernelHostTest::SetUp() { hk_reset(); }

void KernelHostTest::TearDown() {
    // Must run before the faults are taken, so that leftovers it reports are part of the list
    // checked below.
    hk_check_quiescent();
    std::string texts;
    for (const std::string& fault : take_kernel_faults()) texts += "\n  " + fault;
    // EXPECT rather than ASSERT: the test fails with all fault texts in one message.
    EXPECT_TRUE(texts.empty()) << "kernel layer faults:" << texts;
}

std::vector<std::string> take_kernel_faults() {
    std::vector<std::string> faults;
    char text[512];
    // A negative result marks the end of the kept faults.
    for (size_t i = 0; hk_fault_get(i, text, sizeof text) >= 0; ++i) faults.emplace_back(text);
    // The count can exceed the texts kept: with 70 counted and 64 readable, the result has 65
    // entries. It has to be compared before the clear.
    if (hk_fault_count() > faults.size()) faults.emplace_back("(more faults not kept)");
    hk_fault_clear();
    return faults;
}

// Leaves the record in place, so repeated calls see the earlier lines again.
std::vector<PrintkLine> printk_lines() {
    std::vector<PrintkLine> lines;
    char text[HK_PRINTK_LINE_MAX];
    int level;
    for (size_t i = 0; hk_printk_get(i, &level, text, sizeof text) >= 0; ++i)
        lines.push_back({level, text});
    return lines;
}

std::vector<std::string> printk_matching(const std::string& part) {
    std::vector<std::string> found;
    for (const PrintkLine& line : printk_lines())
        if (line.text.find(part) != std::string::npos) found.push_back(line.text);
    return found;
}

std::vector<hk_mmio_access> mmio_journal() {
    // An overflow fails the test, but the entries that were kept are still returned.
    EXPECT_EQ(hk_mmio_journal_dropped(), 0u) << "register journal overflowed";
    std::vector<hk_mmio_access> journal(hk_mmio_journal_size());
    for (size_t i = 0; i < journal.size(); ++i) hk_mmio_journal_get(i, &journal[i]);
    return journal;
}

std::vector<hk_cache_op> cache_journal() {
    std::vector<hk_cache_op> journal(hk_cache_journal_size());
    for (size_t i = 0; i < journal.size(); ++i) hk_cache_journal_get(i, &journal[i]);
    return journal;
}

std::vector<RxFrame> received_frames() {
    std::vector<RxFrame> frames;
    for (size_t i = 0;; ++i) {
        RxFrame frame{};
        // The first call, without a buffer, gets the record and the length; the second copies the
        // bytes into a buffer of that size.
        long len = hk_rx_get(i, &frame.info, nullptr, 0);
        if (len < 0) break;
        frame.bytes.resize(static_cast<size_t>(len));
        hk_rx_get(i, nullptr, frame.bytes.data(), frame.bytes.size());
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<hk_napi_poll> napi_polls() {
    std::vector<hk_napi_poll> polls(hk_napi_poll_count());
    for (size_t i = 0; i < polls.size(); ++i) hk_napi_poll_get(i, &polls[i]);
    return polls;
}

// Keeps the previous state instead of assuming interrupts were on, so a nested object does not
// unmask them early.
IrqsMasked::IrqsMasked() : flags_(hk_irq_save()) {}

IrqsMasked::~IrqsMasked() { hk_irq_restore(flags_); }

}  // namespace support
