// Faults of the code under test: kept for the test to check, and printed at once.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "hk_fault.h"
#include "hk_internal.h"

namespace {

// One lock covers the kept texts and the total, so both change together.
std::mutex g_mutex;
std::vector<std::string> g_texts;
// Goes on counting after the kept texts stop growing, so it can exceed the range of indexes
// hk_fault_get accepts.
size_t g_count = 0;

}  // namespace

extern "C" void hk_fault(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    // Longer messages are cut to 511 characters. Formatting and printing come before the lock,
    // which guards only the store.
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::fprintf(stderr, "hk fault: %s\n", text);
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_count;
    if (g_texts.size() < HK_FAULT_KEPT) g_texts.emplace_back(text);
}

extern "C" size_t hk_fault_count(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_count;
}

extern "C" int hk_fault_get(size_t index, char* buf, size_t size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (index >= g_texts.size() || size == 0) return -1;
    std::snprintf(buf, size, "%s", g_texts[index].c_str());
    // The full length is returned even if buf held less, so a result of size or more means the
    // copy was cut.
    return static_cast<int>(g_texts[index].size());
}

extern "C" void hk_fault_clear(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_texts.clear();
    g_count = 0;
}

void hk::fault_reset() { hk_fault_clear(); }
