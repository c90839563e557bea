/*
 * Tests the portable layer beneath the engine: the bounded queue, locks and threads, the clock,
 * and arithmetic on second and microsecond pairs. The queue tests use addresses inside one array
 * as items, so order can be checked without allocating any. Error paths are reached by passing
 * null objects or by swapping in an allocator that returns null, and the default allocators must
 * be put back afterwards. Clock tests install a SipClockHook for their own scope, apart from the
 * one that reads the system clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "msg/util.h"
#include "stack/engine/core_port.h"
#include "support/sip_clock_hook.h"
#include "support/sipua_fakes.h"

namespace {

core_fifo_t* new_fifo() {
    // The structure comes from core_util_malloc because core_fifo_free releases the structure
    // along with its contents.
    auto* fifo = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
    EXPECT_EQ(core_fifo_init(fifo), 0);
    return fifo;
}

// Items are addresses inside one array, so their order can be checked.
class FifoTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        fifo_ = new_fifo();
    }
    void TearDown() override {
        // The queue is emptied before it is freed. The items are addresses inside items_, so
        // dropping them needs no release.
        while (core_fifo_tryget(fifo_) != nullptr) {
        }
        core_fifo_free(fifo_);
    }
    void* item(int i) { return &items_[static_cast<size_t>(i)]; }

    core_fifo_t* fifo_ = nullptr;
    // 2000 entries leave room for item(1000), the one added beyond the limit of a thousand.
    std::vector<int> items_ = std::vector<int>(2000);
};

TEST_F(FifoTest, NewFifoIsEmptyAndTrygetReturnsAtOnce) {
    EXPECT_EQ(core_fifo_size(fifo_), 0);
    EXPECT_EQ(fifo_->state, CORE_FIFO_EMPTY);
    EXPECT_EQ(core_fifo_tryget(fifo_), nullptr);
}

TEST_F(FifoTest, ItemsLeaveInOrder) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(core_fifo_add(fifo_, item(i)), 0);
    EXPECT_EQ(core_fifo_size(fifo_), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(core_fifo_tryget(fifo_), item(i));
    EXPECT_EQ(core_fifo_tryget(fifo_), nullptr);
    EXPECT_EQ(fifo_->state, CORE_FIFO_EMPTY);
}

TEST_F(FifoTest, AddRefusesTheItemAfterTheThousandth) {
    for (int i = 0; i < CORE_FIFO_MAX_ITEMS; ++i) ASSERT_EQ(core_fifo_add(fifo_, item(i)), 0) << i;
    EXPECT_EQ(fifo_->state, CORE_FIFO_FULL);

    // The line index appears in the log prefix as three digits, so 3 gives "[003]".
    support::set_line_index(3);
    EXPECT_EQ(core_fifo_add(fifo_, item(1000)), -1);
    EXPECT_TRUE(support::log_contains("[003] too much traffic in fifo.\n"));
    EXPECT_EQ(core_fifo_size(fifo_), CORE_FIFO_MAX_ITEMS);  // the refused item was not taken

    // Taking one item makes room for exactly one more. The item refused before is then accepted at
    // the end, and the loop reads items 1 to 1000 in order.
    EXPECT_EQ(core_fifo_tryget(fifo_), item(0));
    EXPECT_EQ(core_fifo_add(fifo_, item(1000)), 0);
    for (int i = 1; i <= CORE_FIFO_MAX_ITEMS; ++i) ASSERT_EQ(core_fifo_tryget(fifo_), item(i));
}

TEST_F(FifoTest, AddEventRefusesTheItemAfterTheFiveHundredth) {
    // core_fifo_add_event has a lower limit than core_fifo_add on the same kind of queue: items 0
    // to 499 go in and item 500 is refused.
    for (int i = 0; i < CORE_FIFO_MAX_EVENTS; ++i) ASSERT_EQ(core_fifo_add_event(fifo_, item(i)), 0) << i;
    EXPECT_EQ(core_fifo_add_event(fifo_, item(500)), -1);
    // After the fakes are reset the line index is -1, which the prefix shows as "[-01]".
    EXPECT_TRUE(support::log_contains("[-01] too much traffic in fifo.\n"));
    EXPECT_EQ(core_fifo_size(fifo_), CORE_FIFO_MAX_EVENTS);
}

// Arguments for the producer thread. They live on the test's stack, so the thread has to be joined
// before the test returns.
struct ProducerArgs {
    core_fifo_t* fifo;
    int* items;
    int count;  // below the bound, so no add is refused
};

void* produce(void* arg) {
    auto* args = static_cast<ProducerArgs*>(arg);
    for (int i = 0; i < args->count; ++i) EXPECT_EQ(core_fifo_add(args->fifo, &args->items[i]), 0);
    return nullptr;
}

TEST_F(FifoTest, ProducerAndConsumerThreadsKeepTheOrder) {
    // 900 stays below the limit of 1000, so no add is refused even if the producer finishes before
    // the consumer takes its first item.
    ProducerArgs args{fifo_, items_.data(), 900};
    core_thread_t* producer = core_thread_create(0, produce, &args);
    ASSERT_NE(producer, nullptr);
    // The consumer may be faster than the producer, so this relies on core_fifo_get waiting for an
    // item, where core_fifo_tryget would return null.
    for (int i = 0; i < args.count; ++i) ASSERT_EQ(core_fifo_get(fifo_), item(i)) << i;
    EXPECT_EQ(core_thread_join(producer), 0);
    EXPECT_EQ(core_fifo_size(fifo_), 0);
}

// Working calls on a null object give -2, and calls that return an item give null. Destroying or
// freeing null counts as success with 0, except for core_cond_destroy, which gives -2.
TEST(PortMissingObjects, OperationsOnNullObjects) {
    EXPECT_EQ(core_mutex_lock(nullptr), -2);
    EXPECT_EQ(core_mutex_unlock(nullptr), -2);
    EXPECT_EQ(core_sem_post(nullptr), -2);
    EXPECT_EQ(core_sem_wait(nullptr), -2);
    EXPECT_EQ(core_sem_trywait(nullptr), -2);
    EXPECT_EQ(core_cond_signal(nullptr), -2);
    EXPECT_EQ(core_thread_join(nullptr), -2);
    EXPECT_EQ(core_fifo_init(nullptr), -2);
    EXPECT_EQ(core_fifo_add(nullptr, nullptr), -2);
    EXPECT_EQ(core_fifo_size(nullptr), -2);
    EXPECT_EQ(core_fifo_get(nullptr), nullptr);
    EXPECT_EQ(core_fifo_tryget(nullptr), nullptr);

    EXPECT_EQ(core_mutex_destroy(nullptr), 0);
    EXPECT_EQ(core_sem_destroy(nullptr), 0);
    EXPECT_EQ(core_fifo_free(nullptr), 0);
    EXPECT_EQ(core_cond_destroy(nullptr), -2);
}

TEST(PortObjects, LockSemaphoreAndConditionWork) {
    core_mutex_t* mutex = core_mutex_init();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(core_mutex_lock(mutex), 0);
    EXPECT_EQ(core_mutex_unlock(mutex), 0);
    EXPECT_EQ(core_mutex_destroy(mutex), 0);

    // The semaphore starts at 1: the first trywait takes that unit, the second finds none, and the
    // post supplies the one that the blocking wait then takes. Without the post the wait would
    // hang the test.
    core_sem_t* sem = core_sem_init(1);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(core_sem_trywait(sem), 0);
    EXPECT_NE(core_sem_trywait(sem), 0);  // count 0
    EXPECT_EQ(core_sem_post(sem), 0);
    EXPECT_EQ(core_sem_wait(sem), 0);
    EXPECT_EQ(core_sem_destroy(sem), 0);

    core_cond_t* cond = core_cond_init();
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(core_cond_signal(cond), 0);
    EXPECT_EQ(core_cond_destroy(cond), 0);
}

// Stands in for malloc and fails each request, which leads the creating functions into their
// out-of-memory paths.
void* no_memory(size_t) { return nullptr; }

void* set_flag(void* arg) {
    static_cast<std::atomic<bool>*>(arg)->store(true);
    return nullptr;
}

TEST(PortThreads, ThreadRunsItsFunction) {
    std::atomic<bool> ran{false};
    core_thread_t* thread = core_thread_create(0, set_flag, &ran);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(core_thread_join(thread), 0);
    EXPECT_TRUE(ran.load());
}

TEST(PortThreads, FailedCreationLogsAndGivesNull) {
    std::atomic<bool> ran{false};
    support::reset_sipua_fakes();
    core_util_set_allocators(no_memory, nullptr, nullptr);
    core_thread_t* thread = core_thread_create(0, set_flag, &ran);
    // Null arguments bring back the default allocators. This happens before the checks, so that
    // they and the log lookup do not run with the failing one.
    core_util_set_allocators(nullptr, nullptr, nullptr);
    EXPECT_EQ(thread, nullptr);
    EXPECT_TRUE(support::log_contains("[-01] Error while creating a new thread\n"));
    // The flag shows that the function was not run on some other path after creation failed.
    EXPECT_FALSE(ran.load());

    core_util_set_allocators(no_memory, nullptr, nullptr);
    EXPECT_EQ(core_mutex_init(), nullptr);
    EXPECT_EQ(core_sem_init(0), nullptr);
    EXPECT_EQ(core_cond_init(), nullptr);
    core_util_set_allocators(nullptr, nullptr, nullptr);
}

// ---- Clock and time values -------------------------------------------------------------------

TEST(EngineClock, RawReadingZeroIsThreeHundredSeconds) {
    support::SipClockHook clock(0);
    // The start value -5 makes it visible that both fields are written, including the microseconds
    // that end up as 0.
    core_timeval_t now{-5, -5};
    EXPECT_EQ(core_gettimeofday(&now), 0);
    EXPECT_EQ(now.tv_sec, 300);
    EXPECT_EQ(now.tv_usec, 0);
    EXPECT_EQ(core_getsystemtime_ms(), 300000);

    clock.advance(1234);
    int seconds = 0;
    // The clock stands at 301234 ms and whole seconds are cut off, not rounded. The same number is
    // returned and stored through the pointer, which may be null.
    EXPECT_EQ(core_getsystemtime(&seconds), 301);
    EXPECT_EQ(seconds, 301);
    EXPECT_EQ(core_getsystemtime(nullptr), 301);
    core_gettimeofday(&now);
    EXPECT_EQ(now.tv_sec, 301);
    EXPECT_EQ(now.tv_usec, 234000);
}

TEST(EngineClock, SystemClockIsMonotonicAndPastTheOrigin) {
    // No hook is installed here, so the real clock is read. Only the lower bound of 300000 ms and
    // the order of two readings can be expected.
    int64_t first = core_getsystemtime_ms();
    int64_t second = core_getsystemtime_ms();
    EXPECT_GE(first, 300000);
    EXPECT_GE(second, first);
}

TEST(EngineClock, LongUptimeDoesNotWrap) {
    // 50 days of uptime overflow a 32-bit count of milliseconds; the clock stays exact.
    constexpr int64_t fifty_days_ms = 50LL * 24 * 3600 * 1000;
    // Fifty days are 4,320,000,000 ms, above the 32-bit limit of 4,294,967,295.
    support::SipClockHook clock(fifty_days_ms);
    EXPECT_EQ(core_getsystemtime_ms(), fifty_days_ms + 300000);
    core_timeval_t now{};
    core_gettimeofday(&now);
    EXPECT_EQ(now.tv_sec, 50 * 24 * 3600 + 300);
}

struct AddCase {
    core_timeval_t start;
    int ms;
    core_timeval_t expected;
};

// Covers carry, borrow and the change at 1000000 ms. From {7, 999500}, 1 ms gives 1000500 us,
// which carries to {8, 500}; from {7, 500}, -1 ms gives -500 us, which borrows to {6, 999500}. A
// step of 999999 ms still keeps its fraction, while from 1000000 ms on the microseconds become 0,
// even those of the start value.
TEST(TimeArithmetic, AddMilliseconds) {
    const AddCase cases[] = {
        {{7, 999500}, 1, {8, 500}},
        {{7, 0}, 0, {7, 0}},
        {{7, 250000}, 2750, {10, 0}},
        {{7, 999999}, 999999, {1007, 998999}},
        {{7, 123456}, 1000000, {1007, 0}},
        {{7, 123456}, 1000999, {1007, 0}},  // the fraction of a large step is dropped
        {{7, 500}, -1, {6, 999500}},
    };
    for (const AddCase& c : cases) {
        core_timeval_t t = c.start;
        core_add_gettimeofday(&t, c.ms);
        EXPECT_EQ(t.tv_sec, c.expected.tv_sec) << c.start.tv_sec << "." << c.start.tv_usec << " + " << c.ms;
        EXPECT_EQ(t.tv_usec, c.expected.tv_usec) << c.start.tv_sec << "." << c.start.tv_usec << " + " << c.ms;
    }
}

struct MinCase {
    core_timeval_t lower;
    core_timeval_t deadline;
    core_timeval_t expected;
};

// The minimum is written into the first argument, so each case works on a copy. A deadline with
// tv_sec -1 is not running and must not win, although it is the smallest number. Seconds are
// compared before microseconds: {9, 999999} is earlier than {10, 500}.
TEST(TimeArithmetic, TimerMinKeepsTheEarlierRunningDeadline) {
    const MinCase cases[] = {
        {{10, 500}, {-1, 0}, {10, 500}},     // deadline not running
        {{10, 500}, {10, 500}, {10, 500}},   // equal
        {{10, 500}, {10, 499}, {10, 499}},   // earlier by microseconds
        {{10, 500}, {9, 999999}, {9, 999999}},
        {{10, 500}, {10, 501}, {10, 500}},   // later
        {{10, 500}, {11, 0}, {10, 500}},
    };
    for (const MinCase& c : cases) {
        core_timeval_t lower = c.lower;
        core_timer_min(&lower, &c.deadline);
        EXPECT_EQ(lower.tv_sec, c.expected.tv_sec) << c.deadline.tv_sec << "." << c.deadline.tv_usec;
        EXPECT_EQ(lower.tv_usec, c.expected.tv_usec) << c.deadline.tv_sec << "." << c.deadline.tv_usec;
    }
}

}  // namespace
