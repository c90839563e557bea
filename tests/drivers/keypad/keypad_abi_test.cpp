// The event device interface against Linux's own header: request numbers and event types match
// <linux/input.h>, and the event record has the 32-bit system's 16-byte layout.
#include <gtest/gtest.h>
#include <linux/input.h>

#include <map>
#include <string>

#include "keypad_abi.h"

namespace {

TEST(KeypadAbiTest, RequestNumbersAndTypesAreLinuxs) {
    const std::map<std::string, unsigned int> linux_numbers = {
        {"EVIOCGID", EVIOCGID},
        {"EVIOCGREP", EVIOCGREP},
        {"EVIOCSREP", EVIOCSREP},
        {"EVIOCGKEYCODE", EVIOCGKEYCODE},
        {"EVIOCSKEYCODE", EVIOCSKEYCODE},
        {"EVIOCGNAME(256)", EVIOCGNAME(256)},
        {"EVIOCGPHYS(256)", EVIOCGPHYS(256)},
        {"EVIOCGUNIQ(256)", EVIOCGUNIQ(256)},
        {"EVIOCGKEY(64)", EVIOCGKEY(64)},
        {"EVIOCGBIT(0, 4)", EVIOCGBIT(0, 4)},
        {"EVIOCGBIT(EV_KEY, 64)", EVIOCGBIT(EV_KEY, 64)},
        {"EVIOCGBIT(EV_FF, 16)", EVIOCGBIT(EV_FF, 16)},
        {"EVIOCRMFF", EVIOCRMFF},
        {"EVIOCGEFFECTS", EVIOCGEFFECTS},
        {"EVIOCGRAB", EVIOCGRAB},
        {"EV_SYN", EV_SYN},
        {"EV_KEY", EV_KEY},
        {"EV_REL", EV_REL},
        {"EV_ABS", EV_ABS},
        {"EV_MSC", EV_MSC},
        {"EV_LED", EV_LED},
        {"EV_SND", EV_SND},
        {"EV_FF", EV_FF},
        {"SYN_REPORT", SYN_REPORT},
    };
    ASSERT_EQ(keypad_abi_request_count, linux_numbers.size());
    for (unsigned i = 0; i < keypad_abi_request_count; ++i) {
        const keypad_abi_request& r = keypad_abi_requests[i];
        auto found = linux_numbers.find(r.name);
        ASSERT_NE(found, linux_numbers.end()) << r.name;
        EXPECT_EQ(r.number, found->second) << r.name;
    }
}

TEST(KeypadAbiTest, EventRecordHasTheThirtyTwoBitLayout) {
    // Two 32-bit time fields, then type, code and value, as on the 32-bit target.
    EXPECT_EQ(keypad_abi_event_size, 16u);
    EXPECT_EQ(keypad_abi_event_offsets[0], 8u);
    EXPECT_EQ(keypad_abi_event_offsets[1], 10u);
    EXPECT_EQ(keypad_abi_event_offsets[2], 12u);
    // The same fields after the host's wider time stamp.
    EXPECT_EQ(offsetof(input_event, code) - offsetof(input_event, type), 2u);
    EXPECT_EQ(offsetof(input_event, value) - offsetof(input_event, type), 4u);
}

}  // namespace
