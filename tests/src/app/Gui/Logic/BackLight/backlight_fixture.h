#pragma once
// Fixture of the backlight's tests: a root with an event table and the levels, the phone
// application's main thread, the key modules' drawing queue, the display levels from the board's
// journal and the backlight's log lines (module 52).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/app_host.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"

namespace backlight_test {

// reset: priority 3, bright, "BacklightTime"; talk: priority 1, bright, no time.
inline constexpr const char* kResetAndTalk =
    "<backlight>\n"
    "  <event eventname=\"reset\" priority=\"3\" initlight=\"1\" time=\"0\"/>\n"
    "  <event eventname=\"talk\" priority=\"1\" initlight=\"1\" time=\"-1\"/>\n"
    "</backlight>\n";

class BackLightTest : public ::testing::Test {
protected:
    // The table kResetAndTalk, "ActiveLevel" 7, "InactiveLevel" 2, "BacklightTime" 1; the main
    // thread unless the test brings its own (own_host_ false).
    void SetUp() override;
    // Releases the manager (backlight_UnInit) on the fixture's main thread.
    void TearDown() override;

    void write_table(const std::string& xml) const;
    // Runs `fn` on the main thread and returns its result.
    template <class Fn>
    auto on_main(Fn fn) -> decltype(fn()) {
        return host_->call(fn);
    }
    // The display levels set (percent), in order, since the last clear().
    static std::vector<int> levels();
    // Waits (bounded, in real time) until `count` levels were set; whether they were.
    static bool wait_levels(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Forgets the levels and the log lines.
    static void clear();
    static int logged(const std::string& text);

    support::PhoneRoot root_;
    bool own_host_ = true;
    std::unique_ptr<support::AppHost> host_;
    std::unique_ptr<support::QueueStub> drawer_;  // "exp_draw_thead"
};

}  // namespace backlight_test
