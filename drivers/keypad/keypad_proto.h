/* The keypad microcontroller's protocols and the front end that serialises their operations
 * under the protocol lock. */
#ifndef KEYPAD_PROTO_H
#define KEYPAD_PROTO_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_HW_BYTES 7
#define KEYPAD_SW_BYTES 2
/* The caller-identification time: month, day, hour, minute. */
#define KEYPAD_TIME_FIELDS 4

struct keypad_proto {
    const char *name;
    int led;
    int watchdog;
    int bklight;
    int (*detect)(struct keypad_proto *proto);
    int (*init)(struct keypad_proto *proto);
    void (*exit)(struct keypad_proto *proto);
    /* The next event code from the microcontroller (mapped as the protocol says), or < 0. */
    int (*event)(struct keypad_proto *proto);
    int (*hwversion)(struct keypad_proto *proto, uint8_t hw[KEYPAD_HW_BYTES]);
    int (*swversion)(struct keypad_proto *proto, uint8_t sw[KEYPAD_SW_BYTES]);
    int (*set_watchdog)(struct keypad_proto *proto, int value);
    int (*get_watchdog)(struct keypad_proto *proto, int *value);
    int (*set_led)(struct keypad_proto *proto, int value);
    int (*get_led)(struct keypad_proto *proto, int *value);
    int (*set_bklight)(struct keypad_proto *proto, int level);
    int (*get_bklight)(struct keypad_proto *proto, int *level);
    int (*line_ctrl)(struct keypad_proto *proto, int value);
    int (*line_time)(struct keypad_proto *proto, int time[KEYPAD_TIME_FIELDS]);
    /* Protocol 10 with use_compatible only. */
    int (*compat_fsk)(struct keypad_proto *proto, int *raw);
    int (*compat_led)(struct keypad_proto *proto, int value);
    int (*compat_watchdog)(struct keypad_proto *proto, int value);
};

extern struct keypad_proto keypad_proto20;
extern struct keypad_proto keypad_proto10;

/* The link, then the first protocol that answers (20, then 10), initialised: 0 or -EFAULT. */
int keypad_proto_start(void);
void keypad_proto_stop(void);
/* The protocol in use, NULL before the start. */
struct keypad_proto *keypad_proto_current(void);

/* Shared by the protocols: a 20-bit word received for `cmd`, the line time fields of one
 * (month, day, hour, minute), and the stored LED and watchdog values. */
int keypad_proto_recv_word20(int cmd, int cmd_bits, uint32_t *word);
int keypad_proto_recv_time(int cmd, int cmd_bits, int time[KEYPAD_TIME_FIELDS]);
int keypad_proto_stored_watchdog(struct keypad_proto *proto, int *value);
int keypad_proto_stored_led(struct keypad_proto *proto, int *value);

/* Front end: each answers -EFAULT without a protocol or without the operation. */
int keypad_set_watchdog(int value);
int keypad_get_watchdog(int *value);
int keypad_set_led(int value);
int keypad_get_led(int *value);
int keypad_set_bklight(int level);
int keypad_get_bklight(int *level);
int keypad_get_swversion(uint8_t sw[KEYPAD_SW_BYTES]);
int keypad_get_hwversion(uint8_t hw[KEYPAD_HW_BYTES]);
int keypad_line_ctrl(int value);
int keypad_line_time(int time[KEYPAD_TIME_FIELDS]);
int keypad_compat_led(int value);
int keypad_compat_watchdog(int value);
int keypad_compat_fsk(int *raw);

#ifdef __cplusplus
}
#endif

#endif
