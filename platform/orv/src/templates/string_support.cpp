/*
 * Wraps realloc and free with call counters and injected failures, and supplies 16-bit string
 * helpers and double-byte character tests. The counters are atomics shared by all threads and can
 * be read or reset through the orvx functions. Double-byte handling is one process-wide switch,
 * and while it is off neither byte test ever answers true.
 */
#include "orv_templates/orv_string_support.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<unsigned long> g_realloc_calls{0};
std::atomic<unsigned long> g_free_calls{0};
std::atomic<std::size_t> g_last_size{0};
std::atomic<int> g_failures_left{0};
std::atomic<bool> g_double_byte{false};

bool take_injected_failure() {
    int left = g_failures_left.load();
    while (left > 0)
        if (g_failures_left.compare_exchange_weak(left, left - 1)) return true;
    return false;
}

bool is_lead_unit(unsigned char unit) { return unit >= 0x81 && unit <= 0xFE; }

}  // namespace

namespace ORV_StringHelper {

alignas(4) const unsigned short szNULL[2] = {0, 0};

void* dynamicAlloc::realloc(void* block, std::size_t bytes) {
    g_realloc_calls.fetch_add(1);
    // Recorded before the injected failure, so refused requests count too; the old block stays
    // valid then.
    g_last_size.store(bytes);
    if (take_injected_failure()) return nullptr;
    return std::realloc(block, bytes);
}

void dynamicAlloc::free(void* block) {
    g_free_calls.fetch_add(1);
    std::free(block);
}

bool chIsLeadbyte(const char* p) {
    // A lead byte right before the terminator is not a pair, so stepping by two cannot jump past
    // the end.
    return g_double_byte.load(std::memory_order_relaxed) && p != nullptr &&
           is_lead_unit(static_cast<unsigned char>(p[0])) && p[1] != '\0';
}

bool chIsTrailbyte(const char* start, const char* p) {
    if (!g_double_byte.load(std::memory_order_relaxed) || start == nullptr || p == nullptr)
        return false;
    // A byte's role depends on what precedes it, so the walk starts at the beginning. For 81 82
    // 41, testing offset 1 steps from 0 to 2 and answers true; offset 2 is met exactly and answers
    // false.
    const char* q = start;
    while (q < p && *q != '\0') q += chIsLeadbyte(q) ? 2 : 1;
    return q > p;
}

std::size_t wcslen(const unsigned short* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Pads with zeros up to count, but writes no terminator when src has count or more units.
unsigned short* wcsncpy(unsigned short* dest, const unsigned short* src, std::size_t count) {
    std::size_t i = 0;
    for (; i < count && src[i] != 0; ++i) dest[i] = src[i];
    for (; i < count; ++i) dest[i] = 0;
    return dest;
}

}  // namespace ORV_StringHelper

orvx_string_alloc_stats orvx_string_alloc_get_stats() {
    return {g_realloc_calls.load(), g_free_calls.load(), g_last_size.load()};
}

void orvx_string_alloc_reset() {
    g_realloc_calls.store(0);
    g_free_calls.store(0);
    g_last_size.store(0);
    g_failures_left.store(0);
}

void orvx_string_alloc_fail_next(int count) { g_failures_left.store(count > 0 ? count : 0); }

void orvx_set_double_byte_text(bool enabled) { g_double_byte.store(enabled); }
