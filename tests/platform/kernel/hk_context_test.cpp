// Interrupt and process context: timers on jiffies and their warp, sleeps, work queues, tasklets
// and interrupt lines, each run where the kernel runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hk_clock.h"
#include "hk_interrupt.h"
#include "hk_test_context.h"
#include "hk_reset.h"
#include "hk_test_driver.h"
#include "support/kernel_host.h"

namespace {

// Each test starts with test_context_reset() after the host is up, and the exact run counts below
// rely on it. The pattern is to arm or queue something, warp jiffies, call hk_settle() so that
// what became due has run, then read what the handler recorded about its context.
class ContextTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        test_context_reset();
    }
};

// Returns a snapshot taken at the time of the call, so it has to be called again after each settle
// to see new runs.
test_context_seen timer_seen() {
    test_context_seen seen{};
    test_timer_seen(&seen);
    return seen;
}

TEST_F(ContextTest, TimersRunInSoftirqContextOnceJiffiesReachThem) {
    test_timer_arm(50, 0);
    hk_settle();
    EXPECT_EQ(timer_seen().runs, 0);
    EXPECT_EQ(test_timer_pending(), 1);
    // The timer was armed 50 jiffies ahead. 49 leave it pending, and the single jiffy warped below
    // makes it due, which pins the boundary.
    hk_jiffies_warp(49);
    hk_settle();
    EXPECT_EQ(timer_seen().runs, 0);
    hk_jiffies_warp(1);
    hk_settle();
    test_context_seen seen = timer_seen();
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.in_softirq, 1);
    EXPECT_EQ(seen.in_irq, 0);
    EXPECT_EQ(seen.atomic, 1);
    EXPECT_EQ(test_timer_pending(), 0);
    // mod_timer and del_timer tell whether the timer was armed.
    EXPECT_EQ(test_timer_mod(10), 0);
    // The first mod found the timer idle and armed it, so this one finds it pending and returns 1.
    // The deletes below mirror that: 1 for the armed timer, then 0.
    EXPECT_EQ(test_timer_mod(20), 1);
    EXPECT_EQ(test_timer_del(), 1);
    EXPECT_EQ(test_timer_del(), 0);
    // 30 jiffies lie beyond both expiries used above, 10 and 20, so a timer that survived its
    // deletion would show up as a second run.
    hk_jiffies_warp(30);
    hk_settle();
    EXPECT_EQ(timer_seen().runs, 1);
}

TEST_F(ContextTest, JiffiesMoveWithTheWarpAndTheClock) {
    unsigned long before = hk_jiffies();
    hk_jiffies_warp(1000);
    // At least, not exactly: jiffies also follow the clock, which may advance between the two
    // reads.
    EXPECT_GE(hk_jiffies(), before + 1000);
}

TEST_F(ContextTest, DelTimerSyncWaitsForARunningHandler) {
    // Due at once, with a handler that spins until test_timer_release(). The test waits until it
    // is spinning, so the delete surely meets a running handler.
    test_timer_arm(0, 1);
    while (!test_timer_spinning()) std::this_thread::yield();
    std::atomic<bool> returned{false};
    std::thread deleter([&] {
        test_timer_del_sync();
        returned = true;
    });
    // Gives the deleter time to return too early. A slow machine cannot cause a false failure,
    // because the handler keeps spinning until it is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);
    // The release has to come before the join: the deleter waits for the handler, and the join
    // waits for the deleter.
    test_timer_release();
    deleter.join();
    EXPECT_TRUE(returned);
}

TEST_F(ContextTest, SleepingInATimerIsAFault) {
    test_timer_sleeping();
    hk_settle();
    auto faults = support::take_kernel_faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("msleep while atomic"), std::string::npos) << faults[0];
}

TEST_F(ContextTest, AWarpEndsASleep) {
    // 60 * 60 * 1000 ms is one hour, the same span as the 60 * 60 * HK_HZ jiffies of each warp
    // below.
    std::thread sleeper([] { test_msleep(60u * 60u * 1000u); });
    // Warps until the sleeper has seen one past its end.
    std::atomic<bool> done{false};
    // One warp would not do: it could pass before the sleeper has fixed its end time, leaving a
    // full hour still to wait.
    std::thread waker([&] {
        while (!done) {
            hk_jiffies_warp(60u * 60u * HK_HZ);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    sleeper.join();
    // Set only after the sleeper is back, so the warps go on for as long as it may need them.
    done = true;
    waker.join();
}

TEST_F(ContextTest, WorkRunsInProcessContextOnItsQueue) {
    ASSERT_EQ(test_work_start(), 1);
    EXPECT_EQ(test_work_queue(), 1);
    test_work_flush();
    test_context_seen seen{};
    int delayed = 0;
    test_work_seen(&seen, &delayed);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.atomic, 0);
    EXPECT_EQ(seen.in_softirq, 0);
    // Delayed work is pending until its delay passes; queueing it again meanwhile does nothing.
    EXPECT_EQ(test_work_queue_delayed(100, 0), 1);
    EXPECT_EQ(test_work_queue_delayed(100, 0), 0);
    // Settling alone moves no work forward in time, so the delayed count must still be 0 until the
    // 100 jiffies are warped.
    hk_settle();
    test_work_seen(&seen, &delayed);
    EXPECT_EQ(delayed, 0);
    hk_jiffies_warp(100);
    hk_settle();
    test_work_seen(&seen, &delayed);
    EXPECT_EQ(delayed, 1);
    // Cancelled before it is due, it never runs.
    EXPECT_EQ(test_work_queue_delayed(100, 0), 1);
    EXPECT_EQ(test_work_cancel_delayed(), 1);
    EXPECT_EQ(test_work_cancel_delayed(), 0);
    // Warps the whole delay again, so that work left behind by the cancel would run and raise the
    // count to 2.
    hk_jiffies_warp(100);
    hk_settle();
    test_work_seen(&seen, &delayed);
    EXPECT_EQ(delayed, 1);
    test_work_stop();
}

TEST_F(ContextTest, CancelSyncStopsWorkThatRequeuesItself) {
    ASSERT_EQ(test_work_start(), 1);
    // No delay for the first run, then the work queues itself again 10 jiffies ahead. One run at
    // once and one for each of the three warps make 4.
    EXPECT_EQ(test_work_queue_delayed(0, 10), 1);
    for (int i = 0; i < 3; ++i) {
        hk_settle();
        hk_jiffies_warp(10);
    }
    // The loop ends on a warp, so the fourth run still needs this settle.
    hk_settle();
    test_context_seen seen{};
    int delayed = 0;
    test_work_seen(&seen, &delayed);
    EXPECT_EQ(delayed, 4);
    // Returns 1 because the fourth run has already queued a fifth. The 100 jiffies that follow
    // would cover ten more periods if the requeueing went on.
    EXPECT_EQ(test_work_cancel_delayed_sync(), 1);
    hk_jiffies_warp(100);
    hk_settle();
    test_work_seen(&seen, &delayed);
    EXPECT_EQ(delayed, 4);
    test_work_stop();
}

TEST_F(ContextTest, TaskletsRunOnceWhenScheduledTwiceAndWaitWhileDisabled) {
    {
        // With interrupts masked the tasklet cannot run between the two calls, so the second finds
        // it already scheduled. Unmasked, it might run after each and count 2.
        support::IrqsMasked masked;
        test_tasklet_schedule();
        test_tasklet_schedule();
    }
    hk_settle();
    test_context_seen seen{};
    test_tasklet_seen(&seen);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.in_softirq, 1);
    test_tasklet_disable();
    // Scheduling a disabled tasklet is remembered, not lost: the count stays 1 here and reaches 2
    // once it is enabled.
    test_tasklet_schedule();
    hk_settle();
    test_tasklet_seen(&seen);
    EXPECT_EQ(seen.runs, 1);
    test_tasklet_enable();
    hk_settle();
    test_tasklet_seen(&seen);
    EXPECT_EQ(seen.runs, 2);
    test_tasklet_schedule();
    test_tasklet_kill();
    test_tasklet_schedule();
    test_tasklet_kill();
}

TEST_F(ContextTest, InterruptLinesRunTheirHandlersMasked) {
    constexpr unsigned kLine = 20;
    // The second argument says whether the line may be shared, the third picks the handler's
    // record. Both handlers ask for sharing on kLine, so both are accepted.
    ASSERT_EQ(test_irq_request(kLine, 1, 0), 0);
    ASSERT_EQ(test_irq_request(kLine, 1, 1), 0);
    ASSERT_EQ(test_irq_request(kLine + 1, 0, 0), 0);
    EXPECT_EQ(test_irq_request(kLine + 1, 0, 1), -16);  // taken, not shared
    hk_irq_raise(kLine);
    hk_settle();
    test_context_seen first{}, second{};
    test_irq_seen(0, &first);
    test_irq_seen(1, &second);
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 1);
    EXPECT_EQ(first.in_irq, 1);
    EXPECT_EQ(first.irqs_disabled, 1);
    // A disabled line keeps its raise until enabled.
    test_irq_disable(kLine);
    hk_irq_raise(kLine);
    hk_settle();
    test_irq_seen(0, &first);
    EXPECT_EQ(first.runs, 1);
    test_irq_enable(kLine);
    hk_settle();
    test_irq_seen(0, &first);
    EXPECT_EQ(first.runs, 2);
    // Takes only the first handler off the shared line; the second stays and must still get the
    // next raise.
    test_irq_free(kLine, 0);
    hk_irq_raise(kLine);
    hk_settle();
    test_irq_seen(0, &first);
    test_irq_seen(1, &second);
    EXPECT_EQ(first.runs, 2);
    // Three raises reached the second handler: the first one, the one held while the line was
    // disabled, and the one after the first handler was freed.
    EXPECT_EQ(second.runs, 3);
    test_irq_free(kLine, 1);
    test_irq_free(kLine + 1, 0);
}

TEST_F(ContextTest, ProcessContextMaskingHoldsInterruptsOff) {
    constexpr unsigned kLine = 22;
    ASSERT_EQ(test_irq_request(kLine, 0, 0), 0);
    {
        support::IrqsMasked masked;
        hk_irq_raise(kLine);
        // Real time passes here so that an interrupt wrongly delivered despite the mask has a
        // chance to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        test_context_seen seen{};
        test_irq_seen(0, &seen);
        EXPECT_EQ(seen.runs, 0);
    }
    hk_settle();
    test_context_seen seen{};
    test_irq_seen(0, &seen);
    EXPECT_EQ(seen.runs, 1);
    test_irq_free(kLine, 0);
}

TEST_F(ContextTest, LeftoversFailTheTest) {
    test_timer_arm(1000, 0);
    ASSERT_EQ(test_work_start(), 1);
    // Called by hand while the timer and the queue still exist, so that its reports can be taken
    // and examined inside the test.
    hk_check_quiescent();
    std::string faults;
    // Joined into one string, so the checks depend neither on the order of the reports nor on
    // their number.
    for (const std::string& fault : support::take_kernel_faults()) faults += fault + "\n";
    EXPECT_NE(faults.find("1 timers still armed"), std::string::npos) << faults;
    EXPECT_NE(faults.find("work queue \"test\" not destroyed"), std::string::npos) << faults;
    test_timer_del();
    test_work_stop();
}

}  // namespace
