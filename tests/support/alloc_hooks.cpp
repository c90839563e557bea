/*
 * Wraps malloc, realloc and free to count allocation attempts, track the blocks still held and
 * fail one chosen attempt. alloc_reset() starts a new measurement.
 */
#include "support/alloc_hooks.h"

#include <atomic>
#include <cstdlib>

namespace support {
namespace {

std::atomic<long> g_count{0};
std::atomic<long> g_balance{0};
std::atomic<long> g_fail_at{0};
std::atomic<bool> g_failed{false};

// Counts one allocation attempt; false when this one is to fail.
bool allow_allocation() {
    long n = ++g_count;
    // Attempts count from 1 and fail_at 0 disables failing. With fail_at 3 the third attempt fails
    // and the fourth succeeds again.
    if (g_fail_at.load() != 0 && n == g_fail_at.load()) {
        g_failed = true;
        return false;
    }
    return true;
}

}  // namespace

void* hook_malloc(size_t size) {
    if (!allow_allocation()) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++g_balance;
    return block;
}

void* hook_realloc(void* block, size_t size) {
    if (!allow_allocation()) return nullptr;
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    // Resizing an existing block leaves the number of held blocks unchanged, so only a realloc of
    // null adds one.
    if (grown != nullptr && block == nullptr) ++g_balance;
    return grown;
}

void hook_free(void* block) {
    if (block == nullptr) return;
    --g_balance;
    std::free(block);
}

void alloc_reset(long fail_at) {
    g_count = 0;
    g_balance = 0;
    g_failed = false;
    g_fail_at = fail_at;
}

long alloc_count() { return g_count; }
long alloc_balance() { return g_balance; }
bool alloc_failed() { return g_failed; }

}  // namespace support
