/* The display backlight, by board: a PWM output (board 28), GPIO 41 low = on (boards 29, 36),
 * none on the others. */
#ifndef KEYPAD_LCD_H
#define KEYPAD_LCD_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_BKLIGHT_GPIO 41

/* 0 or a negative error; -EFAULT on a board without one. */
int keypad_lcd_init(void);
void keypad_lcd_exit(void);
/* Whether the board has a backlight of the SoC. */
int keypad_lcd_present(void);
/* Level 0 to 100 (0 is off). */
int keypad_lcd_set(int level);
int keypad_lcd_get(int *level);

#ifdef __cplusplus
}
#endif

#endif
