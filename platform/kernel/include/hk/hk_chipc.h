/* Simulated hardware: the chip-control words of the system-on-chip. */
#ifndef HK_CHIPC_H
#define HK_CHIPC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_CHIPC_BASE 0xF8000000u
#define HK_CHIPC_SIZE 0x60u
/* The second block, holding the chip-control register at 0xF8008004. */
#define HK_CHIPC_AUX_BASE 0xF8008000u
#define HK_CHIPC_AUX_SIZE 0x10u
/* Offset of the word whose bit 16 runs the switch clock. */
#define HK_CHIPC_SWITCH_CLOCK_WORD 0x0Cu
#define HK_CHIPC_SWITCH_CLOCK_BIT (1u << 16)

/* Maps both blocks, all words 0 (switch clock off). */
void hk_chipc_install(void);
/* Word at `offset` from HK_CHIPC_BASE (or HK_CHIPC_AUX_BASE + offset - 0x8000). */
uint32_t hk_chipc_peek(uint32_t offset);
void hk_chipc_poke(uint32_t offset, uint32_t value);
/* 1 and the bus time it started when the switch clock runs, else 0. */
int hk_chipc_switch_clock_since(uint64_t *since_ns);

#ifdef __cplusplus
}
#endif

#endif
