// The keypad lock's state machine.
#include <gtest/gtest.h>

#include "lockgate.h"
#include "stubjournal.h"

namespace {

TEST(KeypadLockTest, LockStateDecidesWhatMayBeUsed) {
    struct Case {
        bool enabled, locked;
        int type;
        bool is_lock, module_usable;
    };
    const Case cases[] = {
        {false, true, 0, false, true},  // a disabled lock never locks
        {true, false, 0, false, true},
        {true, true, 0, true, false},
        {true, true, 1, true, true},  // types other than 0 leave the keys free
    };
    // Each row sets all three values, so no row depends on the one before it. Only the third row,
    // enabled and locked with type 0, makes the module unusable; the fourth is locked too, but its
    // type 1 still lets the module through.
    for (const Case& c : cases) {
        lockgatex_set_state(c.enabled, c.locked, c.type);
        EXPECT_EQ(keyGuard_IsEnable(), c.enabled);
        EXPECT_EQ(keyGuard_IsLock(), c.is_lock);
        EXPECT_EQ(keyGuard_GetKeyGuardType(), c.type);
        EXPECT_EQ(keyGuard_IsEnableModuld(KEY_GUARD_MODULE_DSSKEY, nullptr), c.module_usable);
    }
    lockgatex_reset();
}

TEST(KeypadLockTest, LockFollowsTheEnabledFlagAndMessagesPassUnlessScripted) {
    lockgatex_reset();
    stubjournal::clear();
    keyGuard_Lock(true);
    EXPECT_FALSE(keyGuard_IsLock());
    lockgatex_set_state(true, false, 0);
    keyGuard_Lock(true);
    EXPECT_TRUE(keyGuard_IsLock());
    keyGuard_Lock(false);
    EXPECT_FALSE(keyGuard_IsLock());

    ORV_MsgQueueHelper::msgObject msg(0xA0002, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(keyGuard_ProcessMsg(msg), 0);
    lockgatex_script_process_msg(1);
    EXPECT_EQ(keyGuard_ProcessMsg(msg), 1);
    // The list has an empty item between its two commas, and that must not make the empty number
    // match. "11" is part of both real numbers, so its refusal shows that whole items are
    // compared.
    lockgatex_set_emergency_numbers("112,,911");
    EXPECT_TRUE(keyGuard_IsEmergencyNumber("911"));
    EXPECT_FALSE(keyGuard_IsEmergencyNumber(""));
    EXPECT_FALSE(keyGuard_IsEmergencyNumber("11"));
    const auto entries = stubjournal::entries("lockgate");
    // Counted from the clear above, three keyGuard_Lock calls and two keyGuard_ProcessMsg calls
    // make five entries. Entry 4 is the scripted call, with 0xA0002 written in decimal.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[4].json(), "{\"call\":\"keyGuard_ProcessMsg\",\"id\":655362,\"answer\":1}");
    lockgatex_reset();
}

}  // namespace
