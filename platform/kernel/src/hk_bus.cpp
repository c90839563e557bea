// Bus addresses of kernel blocks: page runs of a 32-bit space below the peripherals, keeping the
// low 12 bits of the host address so that alignment seen by devices is the driver's.
#include <cstring>
#include <map>
#include <mutex>

#include "hk_dma.h"
#include "hk_fault.h"
#include "hk_internal.h"

namespace {

constexpr uint32_t kPage = 0x1000;
// Starting above zero leaves 0 free to mean that there is no address.
constexpr uint32_t kSpaceStart = 0x01000000;
constexpr uint32_t kSpaceEnd = 0x30000000;  // peripherals from here

struct Block {
    uintptr_t host;
    size_t size;
    uint32_t base;  // page-aligned start of its run
    uint32_t span;  // bytes of its run
};

// Each block is entered in both maps, by host address and by run start, so the two must change
// together under the mutex. The cursor is where the next search begins.
struct Space {
    std::mutex mutex;
    std::map<uintptr_t, Block> by_host;
    std::map<uint32_t, Block> by_base;
    uint32_t cursor = kSpaceStart;
};

Space& space() {
    // Never deleted, so blocks freed while the program's static objects are destroyed still find
    // the maps.
    static Space* instance = new Space;
    return *instance;
}

uint32_t bus_of(const Block& block) {
    // A block at host offset 0x234 within its page, with its run at 0x01000000, has bus address
    // 0x01000234.
    return block.base + static_cast<uint32_t>(block.host & (kPage - 1));
}

// A free run of `span` bytes at or after the cursor, wrapping once; 0 when there is none.
uint32_t find_run_locked(uint32_t span) {
    Space& s = space();
    uint32_t candidate = s.cursor;
    bool wrapped = false;
    for (;;) {
        // Subtracting the span from the end avoids overflow; bus_add limits the span to the size
        // of the space, so the difference does not fall below kSpaceStart.
        if (candidate > kSpaceEnd - span) {
            if (wrapped) return 0;
            wrapped = true;
            candidate = kSpaceStart;
        }
        // Finds the last run that starts at or before the candidate's final byte. Runs do not
        // overlap, so if this one ends before the candidate, the earlier ones do too; otherwise
        // the search continues right behind it.
        auto after = s.by_base.upper_bound(candidate + span - 1);
        if (after == s.by_base.begin()) return candidate;
        const Block& before = std::prev(after)->second;
        if (before.base + before.span <= candidate) return candidate;
        candidate = before.base + before.span;
    }
}

const Block* block_of_host_locked(uintptr_t addr) {
    auto it = space().by_host.upper_bound(addr);
    if (it == space().by_host.begin()) return nullptr;
    const Block& block = std::prev(it)->second;
    // The map lookup ensures addr is not below block.host, so the subtraction cannot wrap. The
    // address just past the block does not belong to it.
    return addr - block.host < block.size ? &block : nullptr;
}

}  // namespace

void hk::bus_add(const void* block, size_t size) {
    auto host = reinterpret_cast<uintptr_t>(block);
    // The offset within the first page counts towards the run: offset 0xff0 and size 0x20 make
    // 0x1010 bytes, which round up to a span of 0x2000.
    size_t bytes = (host & (kPage - 1)) + (size ? size : 1);
    std::lock_guard<std::mutex> lock(space().mutex);
    uint32_t span = 0, base = 0;
    if (bytes <= kSpaceEnd - kSpaceStart) {
        span = static_cast<uint32_t>((bytes + kPage - 1) & ~static_cast<size_t>(kPage - 1));
        base = find_run_locked(span);
    }
    if (!base) {
        // The block stays usable by the host but has no bus address; a later bus_remove finds no
        // entry and returns.
        hk_fault("no bus addresses left for a block of %zu bytes", size);
        return;
    }
    Block entry{host, size, base, span};
    space().by_host[host] = entry;
    space().by_base[base] = entry;
    // Moving on past the new run puts off reuse of freed addresses until the search wraps.
    space().cursor = base + span;
}

void hk::bus_remove(const void* block) {
    std::lock_guard<std::mutex> lock(space().mutex);
    auto it = space().by_host.find(reinterpret_cast<uintptr_t>(block));
    if (it == space().by_host.end()) return;
    // The run's start is read from the host entry, so that entry has to be erased last.
    space().by_base.erase(it->second.base);
    space().by_host.erase(it);
}

void* hk::bus_span(uint32_t bus, size_t length) {
    std::lock_guard<std::mutex> lock(space().mutex);
    auto it = space().by_base.upper_bound(bus);
    if (it == space().by_base.begin()) return nullptr;
    const Block& block = std::prev(it)->second;
    uint32_t start = bus_of(block);
    // Written as subtractions so that large values cannot wrap. In a block of 0x100 bytes, offset
    // 0xf0 with length 0x10 passes and length 0x11 does not.
    if (bus < start || bus - start > block.size || length > block.size - (bus - start))
        return nullptr;
    return reinterpret_cast<void*>(block.host + (bus - start));
}

extern "C" uint32_t hk_virt_to_bus(const void* addr) {
    std::lock_guard<std::mutex> lock(space().mutex);
    const Block* block = block_of_host_locked(reinterpret_cast<uintptr_t>(addr));
    if (!block) {
        hk_fault("bus address of %p, outside every kernel block", addr);
        return 0;
    }
    return bus_of(*block) + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(addr) - block->host);
}

// The copy is made after bus_span has released the mutex, so the block must stay allocated until
// this returns. On -1 nothing is copied.
extern "C" int hk_bus_read(uint32_t bus, void* buf, size_t len) {
    void* host = hk::bus_span(bus, len);
    if (!host) return -1;
    std::memcpy(buf, host, len);
    return 0;
}

extern "C" int hk_bus_write(uint32_t bus, const void* buf, size_t len) {
    void* host = hk::bus_span(bus, len);
    if (!host) return -1;
    std::memcpy(host, buf, len);
    return 0;
}

// Blocks live on across tests until freed; only the cursor starts again.
void hk::bus_reset() {
    std::lock_guard<std::mutex> lock(space().mutex);
    // Runs of surviving blocks are still in by_base, so the search from the start steps over them.
    space().cursor = kSpaceStart;
}
