// Engine clock: monotonic milliseconds with a 300 s origin, and time-value arithmetic.
#include <time.h>

#include <atomic>

#include "stack/engine/core_port.h"

namespace {

// Supplies the engine's time as the reading of a replaceable clock source plus a fixed origin, and
// does the arithmetic on time values made from it. The source is atomic, so it can be exchanged
// while other threads read the time. Deadlines are only comparable when they come from this same
// clock.
constexpr int64_t kClockOriginMs = 300000;

int64_t system_monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::atomic<core_clock_source_fn> g_clock_source{system_monotonic_ms};

}  // namespace

void core_clock_set_source(core_clock_source_fn source) {
    // NULL puts the system's monotonic clock back.
    g_clock_source.store(source ? source : system_monotonic_ms);
}

int64_t core_getsystemtime_ms() { return g_clock_source.load()() + kClockOriginMs; }

int core_gettimeofday(core_timeval_t* now) {
    int64_t ms = core_getsystemtime_ms();
    now->tv_sec = static_cast<int32_t>(ms / 1000);
    now->tv_usec = static_cast<int32_t>(ms % 1000) * 1000;
    return 0;
}

int core_getsystemtime(int* seconds) {
    int now = static_cast<int>(core_getsystemtime_ms() / 1000);
    if (seconds != nullptr) *seconds = now;
    return now;
}

void core_add_gettimeofday(core_timeval_t* time, int ms) {
    // Large steps count in whole seconds: 1000500 ms adds 1000 s and sets the microseconds to 0.
    if (ms > 999999) {
        time->tv_usec = 0;
        time->tv_sec += ms / 1000;
        return;
    }
    int64_t usec = static_cast<int64_t>(time->tv_usec) + static_cast<int64_t>(ms) * 1000;
    int64_t carry = usec / 1000000;
    usec %= 1000000;
    // Example: 200000 us and a step of -500 ms give -300000, which becomes 700000 with one second
    // less.
    if (usec < 0) {  // a negative step borrows a second
        usec += 1000000;
        carry -= 1;
    }
    time->tv_sec += static_cast<int32_t>(carry);
    time->tv_usec = static_cast<int32_t>(usec);
}

bool core_time_before(const core_timeval_t* a, const core_timeval_t* b) {
    if (a->tv_sec != b->tv_sec) return a->tv_sec < b->tv_sec;
    return a->tv_usec < b->tv_usec;
}

void core_timer_min(core_timeval_t* lower, const core_timeval_t* deadline) {
    // Seconds of -1 mark a timer that is not running; compared as a time it would come before
    // every real deadline.
    if (deadline->tv_sec == -1) return;
    if (core_time_before(deadline, lower)) *lower = *deadline;
}
