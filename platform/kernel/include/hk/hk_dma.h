/* Host kernel layer: bus addresses of kernel memory, coherent memory, the cache-maintenance
 * journal, and the system-on-chip's DMA service that routes controller interrupts to drivers. */
#ifndef HK_DMA_H
#define HK_DMA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every kernel block has a 32-bit bus address whose low 12 bits are those of its host address.
 * A pointer outside every block is a fault and gives 0. */
uint32_t hk_virt_to_bus(const void *addr);
/* Copies by bus address; -1 (and nothing copied) unless the span lies inside one block. */
int hk_bus_read(uint32_t bus, void *buf, size_t len);
int hk_bus_write(uint32_t bus, const void *buf, size_t len);

/* Coherent memory: a kernel block and its bus address; NULL when out of memory. */
void *hk_dma_alloc_coherent(size_t size, uint32_t *bus, unsigned int gfp);
void hk_dma_free_coherent(size_t size, void *cpu, uint32_t bus);

/* Cache maintenance before a transfer: recorded, and the bus address of the span returned. */
enum hk_dma_direction { HK_DMA_BIDIRECTIONAL = 0, HK_DMA_TO_DEVICE = 1, HK_DMA_FROM_DEVICE = 2 };
uint32_t hk_dma_map(const void *addr, size_t size, int direction);

struct hk_cache_op {
    uint32_t bus;
    uint32_t size;
    int direction;
};
#define HK_CACHE_JOURNAL_MAX (1u << 20)
size_t hk_cache_journal_size(void);
int hk_cache_journal_get(size_t index, struct hk_cache_op *out);
void hk_cache_journal_clear(void);

/* The DMA service: a driver's handler for one of the service's devices, called on the interrupt
 * thread with the device, the reason bits and the registered owner. */
#define HK_DMA_REASON_BLOCK 0x1
#define HK_DMA_REASON_TRANSFER 0x2
#define HK_DMA_REASON_ERROR 0x4
typedef void (*hk_dma_handler)(int device, int reason, void *owner);
/* 0, or -22 for a device the service does not know. */
int hk_dma_set_device_handler(int device, hk_dma_handler handler, void *owner);
/* Test entry: runs the handler registered for `registered` on the interrupt thread, passing it
 * `passed` as the device; returns when it has run. */
void hk_dma_call_handler(int registered, int passed, int reason);

/* The interrupt line of the DMA controller. */
#define HK_IRQ_DMAC0 40

#ifdef __cplusplus
}
#endif

#endif
