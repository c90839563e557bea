/* Log lines of the expansion driver under its level use_debug. */
#ifndef SIDECARDRV_LOG_H
#define SIDECARDRV_LOG_H

#include <linux/kernel.h>
#include "sidecardrv_params.h"

#define SCD_ERR(fmt, ...) \
    do { \
        if (use_debug >= 0) \
            printk(KERN_ERR "\033[1;31m sidecardrv:" fmt "\033[0m\n", ##__VA_ARGS__); \
    } while (0)

#define SCD_WARN(fmt, ...) \
    do { \
        if (use_debug >= 1) \
            printk(KERN_WARNING "\033[1;33m" "sidecardrv:" fmt "\033[0m\n", ##__VA_ARGS__); \
    } while (0)

#define SCD_TRACE(fmt, ...) \
    do { \
        if (use_debug >= 2) \
            printk(KERN_INFO "sidecardrv:" fmt "\n", ##__VA_ARGS__); \
    } while (0)

#endif
