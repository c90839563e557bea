// The global lock behind interrupt masking and spin locks, sleeping in atomic context, mutexes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hk_test_driver.h"
#include "support/kernel_host.h"

namespace {

using LockTest = support::KernelHostTest;

// The fields start at -1, which is neither 0 nor 1, so a callback that never ran fails the
// comparisons instead of passing by chance.
struct Observed {
    int irqs_disabled = -1;
    int atomic = -1;
};

void observe(void* arg) {
    auto* observed = static_cast<Observed*>(arg);
    observed->irqs_disabled = test_irqs_disabled();
    observed->atomic = test_in_atomic();
}

TEST_F(LockTest, EveryFormIsAtomicInsideAndReleasedAfter) {
    struct Case {
        test_atomic_form form;
        // The value expected from test_irqs_disabled inside the section: 0 marks the forms that
        // make the context atomic but leave interrupts on.
        int masks;
    } cases[] = {
        {TEST_IRQ_SAVE, 1},     {TEST_IRQ_DISABLE, 1},  {TEST_SPIN_LOCK, 0},
        {TEST_SPIN_LOCK_IRQSAVE, 1}, {TEST_SPIN_LOCK_IRQ, 1}, {TEST_SPIN_LOCK_BH, 0},
        {TEST_BH_DISABLE, 0},   {TEST_PREEMPT_DISABLE, 0},
    };
    for (const Case& c : cases) {
        Observed observed;
        test_atomic(c.form, observe, &observed);
        EXPECT_EQ(observed.atomic, 1) << c.form;
        EXPECT_EQ(observed.irqs_disabled, c.masks) << c.form;
        // Checked after each form, so a section left open is reported against its own form and not
        // the next one.
        EXPECT_EQ(test_in_atomic(), 0) << c.form;
        EXPECT_EQ(test_irqs_disabled(), 0) << c.form;
    }
}

// Nested sections: leaving the inner one keeps the outer one's exclusion.
void nested_inner(void* arg) {
    // Needs an array of two. The inner section fills element 0, and element 1 is sampled after it
    // ends but still inside the caller's section.
    test_atomic(TEST_SPIN_LOCK_IRQSAVE, observe, arg);
    observe(static_cast<Observed*>(arg) + 1);
}

TEST_F(LockTest, NestedSectionsStayAtomicUntilTheOuterEnds) {
    Observed observed[2];
    test_atomic(TEST_SPIN_LOCK, nested_inner, observed);
    EXPECT_EQ(observed[0].irqs_disabled, 1);
    // Ending the irqsave section brings back the unmasked state of the plain spin lock around it.
    EXPECT_EQ(observed[1].irqs_disabled, 0);
    EXPECT_EQ(observed[1].atomic, 1);
    EXPECT_EQ(test_in_atomic(), 0);
}

struct Shared {
    long counter = 0;  // plain: only the lock keeps the two threads apart
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
};

void count_once(void* arg) {
    auto* shared = static_cast<Shared*>(arg);
    // exchange returns the old value, so true means the other thread is still between this line
    // and the reset below. The overlapped flag is never cleared, so one collision in all the
    // rounds is enough to fail.
    if (shared->inside.exchange(true)) shared->overlapped = true;
    ++shared->counter;
    shared->inside = false;
}

TEST_F(LockTest, SecondThreadWaitsForTheFirst) {
    constexpr int kRounds = 20000;
    Shared shared;
    auto worker = [&shared](test_atomic_form form) {
        for (int i = 0; i < kRounds; ++i) test_atomic(form, count_once, &shared);
    };
    // The threads use different forms, a spin lock and bare interrupt masking. The total of 2 *
    // 20000 = 40000 is sure only if both go through the same lock.
    std::thread a(worker, TEST_SPIN_LOCK_IRQSAVE);
    std::thread b(worker, TEST_IRQ_SAVE);
    a.join();
    b.join();
    EXPECT_EQ(shared.counter, 2 * kRounds);
    EXPECT_FALSE(shared.overlapped);
}

// Takes two flags: element 0 announces that the section is held, element 1 lets it end.
void hold_and_wait(void* arg) {
    auto* flags = static_cast<std::atomic<int>*>(arg);
    flags[0] = 1;
    while (flags[1] == 0) std::this_thread::yield();
}

TEST_F(LockTest, HolderBlocksAnotherThreadUntilItLeaves) {
    std::atomic<int> flags[2] = {{0}, {0}};
    std::atomic<bool> entered{false};
    std::thread holder([&flags] { test_atomic(TEST_IRQ_SAVE, hold_and_wait, flags); });
    while (flags[0] == 0) std::this_thread::yield();
    // Started only once flags[0] shows the section held, so the holder is certain to be first.
    std::thread other([&entered] {
        test_atomic(TEST_SPIN_LOCK, [](void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; },
                    &entered);
    });
    // Time for the other thread to run into the lock. A late start cannot fail the next check,
    // since entered is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    // Must precede the joins: the holder loops until this flag is set, and the other thread cannot
    // enter before the holder leaves.
    flags[1] = 1;
    holder.join();
    other.join();
    EXPECT_TRUE(entered);
}

void sleep_inside(void*) { test_msleep(1); }
void lock_mutex_inside(void*) {
    test_mutex_lock();
    test_mutex_unlock();
}
// Two allocations that differ only in the second argument; the test expects just one fault from
// the pair.
void allocate_inside(void* arg) {
    auto* blocks = static_cast<void**>(arg);
    blocks[0] = test_kmalloc(16, 1);
    blocks[1] = test_kmalloc(16, 0);
}

TEST_F(LockTest, SleepingWhileAtomicIsAFault) {
    test_atomic(TEST_SPIN_LOCK_IRQSAVE, sleep_inside, nullptr);
    test_atomic(TEST_BH_DISABLE, lock_mutex_inside, nullptr);
    void* blocks[2];
    test_atomic(TEST_SPIN_LOCK, allocate_inside, blocks);
    test_kfree(blocks[0]);
    test_kfree(blocks[1]);

    auto faults = support::take_kernel_faults();
    ASSERT_EQ(faults.size(), 3u);
    // Faults come in the order of the calls. Only the irqsave form reports masked interrupts, and
    // the count is 1 because one section is open each time.
    EXPECT_EQ(faults[0], "msleep while atomic (interrupts masked, preemption count 1)");
    EXPECT_EQ(faults[1], "mutex_lock while atomic (interrupts on, preemption count 1)");
    EXPECT_EQ(faults[2], "kmalloc while atomic (interrupts on, preemption count 1)");
}

TEST_F(LockTest, SleepingOutsideIsNoFault) {
    test_msleep(1);
    test_mutex_lock();
    test_mutex_unlock();
    EXPECT_TRUE(support::take_kernel_faults().empty());
}

TEST_F(LockTest, MutexExcludesAndReportsMisuse) {
    constexpr int kRounds = 5000;
    long counter = 0;
    auto worker = [&counter] {
        for (int i = 0; i < kRounds; ++i) {
            test_mutex_lock();
            ++counter;
            test_mutex_unlock();
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2 * kRounds);

    test_mutex_lock();
    EXPECT_EQ(test_mutex_is_locked(), 1);
    // Tried from a second thread because this one is the owner; 0 means the mutex was not taken.
    std::thread([] { EXPECT_EQ(test_mutex_trylock(), 0); }).join();
    // Locking again as the owner is recorded as a fault and returns instead of blocking. It adds
    // no nesting, so the single unlock below frees the mutex.
    test_mutex_lock();
    test_mutex_unlock();
    EXPECT_EQ(test_mutex_is_locked(), 0);
    test_mutex_unlock();
    auto faults = support::take_kernel_faults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0], "mutex_lock of a mutex this thread holds");
    EXPECT_EQ(faults[1], "mutex_unlock of a mutex this thread does not hold");
}

}  // namespace
