// The virtual bus clock that busy-waits advance; jiffies from the monotonic clock plus warps;
// sleeps that a warp ends early (or the instant switch at once).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "hk_clock.h"
#include "hk_internal.h"
#include "hk_lock.h"

namespace {

using Clock = std::chrono::steady_clock;
// Length of one tick in nanoseconds; an HK_HZ of 100 would make it 10,000,000.
constexpr uint64_t kNsPerJiffy = 1000000000u / HK_HZ;

// Moves only by requested delays and sleeps, whereas virtual_ns also follows the host's clock.
std::atomic<uint64_t> g_bus_ns{0};
std::atomic<int64_t> g_boot_ns{Clock::now().time_since_epoch().count()};
std::atomic<uint64_t> g_warp_ns{0};

// Sleepers wait here; a warp wakes them to look at the time again.
std::mutex g_sleep_mutex;
std::condition_variable g_sleep_changed;

int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

uint64_t virtual_ns() {
    int64_t since_boot = monotonic_ns() - g_boot_ns.load();
    // A negative difference is taken as 0, since the cast would turn it into a huge time.
    return static_cast<uint64_t>(since_boot > 0 ? since_boot : 0) + g_warp_ns.load();
}

}  // namespace

extern "C" uint64_t hk_bus_time_ns(void) { return g_bus_ns.load(); }

extern "C" void hk_bus_delay_ns(uint64_t ns) {
    hk::processor_wait();
    // The time advances before the GPIO side is told, so that it sees the new value.
    g_bus_ns += ns;
    hk::gpio_bus_advanced();
}

extern "C" unsigned long hk_jiffies(void) {
    return static_cast<unsigned long>(virtual_ns() / kNsPerJiffy);
}

extern "C" void hk_jiffies_warp(unsigned long ticks) {
    // The warp is added before the notify, and the notify holds the sleepers' mutex, so a sleeper
    // is either already waiting or will read the new time.
    g_warp_ns += static_cast<uint64_t>(ticks) * kNsPerJiffy;
    {
        std::lock_guard<std::mutex> lock(g_sleep_mutex);
        g_sleep_changed.notify_all();
    }
    // Scheduler waits use another mutex and are told separately; the first lock is released by
    // now, so the two are not nested.
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    hk::sched_changed_locked();
}

extern "C" void hk_sleep_us(uint64_t us, const char* what) {
    hk_might_sleep(what);
    hk::processor_wait();
    // Bus time gets the whole sleep at once, even when the wait below is skipped or cut short.
    g_bus_ns += us * 1000u;
    hk::gpio_bus_advanced();
    if (hk::sleep_note(us, what)) return;
    uint64_t end = virtual_ns() + us * 1000u;
    std::unique_lock<std::mutex> lock(g_sleep_mutex);
    // The time is read again after each wake-up, because a warp may cover only part of the sleep
    // and wake-ups can be spurious.
    for (uint64_t now = virtual_ns(); now < end; now = virtual_ns())
        g_sleep_changed.wait_for(lock, std::chrono::nanoseconds(end - now));
}

extern "C" void hk_gettimeofday(int32_t* sec, int32_t* usec) {
    auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    *sec = static_cast<int32_t>(now / 1000000);
    *usec = static_cast<int32_t>(now % 1000000);
}

std::chrono::nanoseconds hk::until_jiffy(unsigned long jiffy) {
    uint64_t due = static_cast<uint64_t>(jiffy) * kNsPerJiffy, now = virtual_ns();
    // A jiffy already reached gives zero, not a wrapped unsigned difference.
    return std::chrono::nanoseconds(due > now ? due - now : 0);
}

void hk::clock_reset() {
    g_bus_ns = 0;
    g_warp_ns = 0;
    // Boot moves to the present, so jiffies start again from about 0.
    g_boot_ns = monotonic_ns();
}
