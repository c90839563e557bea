// The virtual bus clock that busy-waits advance, and real-time sleeps.
#include <atomic>
#include <chrono>
#include <thread>

#include "hk_clock.h"
#include "hk_internal.h"
#include "hk_lock.h"

namespace {

std::atomic<uint64_t> g_bus_ns{0};

}  // namespace

extern "C" uint64_t hk_bus_time_ns(void) { return g_bus_ns.load(); }

extern "C" void hk_bus_delay_ns(uint64_t ns) { g_bus_ns += ns; }

extern "C" void hk_sleep_us(uint64_t us, const char* what) {
    hk_might_sleep(what);
    g_bus_ns += us * 1000u;
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void hk::clock_reset() { g_bus_ns = 0; }
