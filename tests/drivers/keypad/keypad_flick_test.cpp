// LED flicker: policies paced by the timer on the jiffies warp, their adjustment, slots reused
// and run out, stop and restart, overlapping masks, and the flicker requests.
#include <gtest/gtest.h>

#include <vector>

#include "hk_clock.h"
#include "hk_interrupt.h"
#include "hk_user.h"
#include "keypad_fixture.h"
#include "keypad_flick.h"
#include "keypad_led.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

// Drives the flicker engine by moving the jiffies forward one period at a time and checking the
// LED state after each. The first group of tests calls the engine directly; the second sends the
// same policies through the event device's requests. A policy is a mask with on and off times. The
// engine corrects these in the caller's array, keeps them in a limited pool of slots and switches
// the LEDs at whole ticks.
constexpr long kEFAULT = -14, kEINVAL = -22;

class FlickTest : public KeypadTest {
protected:
    void SetUp() override {
        KeypadTest::SetUp();
        // An index of -1 addresses all LEDs as one mask, so each test starts with them dark.
        keypad_led_set(-1, 0);
    }
    // One flicker period of jiffies (the resolution in ticks), then the work it queued.
    static void tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            // The resolution is in milliseconds and a jiffy is 10 ms here: the fixture's 200 moves
            // time on by 20 jiffies.
            hk_jiffies_warp(static_cast<unsigned long>(keypad_flick_resolution() / 10));
            // Has to run within the loop, so that the work of one period is finished before the
            // next one expires.
            hk_settle();
        }
    }
    static keypad_flick_policy policy(uint32_t mask, uint16_t on, uint16_t off) {
        return keypad_flick_policy{mask, 0, 0, on, off};
    }
    // Offers room for the whole pool and treats an error as an empty list, so an engine that is
    // not running also looks empty.
    static std::vector<keypad_flick_policy> active() {
        std::vector<keypad_flick_policy> got(KEYPAD_FLICK_SLOTS);
        int n = keypad_flick_get(got.data(), static_cast<int>(got.size()));
        got.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return got;
    }
};

TEST_F(FlickTest, OnlyOneEngineAndNoneBeforeItsStart) {
    keypad_flick_policy p = policy(0x2, 400, 200);
    EXPECT_EQ(keypad_flick_set(&p, 1), -14);
    EXPECT_EQ(keypad_flick_get(&p, 1), -14);
    EXPECT_EQ(keypad_flick_stop(), -14);
    start(kFlick);
    // Calls the driver directly, because try_start would record this refusal over the successful
    // start and the teardown would then leave the engine running.
    EXPECT_EQ(keypad_flick_init(), -14);
}

TEST_F(FlickTest, OnAndOffTimesRoundToTicksOfTheResolution) {
    start(kFlick);
    keypad_led_set(-1, 0x2);
    // Times are rounded down to multiples of 200 ms: 500 becomes 400, two ticks, and 300 becomes
    // 200, one tick.
    keypad_flick_policy p = policy(0x2, 500, 300);
    ASSERT_EQ(keypad_flick_set(&p, 1), 1);
    auto now = active();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].on_ms, 400);
    EXPECT_EQ(now[0].off_ms, 200);
    // On for two ticks, off for one, and so on.
    std::vector<uint32_t> seen;
    for (int i = 0; i < 6; ++i) {
        tick();
        seen.push_back(keypad_led_get(1));
    }
    // The LED goes off at tick 2, on at tick 3, off at tick 5 and on again at tick 6.
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 0, 1, 1, 0, 1}));
}

TEST_F(FlickTest, PoliciesAreAdjustedAndAnEmptyMaskStopsTheList) {
    use_debug = 1;
    start(kFlick);
    // Only the low 24 mask bits survive, so 0xFF000003 becomes 0x3 and 0x80000000 becomes empty.
    // The empty mask ends the list, which is why the valid third policy is not started and the
    // result is 1.
    keypad_flick_policy list[] = {policy(0xFF000003, 50, 900), policy(0x80000000, 400, 400), policy(0x4, 400, 400)};
    list[0].mask_high = 5;
    EXPECT_EQ(keypad_flick_set(list, 3), 1);
    EXPECT_EQ(list[0].mask_low, 0x3u);
    EXPECT_EQ(list[0].mask_high, 0u);
    EXPECT_EQ(list[0].on_ms, 200);
    // The caller's array keeps 900; rounding to whole ticks shows in the policies read back from
    // the engine.
    EXPECT_EQ(list[0].off_ms, 900);
    EXPECT_EQ(log("flick invalid on interval,fix to 200 ms,at 0").size(), 1u);
    EXPECT_EQ(log("flick NULL mask at 1!").size(), 1u);
    EXPECT_EQ(active().size(), 1u);
}

TEST_F(FlickTest, TheSameMaskRestartsItsSlotAndTheTwentyFifthRunsOut) {
    start(kFlick);
    keypad_flick_policy p = policy(0x2, 400, 400);
    ASSERT_EQ(keypad_flick_set(&p, 1), 1);
    p = policy(0x2, 1000, 600);
    ASSERT_EQ(keypad_flick_set(&p, 1), 1);
    auto now = active();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].on_ms, 1000);
    std::vector<keypad_flick_policy> many;
    // Bits 0 to 23 give 24 different masks, and 0x2 among them reuses the slot that is already
    // active. The last entry is 0x1 | 0x6 = 0x7, a mask no slot has, so it needs a 25th slot and
    // fails.
    for (uint32_t bit = 0; bit < 25; ++bit) many.push_back(policy(1u << (bit % 24) | (bit == 24 ? 0x6 : 0), 400, 400));
    EXPECT_EQ(keypad_flick_set(many.data(), 25), 24);
    EXPECT_EQ(log("flick run out of timer,max=24!").size(), 1u);
    EXPECT_EQ(active().size(), 24u);
}

TEST_F(FlickTest, StopLeavesTheLedsAndANewPolicyCountsFromTickZero) {
    start(kFlick);
    keypad_led_set(-1, 0x2);
    keypad_flick_policy p = policy(0x2, 600, 200);
    ASSERT_EQ(keypad_flick_set(&p, 1), 1);
    tick(3);
    EXPECT_EQ(keypad_led_get(1), 0u);
    ASSERT_EQ(keypad_flick_stop(), 0);
    EXPECT_TRUE(active().empty());
    // The off time is a single tick, so a policy still running would have lit the LED again during
    // these four.
    tick(4);
    EXPECT_EQ(keypad_led_get(1), 0u);
    keypad_led_set(-1, 0x2);
    ASSERT_EQ(keypad_flick_set(&p, 1), 1);
    // The on time is three ticks. The LED staying lit for two and going off at the third shows
    // that no count was left over from before the stop.
    tick(2);
    EXPECT_EQ(keypad_led_get(1), 1u);
    tick();
    EXPECT_EQ(keypad_led_get(1), 0u);
}

TEST_F(FlickTest, OverlappingMasksActMostRecentFirst) {
    start(kFlick);
    keypad_led_set(-1, 0x6);
    keypad_flick_policy older = policy(0x6, 200, 200), newer = policy(0x2, 400, 400);
    ASSERT_EQ(keypad_flick_set(&older, 1), 1);
    ASSERT_EQ(keypad_flick_set(&newer, 1), 1);
    auto now = active();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].mask_low, 0x2u);
    tick();
    EXPECT_EQ(keypad_led_get(-1), 0u);
    // Both due: the newer switches LED 1 off, the older then switches 1 and 2 on.
    tick();
    // The order decides the result: had the older policy acted first, the newer would have
    // switched LED 1 off last and left 0x4.
    EXPECT_EQ(keypad_led_get(-1), 0x6u);
}

TEST_F(FlickTest, AResolutionBelowTenMillisecondsIsOneTick) {
    // Must be set before the start, which takes the resolution from it. The 5 is raised to 10 ms,
    // one jiffy, and a 1 ms on time is raised to match.
    use_ledinterval = 5;
    start(kFlick);
    EXPECT_EQ(keypad_flick_resolution(), 10);
    keypad_led_set(-1, 0x2);
    keypad_flick_policy p = policy(0x2, 1, 1);
    ASSERT_EQ(keypad_flick_set(&p, 1), 1);
    EXPECT_EQ(p.on_ms, 10);
    tick();
    EXPECT_EQ(keypad_led_get(1), 0u);
    tick();
    EXPECT_EQ(keypad_led_get(1), 1u);
}

// The argument of both flicker requests. On a read, count goes in as the room in the array and
// comes back as the number of policies copied.
struct FlickArg {
    int count;
    keypad_flick_policy* policies;
};

// Opens the keypad device for each test, which needs the input stage started first. The file is
// closed before the base teardown stops that stage.
class FlickRequestTest : public FlickTest {
protected:
    void SetUp() override {
        FlickTest::SetUp();
        start(kInput);
        start(kFlick);
        f_ = open_keypad();
    }
    void TearDown() override {
        hk_close(f_);
        FlickTest::TearDown();
    }
    long request(unsigned cmd, FlickArg* arg) { return hk_ioctl(f_, cmd, reinterpret_cast<unsigned long>(arg)); }
    file* f_ = nullptr;
};

TEST_F(FlickRequestTest, AWriteHandsBackTheAdjustedPolicies) {
    keypad_flick_policy list[] = {policy(0xFF000003, 50, 300), policy(0x10, 800, 10)};
    FlickArg arg{2, list};
    // The request returns 0 on success, not the number of policies started as the direct call
    // does.
    ASSERT_EQ(request(0x40045819, &arg), 0);
    EXPECT_EQ(list[0].mask_low, 0x3u);
    EXPECT_EQ(list[0].on_ms, 200);
    EXPECT_EQ(list[1].off_ms, 200);
    EXPECT_EQ(active().size(), 2u);
}

TEST_F(FlickRequestTest, AReadCopiesTheActivePoliciesAndTheirCount) {
    keypad_flick_policy list[] = {policy(0x2, 400, 200), policy(0x4, 600, 400), policy(0x8, 200, 200)};
    FlickArg arg{3, list};
    ASSERT_EQ(request(0x40045819, &arg), 0);
    keypad_flick_policy out[5] = {};
    FlickArg read{5, out};
    ASSERT_EQ(request(0x80045818, &read), 0);
    // Three policies are active although there was room for five. They come most recent first, so
    // the list is reversed, and the entries past the third stay untouched.
    EXPECT_EQ(read.count, 3);
    EXPECT_EQ(out[0].mask_low, 0x8u);
    EXPECT_EQ(out[2].mask_low, 0x2u);
    EXPECT_EQ(out[1].on_ms, 600);
    EXPECT_EQ(out[3].mask_low, 0u);
}

TEST_F(FlickRequestTest, ACountOfZeroStopsOnWriteAndIsRefusedOnRead) {
    keypad_flick_policy p = policy(0x2, 400, 200);
    FlickArg arg{1, &p};
    ASSERT_EQ(request(0x40045819, &arg), 0);
    FlickArg none{0, nullptr};
    ASSERT_EQ(request(0x40045819, &none), 0);
    EXPECT_TRUE(active().empty());
    // A negative count is refused like zero, and the count is still written back as 0.
    FlickArg read{-3, &p};
    EXPECT_EQ(request(0x80045818, &read), kEINVAL);
    EXPECT_EQ(read.count, 0);
}

TEST_F(FlickRequestTest, AtMostAPoolOfPoliciesIsRead) {
    std::vector<keypad_flick_policy> list;
    for (uint32_t bit = 0; bit < 30; ++bit) list.push_back(policy(1u << (bit % 24), 400, 400));
    // Makes entries 24 to 29 unreadable. The request succeeding shows that it copies no more than
    // the 24 policies the pool can hold.
    hk_user_block(&list[24], 6 * sizeof(keypad_flick_policy));
    FlickArg arg{30, list.data()};
    EXPECT_EQ(request(0x40045819, &arg), 0);
    hk_user_unblock_all();
    EXPECT_EQ(active().size(), 24u);
}

TEST_F(FlickRequestTest, AnArrayOutOfReachIsRefused) {
    keypad_flick_policy p = policy(0x2, 400, 200);
    FlickArg arg{1, &p};
    // With the array blocked the write fails before any policy starts, so the read that follows
    // has nothing to copy and succeeds on the same array.
    hk_user_block(&p, sizeof p);
    EXPECT_EQ(request(0x40045819, &arg), kEFAULT);
    EXPECT_EQ(request(0x80045818, &arg), 0);  // nothing active: nothing to copy
    hk_user_unblock_all();
    EXPECT_EQ(log("failed to copy led flick!").size(), 1u);
    EXPECT_TRUE(active().empty());
}

}  // namespace
}  // namespace keypad_test
