// Wait queues, completions, signals and kernel threads: wake-ups, time-outs ended by the jiffies
// warp, interruption by a signal, and threads stopped with their result.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hk_clock.h"
#include "hk_task.h"
#include "hk_test_wait.h"
#include "support/kernel_host.h"

namespace {

constexpr long kERESTARTSYS = 512, kEINTR = 4;

class WaitTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        test_wait_reset();
    }
};

// Runs `wait` on a thread of its own; `poke` once the thread has its task.
template <typename Wait, typename Poke>
long waited(Wait wait, Poke poke) {
    std::atomic<task_struct*> task{nullptr};
    long result = 0;
    std::thread waiter([&] {
        task = hk_current();
        result = wait();
    });
    while (!task) std::this_thread::yield();
    poke(task.load());
    waiter.join();
    return result;
}

TEST_F(WaitTest, AWakeUpEndsTheWaitWithTimeLeft) {
    long left = waited([] { return test_wait_flag(1000); }, [](task_struct*) { test_wait_set_flag(); });
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 1000);
    EXPECT_GT(test_wait_flag(0), 0);  // the condition holds: no wait at all
}

TEST_F(WaitTest, TimeOutsEndWithTheWarpAndSignalsInterrupt) {
    EXPECT_EQ(waited([] { return test_wait_flag(500); }, [](task_struct*) { hk_jiffies_warp(500); }), 0);
    EXPECT_EQ(waited([] { return test_wait_flag(100000); },
                     [](task_struct* task) { hk_task_signal(task, 14); }),
              -kERESTARTSYS);
}

TEST_F(WaitTest, CompletionsCountTheirCompletes) {
    test_completion_complete();
    EXPECT_GT(test_completion_wait(10), 0);
    EXPECT_EQ(waited([] { return test_completion_wait(50); }, [](task_struct*) { hk_jiffies_warp(50); }), 0);
    EXPECT_GT(waited([] { return test_completion_wait(100000); }, [](task_struct*) { test_completion_complete(); }),
              0);
    EXPECT_EQ(waited([] { return test_completion_wait(100000); },
                     [](task_struct* task) { hk_task_signal(task, 14); }),
              -kERESTARTSYS);
}

TEST_F(WaitTest, KernelThreadsRunUntilStopped) {
    ASSERT_EQ(test_kthread_start(), 0);
    while (test_kthread_rounds() < 2) hk_jiffies_warp(10);
    int rounds = test_kthread_stop();
    EXPECT_GE(rounds, 2);
    EXPECT_EQ(test_kthread_never_run(), -kEINTR);
}

}  // namespace
