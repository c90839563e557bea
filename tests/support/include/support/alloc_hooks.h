#pragma once
// Allocation hooks for tests: count allocations and releases, and fail the k-th allocation.
// Install them with the library's allocator setter, e.g.
//   core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free).
#include <cstddef>

namespace support {

void* hook_malloc(size_t size);
void* hook_realloc(void* block, size_t size);
void hook_free(void* block);

// Clears the counters; fail_at > 0 makes the fail_at-th allocation from now (malloc or a
// realloc that allocates) return NULL, 0 fails none.
void alloc_reset(long fail_at = 0);
// Allocations (malloc and realloc of NULL) since the reset, failed ones included.
long alloc_count();
// Blocks allocated through the hooks and not yet released.
long alloc_balance();
// True once the planned failure has happened.
bool alloc_failed();

}  // namespace support
