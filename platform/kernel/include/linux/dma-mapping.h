/* Coherent memory and cache maintenance of streaming transfers. */
#ifndef _LINUX_DMA_MAPPING_H
#define _LINUX_DMA_MAPPING_H

#include <linux/device.h>
#include <linux/gfp.h>
#include <linux/types.h>
#include <hk/hk_dma.h>

/* Passes the kernel's DMA calls to the host layer, leaving out the device, which plays no part
   here. The directions take the host's own values, which is why dma_map_single can hand them on
   with a plain cast. */
enum dma_data_direction {
    DMA_BIDIRECTIONAL = HK_DMA_BIDIRECTIONAL,
    DMA_TO_DEVICE = HK_DMA_TO_DEVICE,
    DMA_FROM_DEVICE = HK_DMA_FROM_DEVICE,
    DMA_NONE = 3,
};

static inline void *dma_alloc_coherent(struct device *dev, size_t size, dma_addr_t *handle,
                                       gfp_t gfp)
{
    (void)dev;
    return hk_dma_alloc_coherent(size, handle, gfp);
}

static inline void dma_free_coherent(struct device *dev, size_t size, void *cpu, dma_addr_t handle)
{
    (void)dev;
    hk_dma_free_coherent(size, cpu, handle);
}

/* Cleans (to the device) or invalidates (from it) the span; its bus address. */
static inline dma_addr_t dma_map_single(struct device *dev, void *ptr, size_t size,
                                        enum dma_data_direction dir)
{
    (void)dev;
    return hk_dma_map(ptr, size, (int)dir);
}

/* Does nothing, because the cache upkeep is done at mapping; a buffer that is used again has to be
   mapped again before the transfer. */
static inline void dma_unmap_single(struct device *dev, dma_addr_t handle, size_t size,
                                    enum dma_data_direction dir)
{
    (void)dev;
    (void)handle;
    (void)size;
    (void)dir;
}

static inline dma_addr_t virt_to_dma(struct device *dev, void *ptr)
{
    (void)dev;
    /* Asks for the bus address alone; no size or direction is given, so use dma_map_single for a
       streaming transfer. */
    return hk_virt_to_bus(ptr);
}

#endif
