#pragma once

#include <chrono>
#include <thread>

namespace support {

// Polls `condition` every `step` until it holds or `timeout` has passed; returns whether it held.
// The condition is checked once more at the deadline, so a zero time-out still looks once.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace support
