// The sessions' seconds: the monotonic clock or a source installed by a test.
#include "SessionClock.h"

#include <time.h>

#include <atomic>

namespace {

long monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec);
}

std::atomic<SessionClock::Source> g_source{monotonic_seconds};

}  // namespace

long SessionClock::now() { return g_source.load()(); }

void SessionClock::setSource(Source source) { g_source.store(source != nullptr ? source : monotonic_seconds); }
