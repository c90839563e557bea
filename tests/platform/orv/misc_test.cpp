// The base library's pause and its test hook.
#include <gtest/gtest.h>

#include <atomic>

#include "orv_misc.h"

namespace {

std::atomic<int> g_offered{0};
std::atomic<bool> g_take{true};

bool count_pause(int ms) {
    g_offered += ms;
    return g_take.load();
}

TEST(OrvSleep, AHookThatTakesThePauseStandsInForIt) {
    g_offered = 0;
    g_take = true;
    orvx_set_sleep_hook(count_pause);
    orvSleep(600000);  // taken: the test would otherwise run into its time-out
    orvSleep(0);       // not offered
    EXPECT_EQ(g_offered.load(), 600000);

    g_take = false;  // declined: the thread pauses itself
    orvSleep(20);
    EXPECT_EQ(g_offered.load(), 600020);

    orvx_set_sleep_hook(nullptr);
    orvSleep(1);
    EXPECT_EQ(g_offered.load(), 600020);
}

}  // namespace
