/* The hook switch: a GPIO line with its own interrupt on both edges, reported as key 89. */
#ifndef KEYPAD_HOOK_H
#define KEYPAD_HOOK_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_HOOK_GPIO 29
#define KEYPAD_HOOK_KEY 89

int keypad_hook_init(void);
void keypad_hook_exit(void);

#ifdef __cplusplus
}
#endif

#endif
