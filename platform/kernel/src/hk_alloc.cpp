// Kernel heap on the host heap, with planned failures, a count of live blocks, and a bus
// address for every block.
#include <cstdlib>
#include <mutex>

#include "hk_alloc.h"
#include "hk_internal.h"
#include "hk_lock.h"

namespace {

std::mutex g_mutex;
long g_count = 0;
long g_live = 0;
long g_fail_in = 0;  // allocations until the planned failure, 0 for none
long g_live_at_reset = 0;

// Counts one allocation; false when it is the planned failure.
bool take_locked() {
    ++g_count;
    return !(g_fail_in > 0 && --g_fail_in == 0);
}

}  // namespace

extern "C" void* hk_kmalloc(size_t size, unsigned int gfp) {
    if (gfp & HK_GFP_WAIT) hk_might_sleep("kmalloc");
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!take_locked()) return nullptr;
    }
    if (size == 0) size = 1;
    void* block = (gfp & HK_GFP_ZERO) ? std::calloc(1, size) : std::malloc(size);
    if (block) {
        hk::bus_add(block, size);
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_live;
    }
    return block;
}

extern "C" void hk_kfree(const void* block) {
    if (!block) return;
    hk::bus_remove(block);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        --g_live;
    }
    std::free(const_cast<void*>(block));
}

bool hk::alloc_take() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!take_locked()) return true;
    ++g_live;
    return false;
}

void hk::alloc_release() {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_live;
}

extern "C" void hk_alloc_fail_nth(long n) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fail_in = n > 0 ? n : 0;
}

extern "C" long hk_alloc_count(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_count;
}

extern "C" long hk_alloc_live(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_live;
}

long hk::alloc_leftover() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_live - g_live_at_reset;
}

void hk::alloc_reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_count = 0;
    g_fail_in = 0;
    g_live_at_reset = g_live;
}
