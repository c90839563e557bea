/* Simulated hardware: the keypad microcontroller on its three-wire link (chip select GPIO 36,
 * clock 11, one bidirectional data line 10). It decodes the bits the SoC clocks out on the
 * clock's falling edges, and drives the data line bit by bit when the SoC turns it into an input
 * to read an answer. */
#ifndef HK_KEYPAD_MCU_H
#define HK_KEYPAD_MCU_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_KEYPAD_MCU_CS 36
#define HK_KEYPAD_MCU_CLK 11
#define HK_KEYPAD_MCU_DATA 10

/* The firmware generation it speaks; absent: nothing answers, the line reads high. */
#define HK_KEYPAD_MCU_ABSENT 0
#define HK_KEYPAD_MCU_PROTO10 10
#define HK_KEYPAD_MCU_PROTO20 20

/* Watches the lines; the answers are those of the protocol's defaults. */
void hk_keypad_mcu_install(int protocol);

/* The answer to a read command of `cmd_bits` bits: `bits` bits of `value`, most significant
 * first (a byte string is its bytes in order, first byte highest); 1s after them. */
void hk_keypad_mcu_answer(unsigned int cmd_bits, unsigned int cmd, uint64_t value, unsigned int bits);
/* Event codes the event command answers in turn (0xFF when none is left). */
void hk_keypad_mcu_push_event(uint8_t code);

/* One transfer as the microcontroller saw it: the command and the bits after it (sent by the
 * SoC, or answered to a read), first bit highest. */
struct hk_keypad_mcu_frame {
    int read;
    unsigned int cmd_bits;
    unsigned int cmd;
    unsigned int data_bits;
    uint64_t data;
};
size_t hk_keypad_mcu_frame_count(void);
int hk_keypad_mcu_frame_get(size_t index, struct hk_keypad_mcu_frame *out);
void hk_keypad_mcu_frames_clear(void);

#ifdef __cplusplus
}
#endif

#endif
