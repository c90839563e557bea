/* The software UART of the module bootloader: bit timing with the 8 us edge correction on the
 * way out, start-edge search and mid-bit sampling on the way in. */
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/gpio.h>
#include <linux/kernel.h>

#include "sidecardrv_log.h"
#include "sidecardrv_uart.h"

/* A high run ends this much late on the line: high bits are shortened, low ones lengthened. */
#define SCD_UART_EDGE_US 8
#define SCD_UART_START_WAIT_US 2000
#define SCD_UART_SAMPLE_US 30
#define SCD_UART_BURSTS 400
/* Start, 8 data, parity and two stop bits. */
#define SCD_UART_FRAME_BITS 12

static struct {
    int tx;
    int rx;
    int baud;
    int bit_us;
    int parity;
    int data_bits;
    int stop_bits;
    int start_wait_us;
} uart;

void sidecardrv_uart_set_baud(int baud)
{
    uart.baud = baud;
    uart.bit_us = 1000000 / baud;
}

void sidecardrv_uart_init(int tx, int rx, int baud)
{
    uart.tx = tx;
    uart.rx = rx;
    uart.parity = SCD_UART_PARITY_EVEN;
    uart.data_bits = 8;
    uart.stop_bits = 1;
    uart.start_wait_us = SCD_UART_START_WAIT_US;
    sidecardrv_uart_set_baud(baud);
    gpio_direction_output(tx, 0);
    gpio_direction_input(rx);
}

/* The parity bit of a byte: even mode 1 when it has an odd number of 1 bits. */
static int scd_uart_parity(uint8_t byte)
{
    int odd = hweight8(byte) & 1;

    return uart.parity == SCD_UART_PARITY_EVEN ? odd : !odd;
}

/* The bits of one byte in line order; the last byte of a string stops after its data bits. */
static int scd_uart_frame(uint8_t byte, int last, int *bits)
{
    int n = 0, i;

    bits[n++] = 0;
    for (i = 0; i < uart.data_bits; i++)
        bits[n++] = (byte >> i) & 1;
    if (last)
        return n;
    if (uart.parity != SCD_UART_PARITY_NONE)
        bits[n++] = scd_uart_parity(byte);
    for (i = 0; i < uart.stop_bits; i++)
        bits[n++] = 1;
    return n;
}

void sidecardrv_uart_send(const uint8_t *bytes, int count)
{
    int bits[SCD_UART_FRAME_BITS];
    int previous = 1, b, i, n;

    for (b = 0; b < count; b++) {
        n = scd_uart_frame(bytes[b], b == count - 1, bits);
        for (i = 0; i < n; i++) {
            if (bits[i]) {
                gpio_set_value(uart.tx, 0);
                udelay(uart.bit_us + (previous ? 0 : SCD_UART_EDGE_US));
            } else {
                gpio_set_value(uart.tx, 1);
                udelay(uart.bit_us - SCD_UART_EDGE_US + (i + 1 < n && !bits[i + 1] ? SCD_UART_EDGE_US : 0));
            }
            previous = bits[i];
        }
    }
    gpio_set_value(uart.tx, 0);
}

/* A high (space) receive pin. */
static int scd_uart_space(void)
{
    return gpio_get_value(uart.rx) != 0;
}

/* The start bit: the first high sample after a low one. */
static int scd_uart_wait_start(void)
{
    int seen_mark = 0, i;

    for (i = 0; i < uart.start_wait_us / SCD_UART_SAMPLE_US; i++) {
        if (scd_uart_space()) {
            if (seen_mark)
                return 1;
        } else {
            seen_mark = 1;
        }
        udelay(SCD_UART_SAMPLE_US);
    }
    return 0;
}

/* One byte from its start bit on; -1 when a bit is not what the frame needs. */
static int scd_uart_byte(void)
{
    int value = 0, i;

    udelay(uart.bit_us / 2);
    if (!scd_uart_space())
        return -1;
    udelay(uart.bit_us);
    for (i = 0; i < uart.data_bits; i++) {
        if (!scd_uart_space())
            value |= 1 << i;
        udelay(uart.bit_us);
    }
    if (uart.parity != SCD_UART_PARITY_NONE) {
        if (scd_uart_space() == scd_uart_parity((uint8_t)value))
            return -1;
        udelay(uart.bit_us);
    }
    for (i = 0; i < uart.stop_bits; i++) {
        if (i)
            udelay(uart.bit_us);
        if (scd_uart_space())
            return -1;
    }
    return value;
}

/* Bytes back to back into `buf` (room for `room`): the number received. */
static int scd_uart_burst(uint8_t *buf, int room)
{
    int n = 0, value;

    while (n < room && scd_uart_wait_start()) {
        value = scd_uart_byte();
        if (value < 0)
            break;
        buf[n++] = (uint8_t)value;
    }
    return n;
}

static int scd_uart_complete(const uint8_t *buf, int count)
{
    return count > 4 && count == buf[4] + 2;
}

int sidecardrv_uart_recv_frame(uint8_t *buf)
{
    int count = 0, bursts = 0, got;

    while (bursts < SCD_UART_BURSTS && count < SCD_UART_RX_MAX && !scd_uart_complete(buf, count)) {
        got = scd_uart_burst(buf + count, SCD_UART_RX_MAX - count);
        bursts++;
        if (!got)
            break;
        count += got;
    }
    if (count && !scd_uart_complete(buf, count))
        SCD_PLAIN(KERN_ERR "timeout j =%d \n", bursts);
    return count;
}
