/* Simulated hardware: the LED-matrix block at 0xF8002000 with the display backlight's PWM
 * register at offset 0x40 (its words are plain storage), and the platform's LED-matrix layer
 * that scans the rows it is handed. */
#ifndef HK_LEDM_H
#define HK_LEDM_H

#include <stddef.h>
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

/* The LED-matrix layer (ledmHw_* of the board support). Init gives the error a test planned,
 * else 0; writes are kept in order whether or not the layer runs. */
#define HK_LEDM_ROWS 8
int hk_ledm_layer_init(int rows, int columns, int flag1, int flag2);
void hk_ledm_layer_write(const uint16_t *rows, int count);
void hk_ledm_layer_exit(void);
void hk_ledm_fail_init(int error);

struct hk_ledm_setup {
    int running;
    int rows, columns, flag1, flag2;
};
void hk_ledm_layer_setup(struct hk_ledm_setup *out);
size_t hk_ledm_write_count(void);
/* The rows of write `index`; -1 when there is none. */
int hk_ledm_write_get(size_t index, uint16_t rows[HK_LEDM_ROWS]);

#ifdef __cplusplus
}
#endif

#endif
