/* Simulated hardware: the system-on-chip's DMA controller (the DesignWare register layout),
 * walking linked descriptors by bus address and checking that each transfer stays in its block. */
#ifndef HK_DMAC_H
#define HK_DMAC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_DMAC_BASE 0xF3300000u
#define HK_DMAC_SIZE 0x400u
#define HK_DMAC_CHANNELS 8

/* Descriptor words the controller reads and writes back (the driver's own words follow). */
#define HK_DMAC_DESC_WORDS 7
#define HK_DMAC_DONE 0x1000u

/* Maps the controller, all channels idle. */
void hk_dmac_install(void);
/* A register by offset, without side effects. */
uint32_t hk_dmac_peek(uint32_t offset);

/* While held, an enabled channel moves nothing; the release runs what waits at once. */
void hk_dmac_hold(unsigned channel, int hold);
/* The channel passes `count` descriptors without using them, as a controller ahead of its
 * driver would. */
void hk_dmac_skip(unsigned channel, unsigned count);

/* A chain the controller finished: its first descriptor, the descriptors and data blocks moved. */
struct hk_dmac_batch {
    unsigned channel;
    uint32_t first;
    unsigned descriptors;
    unsigned frames;
};
size_t hk_dmac_batch_count(void);
int hk_dmac_batch_get(size_t index, struct hk_dmac_batch *out);

#ifdef __cplusplus
}
#endif

#endif
