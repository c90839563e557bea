// Arena of parsed messages: one region of slots, blocks cut in order, slots counted and reused.
#include "msg/arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// Serves blocks for parsed messages from one region of equal slots and counts blocks per slot, not
// one by one. A parsing thread cuts blocks from its own open slot and counts them privately;
// closing the slot adds that count to the shared one. Frees from elsewhere lower the shared count,
// gathered per slot while a batch is active. Whoever brings the count to zero gives the slot back,
// to the thread's spare or to the locked free list.
constexpr size_t kSlotBytes = kMsgArenaSlotBytes;
constexpr int kSlotCount = static_cast<int>(kMsgArenaSlotCount);
}  // namespace

std::atomic<char*> g_msg_arena_base{nullptr};
// The text area of each slot, packed as start offset in the upper 16 bits and end offset in the
// lower 16; 0 means that the slot has none. Slot offsets therefore have to fit in 16 bits.
std::atomic<uint32_t> g_msg_arena_text[kSlotCount] = {};
__thread msg_arena_pending_t t_msg_arena_pending = {-1, 0, 0};
__thread msg_arena_open_slot_t t_msg_arena_open = {-1, 0, 0, 0, nullptr};

namespace {

struct region_t {
    // Goes below zero while a slot is open, because frees elsewhere are subtracted before the
    // owner adds its private count. Only this value plus the owner's taken gives the blocks still
    // alive.
    std::atomic<int> live[kSlotCount] = {};
    std::mutex lock;
    int free_slots[kSlotCount] = {};
    int free_count = 0;
    // Slots from here on were never handed out: taken in order, so untouched pages stay out of
    // resident memory.
    int never_used = 0;
    // A failed allocation of the region is remembered and not tried again.
    bool failed = false;
};

region_t g_region;

char* slot_start(int slot) {
    return g_msg_arena_base.load(std::memory_order_relaxed) + kSlotBytes * static_cast<size_t>(slot);
}

int slot_of(const char* block) {
    return static_cast<int>(static_cast<size_t>(block - g_msg_arena_base.load(std::memory_order_relaxed)) / kSlotBytes);
}

// A slot that came back on a thread that parses, kept for its next slot without the lock; -1
// for none.
__thread int t_spare = -1;
__thread bool t_parses = false;
std::atomic<int> g_spares{0};  // spare slots of all threads

// Takes a free slot; the region is made on first use.
int take_slot() {
    if (t_spare >= 0) {
        const int slot = t_spare;
        t_spare = -1;
        g_spares.fetch_sub(1, std::memory_order_relaxed);
        // The slot may still carry the text range of its last use, which would make new blocks
        // look like text.
        g_msg_arena_text[slot].store(0, std::memory_order_relaxed);
        return slot;
    }
    std::lock_guard<std::mutex> guard(g_region.lock);
    if (g_msg_arena_base.load(std::memory_order_relaxed) == nullptr) {
        if (g_region.failed) return -1;
        auto* base = static_cast<char*>(std::malloc(kMsgArenaBytes));
        if (base == nullptr) {
            g_region.failed = true;
            return -1;
        }
        MSG_ARENA_POISON(base, kMsgArenaBytes);
        g_msg_arena_base.store(base, std::memory_order_relaxed);
    }
    // Returned slots go first, the latest one before the others; a slot that was never used is
    // touched only when the list is empty.
    const int slot = g_region.free_count > 0 ? g_region.free_slots[--g_region.free_count]
                     : g_region.never_used < kSlotCount ? g_region.never_used++
                                                        : -1;
    if (slot >= 0) g_msg_arena_text[slot].store(0, std::memory_order_relaxed);
    return slot;
}

// Takes count blocks off a slot's live count; the slot returns when none is left.
void drop_blocks(int slot, int count) {
    // fetch_sub returns the old value, so equality with count means that the slot just reached
    // zero, and only one thread can see that. Closing with 5 taken passes -5: with 2 freed
    // elsewhere the count goes from -2 to 3 and the slot stays; with all 5 freed it was -5, and
    // the slot returns. The ordering makes the other threads' last uses visible before the slot is
    // reused.
    if (count == 0 || g_region.live[slot].fetch_sub(count, std::memory_order_acq_rel) != count) return;
    MSG_ARENA_POISON(slot_start(slot), kSlotBytes);
    // Only a parsing thread keeps a spare, and just one; a thread that merely frees would hold on
    // to a slot it has no use for.
    if (t_parses && t_spare < 0) {
        t_spare = slot;
        g_spares.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> guard(g_region.lock);
    g_region.free_slots[g_region.free_count++] = slot;
}

void return_spare() {
    if (t_spare < 0) return;
    std::lock_guard<std::mutex> guard(g_region.lock);
    g_region.free_slots[g_region.free_count++] = t_spare;
    t_spare = -1;
    g_spares.fetch_sub(1, std::memory_order_relaxed);
}


void close_open_slot() {
    if (t_msg_arena_open.slot < 0) return;
    const int slot = t_msg_arena_open.slot;
    const int taken = t_msg_arena_open.taken;
    t_msg_arena_open.slot = -1;
    t_msg_arena_open.start = nullptr;
    t_msg_arena_open.used = 0;
    t_msg_arena_open.taken = 0;
    // The negated count adds the privately counted blocks to the shared count.
    drop_blocks(slot, -taken);
}

void flush_pending() {
    if (t_msg_arena_pending.slot < 0) return;
    drop_blocks(t_msg_arena_pending.slot, t_msg_arena_pending.count);
    t_msg_arena_pending.slot = -1;
    t_msg_arena_pending.count = 0;
}

// Closes the thread's open slot and gives back its spare when the thread ends.
struct slot_closer_t {
    bool armed = false;
    ~slot_closer_t() {
        if (!armed) return;
        // Cleared first, so that a slot returned by the close goes to the shared list and does not
        // become the spare of a thread that is ending.
        t_parses = false;
        close_open_slot();
        return_spare();
    }
};

thread_local slot_closer_t t_closer;

}  // namespace


msg_arena_scope_t::msg_arena_scope_t() {
    ++t_msg_arena_open.depth;
    if (!t_parses) {
        t_parses = true;
        // This access also constructs the thread's closer and so registers its destructor for the
        // end of the thread.
        t_closer.armed = true;
    }
}

// The open slot stays open, so the next scope on this thread goes on filling it.
msg_arena_scope_t::~msg_arena_scope_t() { --t_msg_arena_open.depth; }

msg_arena_batch_t::msg_arena_batch_t() { ++t_msg_arena_pending.depth; }

msg_arena_batch_t::~msg_arena_batch_t() {
    // Batches nest; only the outermost one hands over the gathered frees.
    if (--t_msg_arena_pending.depth == 0) flush_pending();
}

void* msg_arena_alloc_from_new_slot(size_t size) {
    close_open_slot();
    t_msg_arena_open.slot = take_slot();
    if (t_msg_arena_open.slot < 0) return nullptr;
    t_msg_arena_open.start = slot_start(t_msg_arena_open.slot);
    return msg_arena_alloc(size);
}

size_t msg_arena_release_free_pages() {
    char* base = g_msg_arena_base.load(std::memory_order_relaxed);
    if (base == nullptr) return 0;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Held until the pages are released, so that no slot on the free list can be handed out while
    // its memory is being dropped.
    std::lock_guard<std::mutex> guard(g_region.lock);
    std::bitset<kSlotCount> free_slots;
    for (int i = 0; i < g_region.free_count; ++i) free_slots.set(static_cast<size_t>(g_region.free_slots[i]));
    size_t released = 0;
    for (int slot = 0; slot < g_region.never_used;) {
        if (!free_slots.test(static_cast<size_t>(slot))) {
            ++slot;
            continue;
        }
        int end = slot + 1;
        while (end < g_region.never_used && free_slots.test(static_cast<size_t>(end))) ++end;
        // Whole pages inside the run of free slots.
        const uintptr_t first = (reinterpret_cast<uintptr_t>(slot_start(slot)) + page - 1) & ~(page - 1);
        const uintptr_t last = reinterpret_cast<uintptr_t>(slot_start(end)) & ~(page - 1);
        if (first < last && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0)
            released += last - first;
        slot = end;
    }
    return released;
}

void msg_arena_bad_free(const void* block) {
    std::fprintf(stderr, "message arena: block %p freed twice or never allocated\n", block);
    std::abort();
}

void msg_arena_free_elsewhere(char* block) {
    const int slot = slot_of(block);
    if (t_msg_arena_pending.depth == 0) {
        drop_blocks(slot, 1);
        return;
    }
    // Only one slot is gathered at a time: three frees in the same slot cost one atomic step,
    // while frees that alternate between two slots flush at each change.
    if (slot != t_msg_arena_pending.slot) {
        flush_pending();
        t_msg_arena_pending.slot = slot;
    }
    ++t_msg_arena_pending.count;
}

size_t msg_arena_block_size(const void* block) {
    const auto* at = static_cast<const char*>(block);
    if (msg_arena_in_text(static_cast<size_t>(at - g_msg_arena_base.load(std::memory_order_relaxed))))
        return std::strlen(at) + 1;
    return msg_arena_read_header(at).size;
}

char* msg_arena_take_text(size_t size) {
    msg_arena_open_slot_t& open = t_msg_arena_open;
    // Rounds up to a multiple of 8, so the next block starts aligned: 13 becomes 16.
    const size_t need = (size + 7) & ~size_t{7};
    if (open.depth == 0 || need > kSlotBytes) return nullptr;
    // A slot describes a single text area, so one that already has a text cannot take another,
    // even with room left.
    if (open.slot >= 0 &&
        (g_msg_arena_text[open.slot].load(std::memory_order_relaxed) != 0 || open.used + need > kSlotBytes)) {
        // A slot whose blocks are all freed starts over; any other is closed.
        if (g_region.live[open.slot].load(std::memory_order_acquire) + open.taken == 0)
            open.used = 0;
        else
            close_open_slot();
    }
    if (open.slot < 0) {
        open.slot = take_slot();
        if (open.slot < 0) return nullptr;
        open.start = slot_start(open.slot);
    }
    char* area = slot_start(open.slot) + open.used;
    // With 64 bytes used and 32 needed, this stores 0x00400060: from offset 64 up to 96.
    g_msg_arena_text[open.slot].store(static_cast<uint32_t>(open.used << 16 | (open.used + need)),
                                      std::memory_order_relaxed);
    open.used += need;
    // Counts a hold for the text in advance; msg_arena_release_text later gives back what the
    // views did not use.
    open.taken += static_cast<int>(msg_arena_text_hold(size));
    MSG_ARENA_UNPOISON(area, size);
    return area;
}

void msg_arena_release_text(char* area, size_t size, int views) {
    // With a hold of 100 and 7 views, 93 are given back and the 7 views keep the slot alive.
    const int drop = static_cast<int>(msg_arena_text_hold(size)) - views;
    const int slot = slot_of(area);
    // The thread's own open slot needs only plain arithmetic; any other goes through the shared
    // count and may return here.
    if (slot == t_msg_arena_open.slot)
        t_msg_arena_open.taken -= drop;
    else
        drop_blocks(slot, drop);
}

// The slot has to hold a live block already, since the added count alone does not keep it from
// being returned before this step.
void msg_arena_count_view_elsewhere(size_t slot) { g_region.live[slot].fetch_add(1, std::memory_order_relaxed); }

int msg_arena_slots_in_use() {
    std::lock_guard<std::mutex> guard(g_region.lock);
    // Open slots count as in use, spares do not. Spares change without this lock, so the figure is
    // exact only while no other thread allocates or frees.
    return g_region.never_used - g_region.free_count - g_spares.load(std::memory_order_relaxed);
}
