/*
 * Pins what the user-agent services return when no account is given, and the scoped objects with
 * which a test replaces those values. An object applies from its construction; the server index
 * and phone type fall back when it goes out of scope, and timer values are seen by the
 * constructing thread alone.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "stack/engine/core_port.h"
#include "support/sip_ua_hooks.h"
#include "stack/ecore_ua_services.h"
#include "ua/core/sipua_util_account.h"

namespace {

struct TimerCase {
    int which;
    int expected;
};

TEST(UserAgentServices, AccountLessTimerValues) {
    // Only 1, 2 and 4 are told apart by value; the other selectors here, even -1, give 500.
    const TimerCase cases[] = {{1, 500}, {2, 4000}, {4, 5000}, {3, 500}, {0, 500}, {-1, 500}};
    for (const TimerCase& c : cases) EXPECT_EQ(sipua_util_get_timer_value(c.which), c.expected) << c.which;
    EXPECT_EQ(sipua_util_get_server_index(nullptr), -1);
    EXPECT_EQ(sipua_phone_type, 0);
    sipua_call_free_ext(nullptr);
}

void* read_t1(void* arg) {
    static_cast<std::atomic<int>*>(arg)->store(sipua_util_get_timer_value(1));
    return nullptr;
}

TEST(UserAgentServices, TimerValuesSetByATestStayOnItsThread) {
    support::SipTimerValues timers(250, 2000, 2500);
    EXPECT_EQ(sipua_util_get_timer_value(1), 250);
    EXPECT_EQ(sipua_util_get_timer_value(2), 2000);
    EXPECT_EQ(sipua_util_get_timer_value(4), 2500);
    // Stays at 500 although selector 1 now gives 250, so the fallback does not follow the
    // override.
    EXPECT_EQ(sipua_util_get_timer_value(3), 500);
    std::atomic<int> other{0};
    core_thread_t* thread = core_thread_create(0, read_t1, &other);
    ASSERT_NE(thread, nullptr);
    // The join guarantees that the store has happened before the load; a thread that never ran
    // would leave 0.
    core_thread_join(thread);
    EXPECT_EQ(other.load(), 500);
}

TEST(UserAgentServices, ScopedServerIndexAndPhoneType) {
    {
        support::SipServerIndex index(1);
        support::SipPhoneType type(2);
        EXPECT_EQ(sipua_util_get_server_index(nullptr), 1);
        EXPECT_EQ(sipua_phone_type, 2);
    }
    EXPECT_EQ(sipua_util_get_server_index(nullptr), -1);
    EXPECT_EQ(sipua_phone_type, 0);
}

}  // namespace
