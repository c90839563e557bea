/* Simulated hardware: the serial bootloader of the microcontroller in the expansion module at
 * hop 0, on the link's two data lines used as a UART: the host sends on data out (GPIO 14) and
 * the bootloader answers on data in (GPIO 15). Both lines are inverted (a 1, the idle mark, is a
 * low line); bytes carry even parity, 8 data bits and 1 stop bit.
 *
 * Armed by hk_expboot_install, the module enters its bootloader when it hears the sync byte 0x7F
 * while chip select is low: from then on it owns the data-in line and the expansion chain is deaf
 * until the finish request has been answered. It decodes the host's bytes from the levels of
 * data out at the times the host reads data in, on the bus clock (the host polls with
 * interrupts off), at 1200 baud and later at the rate of the speed test. Answers are frames
 * 46 B9 68 00 <length> <command> <data> <checksum high, low> 16 (length: total - 2; checksum:
 * the sum of all earlier bytes less 0xFF), one bit time after the request's stop bit. */
#ifndef HK_EXPBOOT_H
#define HK_EXPBOOT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The "command" of the sync byte, for faults and the journal. */
#define HK_EXPBOOT_SYNC 0x7Fu
/* The flash it programs. */
#define HK_EXPBOOT_FLASH 65536u

/* Arms the bootloader on the host's data out `tx` and its answer line `rx`; everything heard and
 * written so far is forgotten. */
void hk_expboot_install(unsigned int tx, unsigned int rx);

/* How the answers to `command` go wrong, for the next `times` of them (0: all from now). */
#define HK_EXPBOOT_RIGHT 0
#define HK_EXPBOOT_SILENT 1    /* no answer */
#define HK_EXPBOOT_LONG 2      /* one byte more than its length says */
#define HK_EXPBOOT_BAD_END 3   /* 0x17 in place of the final 0x16 */
#define HK_EXPBOOT_BAD_SUM 4   /* checksum off by one */
#define HK_EXPBOOT_BAD_BLOCK 5 /* a block's checksum in byte 6 off by one */
#define HK_EXPBOOT_SHORT 6     /* the consistent six bytes 46 B9 04 00 04 16 */
void hk_expboot_fault(unsigned int command, int fault, unsigned int times);

/* One request as the bootloader heard it: the sync byte or a frame. */
#define HK_EXPBOOT_REQUEST_MAX 160
struct hk_expboot_request {
    uint8_t bytes[HK_EXPBOOT_REQUEST_MAX];
    unsigned int count;
    unsigned int command; /* HK_EXPBOOT_SYNC, or byte 5 of a frame */
    int valid;            /* frame header, end byte and checksum right */
    unsigned int baud;    /* the rate it was heard at */
    uint64_t start_ns;    /* the first start bit, on the bus clock */
    /* When the request was complete: the sender had local interrupts masked; the data-in line's
     * interrupt was enabled. */
    int irqs_off;
    int attention_enabled;
};
size_t hk_expboot_request_count(void);
int hk_expboot_request_get(size_t index, struct hk_expboot_request *out);

/* 1 once the module is in its bootloader, 2 once it answered the finish request. */
int hk_expboot_state(void);
/* The flash as the blocks wrote it (erased to 0xFF); the number of bytes copied. */
size_t hk_expboot_flash(uint8_t *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
