/* The keypad microcontroller's three-wire link: chip select, clock and one data line clocked
 * through GPIO lines, most significant bit first. */
#ifndef KEYPAD_HT_H
#define KEYPAD_HT_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define HT_CS_GPIO 36
#define HT_CLK_GPIO 11
#define HT_SDA_GPIO 10
#define HT_FREQ_HZ 6000
/* Half periods below this are too short for the microcontroller. */
#define HT_CLK_HOLD_MIN_US 60
#define HT_CS_SETUP_US 500
#define HT_CS_HOLD_US 500
/* Commands are clocked from a 32-bit word. */
#define HT_CMD_BITS_MAX 32

/* Requests and sets up the lines, one select pulse: 0 or a negative error. */
int ht_hw_init(void);
void ht_hw_exit(void);
/* 0, or -EFAULT for a frequency above 1 000 000 / (2 × the clock hold minimum) or below 1. */
int ht_hw_set_freq(int hz);
int ht_hw_half_period(void);

/* One transfer: the command's bits, then `data_bits` bits of `data` (bit k is bit k mod 8 of
 * byte k / 8) sent, or `bits` bits received into `buf` the same way. 0; -1 for bad
 * parameters; -EFAULT before the link is set up. */
int ht_hw_send(int cmd, int cmd_bits, const uint8_t *data, int data_bits);
int ht_hw_recv(int cmd, int cmd_bits, uint8_t *buf, int bits);

#ifdef __cplusplus
}
#endif

#endif
