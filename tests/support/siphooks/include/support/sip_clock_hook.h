#pragma once
// Replaces the engine clock's raw monotonic reading for the lifetime of the object.
#include <cstdint>

namespace support {

class SipClockHook {
public:
    // The raw reading starts at raw_ms (the engine clock adds its 300 s origin).
    explicit SipClockHook(int64_t raw_ms = 0);
    ~SipClockHook();
    SipClockHook(const SipClockHook&) = delete;
    SipClockHook& operator=(const SipClockHook&) = delete;

    void set(int64_t raw_ms);
    void advance(int64_t ms);
};

}  // namespace support
