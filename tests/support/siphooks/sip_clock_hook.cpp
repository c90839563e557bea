/*
 * Drives the engine's clock from one process-wide atomic millisecond counter that tests set or
 * advance; construction installs the source, and destruction removes it by setting a null one.
 */
#include "support/sip_clock_hook.h"

#include <atomic>

#include "stack/engine/core_port.h"

namespace support {
namespace {

std::atomic<int64_t> g_raw_ms{0};

int64_t fake_clock() { return g_raw_ms.load(); }

}  // namespace

SipClockHook::SipClockHook(int64_t raw_ms) {
    g_raw_ms.store(raw_ms);
    core_clock_set_source(fake_clock);
}

SipClockHook::~SipClockHook() { core_clock_set_source(nullptr); }

void SipClockHook::set(int64_t raw_ms) { g_raw_ms.store(raw_ms); }

void SipClockHook::advance(int64_t ms) { g_raw_ms.fetch_add(ms); }

}  // namespace support
