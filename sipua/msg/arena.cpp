// Arena of parsed messages: one region of slots, blocks cut in order, slots counted and reused.
#include "msg/arena.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

namespace {
constexpr size_t kSlotBytes = 2048;
constexpr int kSlotCount = 2048;
}  // namespace

std::atomic<char*> g_msg_arena_base{nullptr};
const size_t g_msg_arena_bytes = kSlotBytes * kSlotCount;

namespace {

constexpr size_t kHeaderBytes = 8;
// Larger blocks (long bodies, the parser's copy of a large message) come from the heap.
constexpr size_t kLargestBlock = 512;
constexpr uint32_t kLive = 0x4c495645;
constexpr uint32_t kFreed = 0x44454144;

// Each block is preceded by its header; under AddressSanitizer the header is poisoned and
// serves as the redzone between blocks, so it is read and written only here.
struct header_t {
    uint32_t size;
    uint32_t state;
};

__attribute__((no_sanitize_address)) void write_header(char* block, size_t size, uint32_t state) {
    auto* header = reinterpret_cast<header_t*>(block - kHeaderBytes);
    header->size = static_cast<uint32_t>(size);
    header->state = state;
}

__attribute__((no_sanitize_address)) header_t read_header(const char* block) {
    return *reinterpret_cast<const header_t*>(block - kHeaderBytes);
}

struct region_t {
    std::atomic<int> live[kSlotCount] = {};
    std::mutex lock;
    int free_slots[kSlotCount] = {};
    int free_count = 0;
    // Slots from here on were never handed out: taken in order, so untouched pages stay out of
    // resident memory.
    int never_used = 0;
    bool failed = false;
};

region_t g_region;

char* slot_start(int slot) {
    return g_msg_arena_base.load(std::memory_order_relaxed) + kSlotBytes * static_cast<size_t>(slot);
}

int slot_of(const char* block) {
    return static_cast<int>(static_cast<size_t>(block - g_msg_arena_base.load(std::memory_order_relaxed)) / kSlotBytes);
}

// Takes a free slot; the region is made on first use.
int take_slot() {
    std::lock_guard<std::mutex> guard(g_region.lock);
    if (g_msg_arena_base.load(std::memory_order_relaxed) == nullptr) {
        if (g_region.failed) return -1;
        auto* base = static_cast<char*>(std::malloc(g_msg_arena_bytes));
        if (base == nullptr) {
            g_region.failed = true;
            return -1;
        }
        MSG_ARENA_POISON(base, g_msg_arena_bytes);
        g_msg_arena_base.store(base, std::memory_order_relaxed);
    }
    if (g_region.free_count > 0) return g_region.free_slots[--g_region.free_count];
    return g_region.never_used < kSlotCount ? g_region.never_used++ : -1;
}

// Takes count blocks off a slot's live count; the slot returns when none is left.
void drop_blocks(int slot, int count) {
    if (count == 0 || g_region.live[slot].fetch_sub(count, std::memory_order_acq_rel) != count) return;
    MSG_ARENA_POISON(slot_start(slot), kSlotBytes);
    std::lock_guard<std::mutex> guard(g_region.lock);
    g_region.free_slots[g_region.free_count++] = slot;
}

// The slot a thread cuts blocks from. It stays open across messages, so small messages share
// slots; the blocks cut from it, less those freed meanwhile, join its live count when it is
// closed.
struct open_slot_t {
    int slot = -1;
    size_t used = 0;
    int taken = 0;
    int depth = 0;
};

// Frees inside a batch on one slot other than the open one, counted off together.
struct pending_t {
    int slot = -1;
    int count = 0;
    int depth = 0;
};

thread_local open_slot_t t_open;
thread_local pending_t t_pending;

void close_open_slot() {
    if (t_open.slot < 0) return;
    const int slot = t_open.slot;
    const int taken = t_open.taken;
    t_open.slot = -1;
    t_open.used = 0;
    t_open.taken = 0;
    drop_blocks(slot, -taken);
}

void flush_pending() {
    if (t_pending.slot < 0) return;
    drop_blocks(t_pending.slot, t_pending.count);
    t_pending.slot = -1;
    t_pending.count = 0;
}

// Closes the thread's open slot when the thread ends.
struct slot_closer_t {
    bool armed = false;
    ~slot_closer_t() {
        if (armed) close_open_slot();
    }
};

thread_local slot_closer_t t_closer;

}  // namespace


msg_arena_scope_t::msg_arena_scope_t() {
    ++t_open.depth;
    t_closer.armed = true;
}

msg_arena_scope_t::~msg_arena_scope_t() { --t_open.depth; }

msg_arena_batch_t::msg_arena_batch_t() { ++t_pending.depth; }

msg_arena_batch_t::~msg_arena_batch_t() {
    if (--t_pending.depth == 0) flush_pending();
}

void* msg_arena_alloc(size_t size) {
    if (t_open.depth == 0 || size > kLargestBlock) return nullptr;
    const size_t need = kHeaderBytes + (size == 0 ? 8 : (size + 7) & ~size_t{7});
    if (t_open.slot < 0 || t_open.used + need > kSlotBytes) {
        close_open_slot();
        t_open.slot = take_slot();
        if (t_open.slot < 0) return nullptr;
    }
    char* block = slot_start(t_open.slot) + t_open.used + kHeaderBytes;
    write_header(block, size, kLive);
    t_open.used += need;
    ++t_open.taken;
    MSG_ARENA_UNPOISON(block, size);
    return block;
}

void msg_arena_free(void* block) {
    auto* at = static_cast<char*>(block);
    const header_t header = read_header(at);
    if (header.state != kLive) {
        std::fprintf(stderr, "message arena: block %p freed twice or never allocated\n", block);
        std::abort();
    }
    write_header(at, header.size, kFreed);
#ifdef MSG_ARENA_ASAN
    std::memset(at, 0, header.size);  // no stale pointer hides a leak from the leak checker
#endif
    MSG_ARENA_POISON(at, header.size);
    const int slot = slot_of(at);
    if (slot == t_open.slot) {
        --t_open.taken;
    } else if (t_pending.depth == 0) {
        drop_blocks(slot, 1);
    } else {
        if (slot != t_pending.slot) {
            flush_pending();
            t_pending.slot = slot;
        }
        ++t_pending.count;
    }
}

size_t msg_arena_block_size(const void* block) { return read_header(static_cast<const char*>(block)).size; }

int msg_arena_slots_in_use() {
    std::lock_guard<std::mutex> guard(g_region.lock);
    return g_region.never_used - g_region.free_count;
}
