/* The hands-free switching line: GPIO 31, driven to 1 at start. */
#ifndef KEYPAD_MISC_H
#define KEYPAD_MISC_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_HANDSFREE_GPIO 31

int keypad_misc_init(void);
void keypad_misc_exit(void);
/* Non-zero drives the line to 1, zero to 0. */
int keypad_misc_handsfree(int on);

#ifdef __cplusplus
}
#endif

#endif
