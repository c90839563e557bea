#pragma once
// Arena of parsed messages: their texts and records are cut from fixed-size slots of one region
// instead of the heap. Each block stays a block of its own: it can be freed, kept or moved into
// another message alone, since a slot counts its live blocks and returns to the region when the
// last one is freed. Blocks too large for a slot, and every block while the region is full,
// come from the heap as before.
#include <atomic>
#include <cstddef>

// While one exists on a thread, the library's allocations on that thread come from the arena
// (unless allocation hooks are installed). Scopes nest.
class msg_arena_scope_t {
public:
    msg_arena_scope_t();
    ~msg_arena_scope_t();
    msg_arena_scope_t(const msg_arena_scope_t&) = delete;
    msg_arena_scope_t& operator=(const msg_arena_scope_t&) = delete;
};

// Frees of arena blocks inside a batch are counted off their slots together when the batch
// ends (freeing a whole message); batches nest.
class msg_arena_batch_t {
public:
    msg_arena_batch_t();
    ~msg_arena_batch_t();
    msg_arena_batch_t(const msg_arena_batch_t&) = delete;
    msg_arena_batch_t& operator=(const msg_arena_batch_t&) = delete;
};

// A block of at least size bytes from the arena, or NULL when no scope is open on this thread,
// the block is too large or no slot is free.
void* msg_arena_alloc(size_t size);

extern std::atomic<char*> g_msg_arena_base;
extern const size_t g_msg_arena_bytes;

// Whether block was taken from the arena.
inline bool msg_arena_owns(const void* block) {
    const char* base = g_msg_arena_base.load(std::memory_order_relaxed);
    const char* at = static_cast<const char*>(block);
    return base != nullptr && at >= base && at < base + g_msg_arena_bytes;
}

// Frees a block of the arena; its slot returns when it held the last live block.
void msg_arena_free(void* block);
// Usable size of a block of the arena.
size_t msg_arena_block_size(const void* block);
// Slots holding live blocks or open on some thread.
int msg_arena_slots_in_use();
