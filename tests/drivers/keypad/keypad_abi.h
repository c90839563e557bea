/* The event device numbers and event layout as the shadow kernel headers give them. */
#ifndef KEYPAD_ABI_H
#define KEYPAD_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

struct keypad_abi_request {
    const char *name;
    unsigned int number;
};

extern const struct keypad_abi_request keypad_abi_requests[];
extern const unsigned int keypad_abi_request_count;

/* struct input_event: size and the offsets of type, code and value. */
extern const unsigned int keypad_abi_event_size;
extern const unsigned int keypad_abi_event_offsets[3];

#ifdef __cplusplus
}
#endif

#endif
