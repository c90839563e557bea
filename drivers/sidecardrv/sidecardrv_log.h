/* Log lines of the expansion driver under its level use_debug. */
#ifndef SIDECARDRV_LOG_H
#define SIDECARDRV_LOG_H

#include <linux/kernel.h>
#include "sidecardrv_params.h"

/* The level may change at run time (/proc/sidecardrv/dbg) while the thread logs. */
#define SCD_LEVEL() __atomic_load_n(&use_debug, __ATOMIC_RELAXED)

#define SCD_ERR(fmt, ...) \
    do { \
        if (SCD_LEVEL() >= 0) \
            printk(KERN_ERR "\033[1;31m sidecardrv:" fmt "\033[0m\n", ##__VA_ARGS__); \
    } while (0)

#define SCD_WARN(fmt, ...) \
    do { \
        if (SCD_LEVEL() >= 1) \
            printk(KERN_WARNING "\033[1;33m" "sidecardrv:" fmt "\033[0m\n", ##__VA_ARGS__); \
    } while (0)

#define SCD_TRACE(fmt, ...) \
    do { \
        if (SCD_LEVEL() >= 2) \
            printk(KERN_INFO "sidecardrv:" fmt "\n", ##__VA_ARGS__); \
    } while (0)

/* Lines of the module upgrade: at the level of errors, without prefix or colour. */
#define SCD_PLAIN(fmt, ...) \
    do { \
        if (SCD_LEVEL() >= 0) \
            printk(fmt, ##__VA_ARGS__); \
    } while (0)

#endif
