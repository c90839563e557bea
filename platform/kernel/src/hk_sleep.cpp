// The journal of sleeps and the switch that makes them instant.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "hk_internal.h"
#include "hk_sleep.h"

namespace {

// Notes requested sleeps in a bounded journal and tells the caller of sleep_note whether sleeps
// are to be instant; the waiting itself is left to that caller. The journal has its own mutex,
// while the switch is atomic and read without it.
struct Sleeps {
    std::mutex mutex;
    std::vector<hk_sleep> kept;
};

Sleeps& sleeps() {
    // Never deleted, so a thread still running at exit can note a sleep.
    static Sleeps* instance = new Sleeps;
    return *instance;
}

std::atomic<bool> g_instant{false};

}  // namespace

bool hk::sleep_note(uint64_t us, const char* what) {
    hk_sleep record{};
    record.us = us;
    std::snprintf(record.what, sizeof record.what, "%s", what ? what : "");
    {
        std::lock_guard<std::mutex> lock(sleeps().mutex);
        // When the journal is full, new records are dropped, so the earliest stay and the count
        // stops at the limit.
        if (sleeps().kept.size() < HK_SLEEPS_KEPT) sleeps().kept.push_back(record);
    }
    return g_instant.load();
}

extern "C" void hk_sleep_set_instant(int instant) { g_instant = instant != 0; }

extern "C" size_t hk_sleep_count(void) {
    std::lock_guard<std::mutex> lock(sleeps().mutex);
    return sleeps().kept.size();
}

extern "C" int hk_sleep_get(size_t index, hk_sleep* out) {
    std::lock_guard<std::mutex> lock(sleeps().mutex);
    if (index >= sleeps().kept.size()) return -1;
    *out = sleeps().kept[index];
    return 0;
}

extern "C" void hk_sleep_clear(void) {
    std::lock_guard<std::mutex> lock(sleeps().mutex);
    sleeps().kept.clear();
}

void hk::sleep_reset() {
    g_instant = false;
    hk_sleep_clear();
}
