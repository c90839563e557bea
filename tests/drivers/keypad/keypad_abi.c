/* The event device numbers and event layout of the shadow kernel headers, for the comparison
 * with the Linux ABI. */
#include <linux/input.h>
#include <linux/kernel.h>
#include <linux/stddef.h>

#include "keypad_abi.h"

/* Captures the numbers and offsets that the kernel headers give, so that the C++ test can compare
   them at run time with those of the system's own header. */
#define KEYPAD_ABI(request) { #request, request }

/* The stringized argument is the lookup key in the test's map, so "EVIOCGBIT(0, 4)" must be
   spelled alike in both places. The test also compares the counts, so a new entry needs a partner
   there. */
const struct keypad_abi_request keypad_abi_requests[] = {
    KEYPAD_ABI(EVIOCGID),
    KEYPAD_ABI(EVIOCGREP),
    KEYPAD_ABI(EVIOCSREP),
    KEYPAD_ABI(EVIOCGKEYCODE),
    KEYPAD_ABI(EVIOCSKEYCODE),
    KEYPAD_ABI(EVIOCGNAME(256)),
    KEYPAD_ABI(EVIOCGPHYS(256)),
    KEYPAD_ABI(EVIOCGUNIQ(256)),
    KEYPAD_ABI(EVIOCGKEY(64)),
    KEYPAD_ABI(EVIOCGBIT(0, 4)),
    KEYPAD_ABI(EVIOCGBIT(EV_KEY, 64)),
    KEYPAD_ABI(EVIOCGBIT(EV_FF, 16)),
    KEYPAD_ABI(EVIOCRMFF),
    KEYPAD_ABI(EVIOCGEFFECTS),
    KEYPAD_ABI(EVIOCGRAB),
    { "EV_SYN", EV_SYN },
    { "EV_KEY", EV_KEY },
    { "EV_REL", EV_REL },
    { "EV_ABS", EV_ABS },
    { "EV_MSC", EV_MSC },
    { "EV_LED", EV_LED },
    { "EV_SND", EV_SND },
    { "EV_FF", EV_FF },
    { "SYN_REPORT", SYN_REPORT },
};

const unsigned int keypad_abi_request_count = ARRAY_SIZE(keypad_abi_requests);

const unsigned int keypad_abi_event_size = sizeof(struct input_event);
/* The index order is fixed by the test: 0 is type, 1 is code and 2 is value. */
const unsigned int keypad_abi_event_offsets[3] = {
    offsetof(struct input_event, type),
    offsetof(struct input_event, code),
    offsetof(struct input_event, value),
};
