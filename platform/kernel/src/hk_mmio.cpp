// Register accesses routed by address to the mapped models, journaled in the order served.
#include <algorithm>
#include <vector>

#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_mmio.h"

namespace {

// Finds the model that covers a register address, passes it the offset from the region's base and
// journals the access. Regions, journal and drop counter share one mutex, held across the model's
// callback, so the journal order is the order of service. As that mutex is not recursive, a
// callback must not call back into the functions here that take it.
struct Region {
    uintptr_t base;
    uint32_t size;
    const hk_mmio_ops* ops;
    void* model;
};

std::vector<Region> g_regions;
std::vector<hk_mmio_access> g_journal;
unsigned long g_dropped = 0;

// Call with the mutex held and drop the result before releasing it: it points into the vector,
// which mapping and unmapping change. Subtracting the base first avoids computing an end address
// that could overflow.
const Region* region_of(uintptr_t addr) {
    for (const Region& region : g_regions)
        if (addr >= region.base && addr - region.base < region.size) return &region;
    return nullptr;
}

void record(char op, uintptr_t addr, unsigned width, uint32_t value) {
    // A full journal keeps its oldest entries and only counts the later ones.
    if (g_journal.size() >= HK_MMIO_JOURNAL_MAX) {
        ++g_dropped;
        return;
    }
    g_journal.push_back({addr, value, static_cast<unsigned char>(width), op,
                         static_cast<unsigned char>(hk_in_atomic())});
}

// Accesses must be naturally aligned: width 4 at an address ending in 6 faults, width 2 there
// passes.
bool valid_width(uintptr_t addr, unsigned width) {
    if ((width == 1 || width == 2 || width == 4) && addr % width == 0) return true;
    hk_fault("register access of width %u at 0x%lx", width, static_cast<unsigned long>(addr));
    return false;
}

}  // namespace

std::mutex& hk::mmio_mutex() {
    static std::mutex mutex;
    return mutex;
}

extern "C" int hk_mmio_map(uintptr_t base, uint32_t size, const hk_mmio_ops* ops, void* model) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Half-open ranges may touch but not overlap, so an address has at most one region and search
    // order does not matter.
    for (const Region& region : g_regions)
        if (base < region.base + region.size && region.base < base + size) return -1;
    g_regions.push_back({base, size, ops, model});
    return 0;
}

extern "C" void hk_mmio_unmap(uintptr_t base) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    g_regions.erase(std::remove_if(g_regions.begin(), g_regions.end(),
                                   [base](const Region& region) { return region.base == base; }),
                    g_regions.end());
}

extern "C" uint32_t hk_mmio_read(uintptr_t addr, unsigned width) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    uint32_t value = 0;
    const Region* region = region_of(addr);
    if (!region)
        hk_fault("read of unmapped register 0x%lx", static_cast<unsigned long>(addr));
    else if (valid_width(addr, width))
        value = region->ops->read(region->model, static_cast<uint32_t>(addr - region->base), width);
    // Refused reads are journaled too, with value 0.
    record('R', addr, width, value);
    return value;
}

extern "C" void hk_mmio_write(uintptr_t addr, unsigned width, uint32_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    const Region* region = region_of(addr);
    if (!region)
        hk_fault("write of unmapped register 0x%lx", static_cast<unsigned long>(addr));
    else if (valid_width(addr, width))
        region->ops->write(region->model, static_cast<uint32_t>(addr - region->base), width, value);
    record('W', addr, width, value);
}

extern "C" size_t hk_mmio_journal_size(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return g_journal.size();
}

extern "C" int hk_mmio_journal_get(size_t index, hk_mmio_access* out) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (index >= g_journal.size()) return -1;
    *out = g_journal[index];
    return 0;
}

extern "C" unsigned long hk_mmio_journal_dropped(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return g_dropped;
}

extern "C" void hk_mmio_journal_clear(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    g_journal.clear();
    g_dropped = 0;
}

void hk::mmio_reset() {
    // This takes the mutex itself, so it has to run before the lock below.
    hk_mmio_journal_clear();
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    g_regions.clear();
}
