/* A software UART on two GPIO lines, timed with busy waits: the caller keeps interrupts off.
 * Both lines are inverted: a 1 (the idle mark) is a low pin. */
#ifndef SIDECARDRV_UART_H
#define SIDECARDRV_UART_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCD_UART_PARITY_EVEN 0
#define SCD_UART_PARITY_ODD 1
#define SCD_UART_PARITY_NONE 2
/* A received frame fills at most this many bytes. */
#define SCD_UART_RX_MAX 64

/* The transmit line becomes an output at the mark, the receive line an input; even parity,
 * 8 data bits, 1 stop bit, a start bit looked for during 2000 us. */
void sidecardrv_uart_init(int tx, int rx, int baud);
void sidecardrv_uart_set_baud(int baud);

/* A string, each byte framed by start, parity and stop bits; the last one ends after its data
 * bits with the line at the mark. */
void sidecardrv_uart_send(const uint8_t *bytes, int count);
/* A frame: bursts of bytes until more than 4 bytes are in and the count equals byte 4 + 2, the
 * buffer is full, no start bit follows, or 400 bursts. The number of bytes received. */
int sidecardrv_uart_recv_frame(uint8_t *buf);

#ifdef __cplusplus
}
#endif

#endif
