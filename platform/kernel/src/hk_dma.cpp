// Coherent memory, the cache-maintenance journal, and the DMA service of the system-on-chip:
// device handlers called from the controller's interrupt, one device per controller channel.
#include <vector>

#include "hk_alloc.h"
#include "hk_dma.h"
#include "hk_fault.h"
#include "hk_interrupt.h"
#include "hk_internal.h"
#include "hk_lock.h"

namespace {

constexpr int kEINVAL = 22;

// The service's devices and the channel of controller 0 each one is configured on.
struct DeviceChannel {
    int device;
    unsigned channel;
};
// The numbers are those of DMA_DEVICE_ETH_RX and DMA_DEVICE_ETH_TX in mach/dma.h. A device's
// position here is its slot in Service::handlers, so a row added here gets a slot there too.
constexpr DeviceChannel kDevices[] = {{24, 2}, {25, 3}};

// A null handler means that nobody has registered; an interrupt for it is a fault.
struct Registration {
    hk_dma_handler handler = nullptr;
    void* owner = nullptr;
};

struct Service {
    // Guards all the fields below. It is released before a handler is called.
    std::mutex mutex;
    Registration handlers[sizeof kDevices / sizeof kDevices[0]];
    bool line_attached = false;
    std::vector<hk_cache_op> journal;
    // A test's call waiting for the interrupt thread.
    bool call_pending = false;
    // There is room for one call, so a second one posted before the interrupt runs replaces the
    // first. call_registered selects the handler, while call_passed is the device number it is
    // told; a test may make them differ.
    int call_registered = 0, call_passed = 0, call_reason = 0;
};

Service& service() {
    static Service* instance = new Service;
    return *instance;
}

// Returns -1 for a number that is not in kDevices; call() indexes with the slot unchecked, so its
// callers must pass a valid one.
int slot_of(int device) {
    for (size_t i = 0; i < sizeof kDevices / sizeof kDevices[0]; ++i)
        if (kDevices[i].device == device) return static_cast<int>(i);
    return -1;
}

void call(int slot, int device, int reason) {
    Registration registration;
    {
        std::lock_guard<std::mutex> lock(service().mutex);
        // The registration is copied under the lock and called without it, so a handler can
        // register again or map memory, both of which take this mutex.
        registration = service().handlers[slot];
    }
    if (registration.handler)
        registration.handler(device, reason, registration.owner);
    else
        hk_fault("DMA interrupt of device %d without a handler", kDevices[slot].device);
}

int reason_of(unsigned status) {
    // Bit 0 is transfer, bit 1 block, bit 2 error, and they combine: status 5 gives TRANSFER and
    // ERROR together.
    return ((status & 1) ? HK_DMA_REASON_TRANSFER : 0) | ((status & 2) ? HK_DMA_REASON_BLOCK : 0) |
           ((status & 4) ? HK_DMA_REASON_ERROR : 0);
}

irqreturn_t controller_interrupt(int, void*) {
    int registered = 0, passed = 0, reason = 0;
    bool test_call = false;
    {
        std::lock_guard<std::mutex> lock(service().mutex);
        if (service().call_pending) {
            test_call = true;
            // Cleared while the lock is held, so a posted call is delivered once, even if the
            // interrupt is raised again from its handler.
            service().call_pending = false;
            registered = service().call_registered;
            passed = service().call_passed;
            reason = service().call_reason;
        }
    }
    // slot_of cannot fail here, because hk_dma_call_handler refuses unknown devices before
    // posting.
    if (test_call) call(slot_of(registered), passed, reason);
    for (size_t slot = 0; slot < sizeof kDevices / sizeof kDevices[0]; ++slot) {
        // Real channels are looked at after a test call as well, as both arrive on the same line.
        // A channel with no status is skipped, so a device without a handler faults only when its
        // channel reports something.
        unsigned status = hk::dmac_channel_status(kDevices[slot].channel);
        if (status) call(static_cast<int>(slot), kDevices[slot].device, reason_of(status));
    }
    return IRQ_HANDLED;
}

}  // namespace

extern "C" void* hk_dma_alloc_coherent(size_t size, uint32_t* bus, unsigned int gfp) {
    // The block is zeroed whatever flags the caller passes. On failure the result is null and the
    // bus address 0.
    void* cpu = hk_kmalloc(size, gfp | HK_GFP_ZERO);
    *bus = cpu ? hk_virt_to_bus(cpu) : 0;
    return cpu;
}

extern "C" void hk_dma_free_coherent(size_t, void* cpu, uint32_t bus) {
    // A mismatch is reported, yet the block is freed all the same. A null block skips the
    // comparison.
    if (cpu && hk_virt_to_bus(cpu) != bus) hk_fault("coherent block freed with another bus address");
    hk_kfree(cpu);
}

extern "C" uint32_t hk_dma_map(const void* addr, size_t size, int direction) {
    uint32_t bus = hk_virt_to_bus(addr);
    // A bus address of 0 means hk_virt_to_bus has already reported the fault, so the length is
    // checked only for a known block.
    if (bus && !hk::bus_span(bus, size))
        hk_fault("cache maintenance of %zu bytes at %p beyond its block", size, addr);
    std::lock_guard<std::mutex> lock(service().mutex);
    // Once the journal is full, further operations are not recorded but still return their bus
    // address. The direction has no other effect than being recorded.
    if (service().journal.size() < HK_CACHE_JOURNAL_MAX)
        service().journal.push_back({bus, static_cast<uint32_t>(size), direction});
    return bus;
}

extern "C" size_t hk_cache_journal_size(void) {
    std::lock_guard<std::mutex> lock(service().mutex);
    return service().journal.size();
}

extern "C" int hk_cache_journal_get(size_t index, hk_cache_op* out) {
    std::lock_guard<std::mutex> lock(service().mutex);
    if (index >= service().journal.size()) return -1;
    *out = service().journal[index];
    return 0;
}

extern "C" void hk_cache_journal_clear(void) {
    std::lock_guard<std::mutex> lock(service().mutex);
    service().journal.clear();
}

extern "C" int hk_dma_set_device_handler(int device, hk_dma_handler handler, void* owner) {
    int slot = slot_of(device);
    if (slot < 0) return -kEINVAL;
    bool attach;
    {
        std::lock_guard<std::mutex> lock(service().mutex);
        service().handlers[slot] = {handler, owner};
        // Decided under the lock and carried out after it, so that only the first registration
        // since a reset attaches the line, even with two callers at once.
        attach = !service().line_attached;
        service().line_attached = true;
    }
    if (attach) hk::irq_attach(HK_IRQ_DMAC0, controller_interrupt, "dmac0");
    return 0;
}

extern "C" void hk_dma_call_handler(int registered, int passed, int reason) {
    if (slot_of(registered) < 0) {
        hk_fault("no DMA device %d", registered);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(service().mutex);
        // The call is posted before the interrupt is raised, since controller_interrupt picks it
        // up from the service.
        service().call_pending = true;
        service().call_registered = registered;
        service().call_passed = passed;
        service().call_reason = reason;
    }
    hk_irq_raise(HK_IRQ_DMAC0);
    hk_settle();
}

// The interrupt lines are reset too: the service attaches again at its next registration.
void hk::dma_service_reset() {
    std::lock_guard<std::mutex> lock(service().mutex);
    for (Registration& registration : service().handlers) registration = Registration{};
    service().journal.clear();
    // A posted call that the interrupt has not taken yet is dropped.
    service().call_pending = false;
    service().line_attached = false;
}
