/* The phone's LEDs as one 32-bit word: bit 0 the microcontroller's LED, bits 1 and up the LED
 * matrix of the SoC in six rows of six. */
#ifndef KEYPAD_LED_H
#define KEYPAD_LED_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_LED_EXIST 0x00FFFFFFu
#define KEYPAD_LED_ROWS 6

/* The LED matrix: 0, -ENODEV without the controller, -EFAULT when a resource is missing. */
int keypad_led_init(void);
void keypad_led_exit(void);

/* Index below 0: the whole word becomes `value`; else bit (index AND 31) is set for a non-zero
 * value. The word is written out: the microcontroller's result. */
int keypad_led_set(int index, uint32_t value);
/* The word for -1, else the bit. */
uint32_t keypad_led_get(int index);
uint32_t keypad_led_exist(void);
/* LEDs that exist: the set bits from bit 0 on. */
int keypad_led_count(void);
/* The six matrix rows of a word, moved as the board needs them. */
void keypad_led_rows(uint32_t word, uint16_t rows[KEYPAD_LED_ROWS]);

#ifdef __cplusplus
}
#endif

#endif
