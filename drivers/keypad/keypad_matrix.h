/* The key matrix of the SoC's keypad controller: 9 rows by 7 columns, key 8 × row + column + 1. */
#ifndef KEYPAD_MATRIX_H
#define KEYPAD_MATRIX_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_MATRIX_IRQ 48
#define KEYPAD_MATRIX_ROWS 9
#define KEYPAD_MATRIX_COLUMNS 7

/* 0, or -EFAULT when the interrupt cannot be had. */
int keypad_matrix_init(void);
void keypad_matrix_exit(void);

#ifdef __cplusplus
}
#endif

#endif
