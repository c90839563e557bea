/* The keypad input device and its handler: /dev/keypad0 (13:224) delivers the device's events
 * like an event device and takes the private requests. */
#ifndef KEYPAD_INPUT_H
#define KEYPAD_INPUT_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_MINOR_BASE 224
#define KEYPAD_MINORS 1
#define KEYPAD_VENDOR 0x0101
#define KEYPAD_PRODUCT 0x0101
/* Key codes 0 to 255 are declared. */
#define KEYPAD_KEYS 256
#define KEYPAD_EVENT_SIZE 16

/* The handler, the device record and the input device: 0 or -EFAULT. */
int keypad_input_init(void);
void keypad_input_exit(void);

/* A key event of the keypad device and its synchronisation report. */
void keypad_report_key(unsigned int code, int pressed);

#ifdef __cplusplus
}
#endif

#endif
