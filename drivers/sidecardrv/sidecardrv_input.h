/* The expansion modules' input device "sipexp" and its handler: /dev/exp0 (13:192) delivers
 * the modules' event records and takes the 'Z' requests. */
#ifndef SIDECARDRV_INPUT_H
#define SIDECARDRV_INPUT_H

#ifdef __cplusplus
extern "C" {
#endif

#define SCD_MINOR_BASE 192
#define SCD_MINORS 1
#define SCD_VENDOR 0x0101
#define SCD_PRODUCT 0x0102
#define SCD_KEYS 256
/* Records a client's ring holds. */
#define SCD_BUFFER_SIZE 32

/* The handler, then the device: 0 or -EFAULT. */
int sidecardrv_input_init(void);
void sidecardrv_input_exit(void);

#ifdef __cplusplus
}
#endif

#endif
