/* Simulated hardware: the Ethernet block between the switch's management port and the DMA
 * controller: a receive FIFO with a status word, a transmit header port and data FIFO. */
#ifndef HK_ETH_H
#define HK_ETH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel mapping and bus address of the block. */
#define HK_ETH_BASE 0xF3480000u
#define HK_ETH_BUS 0x30480000u
#define HK_ETH_SIZE 0x20000u
/* Offsets within the block. */
#define HK_ETH_RX_CONTROL 0x00008u
#define HK_ETH_RX_STATUS 0x00010u
#define HK_ETH_RX_FIFO 0x08000u
#define HK_ETH_TX_CONTROL 0x10000u
#define HK_ETH_TX_HEADER 0x10008u
#define HK_ETH_TX_STATUS 0x10010u
#define HK_ETH_TX_FIFO 0x18000u

/* Receive status: the frame length in bits 28..13. */
#define HK_ETH_STATUS_LENGTH(length) (((uint32_t)(length) & 0xFFFFu) << 13)
#define HK_ETH_RX_FRAMES_MAX 256
#define HK_ETH_RX_LENGTH_MAX 2048

void hk_eth_install(void);
uint32_t hk_eth_peek(uint32_t offset);

/* A frame in the receive FIFO as the switch delivers it (tag and check sequence included),
 * with the status length of the frame, or `status_length` when not negative. */
void hk_eth_rx_inject(const void *frame, size_t len, long status_length);
size_t hk_eth_rx_waiting(void);
size_t hk_eth_rx_overflows(void);

/* A frame the block took from the DMA controller: its header word, the bus address of its
 * first byte and the bytes transferred (tag and the four trailing bytes included). */
struct hk_eth_tx_frame {
    uint32_t header;
    uint32_t start;
    size_t len;
};
#define HK_ETH_TX_KEPT 65536
size_t hk_eth_tx_count(void);
long hk_eth_tx_get(size_t index, struct hk_eth_tx_frame *info, void *buf, size_t size);
void hk_eth_tx_clear(void);

#ifdef __cplusplus
}
#endif

#endif
