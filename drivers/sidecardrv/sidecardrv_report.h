/* The task thread's way up to the device interface: records delivered to the readers of
 * /dev/exp0, and their unread records discarded. */
#ifndef SIDECARDRV_REPORT_H
#define SIDECARDRV_REPORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0, or -ENODEV without the input device. */
int sidecardrv_input_report(int hop, int code, int row, int col);
void sidecardrv_input_reset(void);

#ifdef __cplusplus
}
#endif

#endif
