/* The firmware upgrade of the module at hop 0 through the serial bootloader of its
 * microcontroller, over the link's data lines used as a UART. */
#ifndef SIDECARDRV_UPGRADE_H
#define SIDECARDRV_UPGRADE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Images the bootloader's 16-bit length and offset fields can carry. */
#define SCD_UPGRADE_MAX 65535u
/* Empty reads in a row (about 15 s) after which the upgrade gives up. */
#define SCD_UPGRADE_IDLE_READS 7500
#define SCD_UPGRADE_BLOCK 128
/* Request frames: head, length, command, payload, checksum and end byte. */
#define SCD_UPGRADE_FRAME_OVERHEAD 9
#define SCD_UPGRADE_FRAME_MAX (SCD_UPGRADE_FRAME_OVERHEAD + 6 + SCD_UPGRADE_BLOCK)

/* Programs the image of `len` bytes (1 to SCD_UPGRADE_MAX) at `image` in the caller's memory
 * into the module at hop 0 of type `type`, with interrupts off while it runs: 1 on success, 0
 * when the exchange failed, -EFAULT for a type without a microcontroller family or a link not
 * set up, -ENOMEM when the image cannot be buffered or copied. */
int sidecardrv_upgrade(int type, const void *image, unsigned int len);

/* The speed-test code of `baud` for the family (1 to 3): 0, or -EINVAL when there is none (the
 * four bytes of `code` are logged). */
int sidecardrv_upgrade_baud_code(int family, int baud, uint8_t code[4]);
/* The request frame of `command` with its payload: its length. */
int sidecardrv_upgrade_frame(uint8_t command, const uint8_t *payload, int count,
                             uint8_t frame[SCD_UPGRADE_FRAME_MAX]);

#ifdef __cplusplus
}
#endif

#endif
