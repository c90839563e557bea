/* Simulated hardware: the SoC's keypad matrix controller at 0xF800D000 (five status words of two
 * 9-row columns each, a pressed key reads 0) raising interrupt 48 when the keys change while it
 * is enabled with its interrupt on. */
#ifndef HK_KEYMATRIX_H
#define HK_KEYMATRIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_KEYMATRIX_BASE 0xF800D000u
#define HK_KEYMATRIX_SIZE 0x20u
#define HK_KEYMATRIX_IRQ 48
#define HK_KEYMATRIX_ROWS 9
#define HK_KEYMATRIX_COLUMNS 10
/* Control register and its enable and interrupt bits. */
#define HK_KEYMATRIX_CONTROL 0x1Cu
#define HK_KEYMATRIX_ENABLE 0x1u
#define HK_KEYMATRIX_INTERRUPT 0x2u

void hk_keymatrix_install(void);

struct hk_key_change {
    unsigned int row;
    unsigned int column;
    int pressed;
};
/* Changes keys at once: one interrupt for all of them. */
void hk_keymatrix_set(const struct hk_key_change *changes, size_t count);
uint32_t hk_keymatrix_peek(uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
