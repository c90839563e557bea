/*
 * Splits text at a delimiter, reads the monotonic clock in milliseconds, and sleeps unless an
 * installed hook takes over the wait.
 */
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "orv_misc.h"

namespace ORV_StringHelper {

// On success the cursor moves just past the token; on -1 both cursor and phrase are untouched, so
// text after the last token stays with the caller.
int orvPeekPhraseByCharToken(const char*& cursor, std::string& phrase, char token) {
    if (!cursor) return -1;
    const char* found = std::strchr(cursor, token);
    if (!found || token == '\0') return -1;
    phrase.assign(cursor, static_cast<std::size_t>(found - cursor));
    cursor = found + 1;
    return 0;
}

}  // namespace ORV_StringHelper

uint64_t orvGetTickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

namespace {

std::atomic<orvx_sleep_hook> g_sleep_hook{nullptr};

}  // namespace

void orvx_set_sleep_hook(orvx_sleep_hook hook) { g_sleep_hook.store(hook); }

void orvSleep(int ms) {
    if (ms <= 0) return;
    if (orvx_sleep_hook hook = g_sleep_hook.load(); hook != nullptr && hook(ms)) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early with the remainder in left, so only that is slept again.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
