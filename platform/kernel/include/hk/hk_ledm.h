/* Simulated hardware: the LED-matrix block at 0xF8002000 with the display backlight's PWM
 * register at offset 0x40; its words are plain storage. */
#ifndef HK_LEDM_H
#define HK_LEDM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_LEDM_BASE 0xF8002000u
#define HK_LEDM_SIZE 0x100u
#define HK_LEDM_PWM 0x40u

void hk_ledm_install(void);
uint32_t hk_ledm_peek(uint32_t offset);
void hk_ledm_poke(uint32_t offset, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
