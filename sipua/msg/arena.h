#pragma once
// Arena of parsed messages: their texts and records are cut from fixed-size slots of one region
// instead of the heap. Each block stays a block of its own: it can be freed, kept or moved into
// another message alone, since a slot counts its live blocks and returns to the region when the
// last one is freed. Blocks too large for a slot, and every block while the region is full,
// come from the heap as before.
//
// A slot may also hold one text area: the parser's copy of a message, whose texts are handed out
// as views into it (ended in place) instead of blocks of their own. A view is counted and freed
// like a block, so it too can be kept or moved alone; the area returns with its slot.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

#if defined(__SANITIZE_ADDRESS__)
#define MSG_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MSG_ARENA_ASAN 1
#endif
#endif

#ifdef MSG_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define MSG_ARENA_POISON(at, size) __asan_poison_memory_region((at), (size))
#define MSG_ARENA_UNPOISON(at, size) __asan_unpoison_memory_region((at), (size))
#else
#define MSG_ARENA_POISON(at, size) static_cast<void>(at), static_cast<void>(size)
#define MSG_ARENA_UNPOISON(at, size) static_cast<void>(at), static_cast<void>(size)
#endif

// Gives the pages that only free slots cover back to the system (they read as zero when a slot
// is next used); the region and its slots stay. The bytes given back.
size_t msg_arena_release_free_pages();

extern std::atomic<char*> g_msg_arena_base;
// The text area of each slot: its first offset in the high half, its end in the low half; 0 for
// a slot without one.
extern std::atomic<uint32_t> g_msg_arena_text[];

constexpr size_t kMsgArenaSlotBytes = 2048;
constexpr size_t kMsgArenaSlotCount = 2048;
constexpr size_t kMsgArenaBytes = kMsgArenaSlotBytes * kMsgArenaSlotCount;
constexpr size_t kMsgArenaHeaderBytes = 8;
// Larger blocks (long bodies, the parser's copy of a large message) come from the heap.
constexpr size_t kMsgArenaLargestBlock = 512;
constexpr uint32_t kMsgArenaLive = 0x4c495645;
constexpr uint32_t kMsgArenaFreed = 0x44454144;

// Each block is preceded by its header; under AddressSanitizer the header is poisoned and
// serves as the redzone between blocks, so it is read and written only through these two.
struct msg_arena_header_t {
    uint32_t size;
    uint32_t state;
};

__attribute__((no_sanitize_address)) inline void msg_arena_write_header(char* block, size_t size, uint32_t state) {
    auto* header = reinterpret_cast<msg_arena_header_t*>(block - kMsgArenaHeaderBytes);
    header->size = static_cast<uint32_t>(size);
    header->state = state;
}

__attribute__((no_sanitize_address)) inline msg_arena_header_t msg_arena_read_header(const char* block) {
    return *reinterpret_cast<const msg_arena_header_t*>(block - kMsgArenaHeaderBytes);
}

// The slot a thread cuts blocks from. It stays open across messages, so small messages share
// slots; the blocks cut from it, less those freed meanwhile, join its live count when it is
// closed. Plain data, so that every unit reaches it without a thread-local wrapper.
struct msg_arena_open_slot_t {
    int slot;
    int taken;
    size_t used;
    int depth;
    char* start;  // of the slot; NULL when none is open
};

extern __thread msg_arena_open_slot_t t_msg_arena_open;

// Takes a block once the open slot is missing or full; see msg_arena_alloc.
void* msg_arena_alloc_from_new_slot(size_t size);

// A block of at least size bytes from the arena, or NULL when no scope is open on this thread,
// the block is too large or no slot is free.
// A block of size bytes (at most kMsgArenaLargestBlock) from the open slot, or NULL when this
// thread has none open or it has no room left.
inline void* msg_arena_alloc_in_open_slot(size_t size) {
    msg_arena_open_slot_t& open = t_msg_arena_open;
    const size_t need = kMsgArenaHeaderBytes + (size == 0 ? 8 : (size + 7) & ~size_t{7});
    if (open.slot < 0 || open.used + need > kMsgArenaSlotBytes) return nullptr;
    char* block = open.start + open.used + kMsgArenaHeaderBytes;
    msg_arena_write_header(block, size, kMsgArenaLive);
    open.used += need;
    ++open.taken;
    MSG_ARENA_UNPOISON(block, size);
    return block;
}

inline void* msg_arena_alloc(size_t size) {
    if (t_msg_arena_open.depth == 0 || size > kMsgArenaLargestBlock) return nullptr;
    void* block = msg_arena_alloc_in_open_slot(size);
    return block != nullptr ? block : msg_arena_alloc_from_new_slot(size);
}

// Whether block was taken from the arena.
inline bool msg_arena_owns(const void* block) {
    const char* base = g_msg_arena_base.load(std::memory_order_relaxed);
    const char* at = static_cast<const char*>(block);
    return base != nullptr && at >= base && at < base + kMsgArenaBytes;
}

// Frees a block of a slot other than the open one; see msg_arena_free.
void msg_arena_free_elsewhere(char* block);
// Stops the program on a block freed twice or never allocated.
[[noreturn]] void msg_arena_bad_free(const void* block);

// Counts a view on a slot other than the open one.
void msg_arena_count_view_elsewhere(size_t slot);

// Whether a pointer into the arena at offset from its base lies in its slot's text area.
inline bool msg_arena_in_text(size_t offset) {
    const uint32_t range = g_msg_arena_text[offset / kMsgArenaSlotBytes].load(std::memory_order_relaxed);
    const size_t within = offset % kMsgArenaSlotBytes;
    const uint32_t begin = range >> 16;
    return within - begin < (range & 0xFFFF) - begin;  // begin <= within < end, in one comparison
}

// Frees inside a batch on one slot other than the open one, counted off together when the batch
// ends or a free lands on another slot.
struct msg_arena_pending_t {
    int slot;
    int count;
    int depth;
};

extern __thread msg_arena_pending_t t_msg_arena_pending;

// Counts one block or view less on the slot at offset.
inline void msg_arena_drop(char* at, size_t offset) {
    msg_arena_open_slot_t& open = t_msg_arena_open;
    const size_t slot = offset / kMsgArenaSlotBytes;
    msg_arena_pending_t& pending = t_msg_arena_pending;
    if (open.slot >= 0 && slot == static_cast<size_t>(open.slot))
        --open.taken;
    else if (pending.depth > 0 && slot == static_cast<size_t>(pending.slot))
        ++pending.count;
    else
        msg_arena_free_elsewhere(at);
}

// Frees a block or a view of the arena at offset from its base; its slot returns when it held
// the last live one.
inline void msg_arena_free_at(char* at, size_t offset) {
    void* block = at;
    if (msg_arena_in_text(offset)) {
#ifdef MSG_ARENA_ASAN
        if (__asan_address_is_poisoned(at)) msg_arena_bad_free(block);
        MSG_ARENA_POISON(at, std::strlen(at) + 1);
#endif
        msg_arena_drop(at, offset);
        return;
    }
    const msg_arena_header_t header = msg_arena_read_header(at);
    if (header.state != kMsgArenaLive) msg_arena_bad_free(block);
    msg_arena_write_header(at, header.size, kMsgArenaFreed);
#ifdef MSG_ARENA_ASAN
    std::memset(at, 0, header.size);  // no stale pointer hides a leak from the leak checker
#endif
    MSG_ARENA_POISON(at, header.size);
    msg_arena_drop(at, offset);
}

inline void msg_arena_free(void* block) {
    auto* at = static_cast<char*>(block);
    msg_arena_free_at(at, static_cast<size_t>(at - g_msg_arena_base.load(std::memory_order_relaxed)));
}
// Usable size of a block of the arena (of a view: its text and 0).
size_t msg_arena_block_size(const void* block);

// A text area of size bytes in the thread's open slot (a new one when the open slot holds one
// already or has no room); NULL when no scope is open, the area is larger than a slot or no slot
// is free. Until msg_arena_release_text the area holds as many counts as it could have views
// (msg_arena_text_hold), so that the views cut from it are counted all at once at its release.
char* msg_arena_take_text(size_t size);
// More than the views a text area of size bytes can give (each begins at a byte of its own).
inline size_t msg_arena_text_hold(size_t size) { return size + 1; }
// Releases a text area of which views were cut: those keep a count each.
void msg_arena_release_text(char* area, size_t size, int views);
// Counts a new view into a text area of this thread (at lies in it).
inline void msg_arena_count_view(const char* at) {
    msg_arena_open_slot_t& open = t_msg_arena_open;
    const size_t offset = static_cast<size_t>(at - g_msg_arena_base.load(std::memory_order_relaxed));
    if (open.slot >= 0 && offset / kMsgArenaSlotBytes == static_cast<size_t>(open.slot))
        ++open.taken;
    else
        msg_arena_count_view_elsewhere(offset / kMsgArenaSlotBytes);
}
// Slots holding live blocks or open on some thread.
int msg_arena_slots_in_use();
