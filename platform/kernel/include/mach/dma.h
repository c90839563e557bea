/* The system-on-chip's DMA service: handlers of devices served by controller channels. */
#ifndef _MACH_DMA_H
#define _MACH_DMA_H

#include <hk/hk_dma.h>

/* Devices by number; the handler type is the service's own. */
typedef int DMA_Device_t;
enum {
    DMA_DEVICE_ETH_RX = 24,
    DMA_DEVICE_ETH_TX = 25,
};

#define DMA_HANDLER_REASON_BLOCK_COMPLETE HK_DMA_REASON_BLOCK
#define DMA_HANDLER_REASON_TRANSFER_COMPLETE HK_DMA_REASON_TRANSFER
#define DMA_HANDLER_REASON_ERROR HK_DMA_REASON_ERROR

typedef hk_dma_handler DMA_DeviceHandler_t;

/* 0, or -EINVAL for a device the service has not. */
static inline int dma_set_device_handler(DMA_Device_t dev, DMA_DeviceHandler_t handler,
                                         void *userData)
{
    return hk_dma_set_device_handler(dev, handler, userData);
}

#endif
