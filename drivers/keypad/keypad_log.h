/* Log lines of the keypad driver under its parameter use_debug. */
#ifndef KEYPAD_LOG_H
#define KEYPAD_LOG_H

#include <linux/kernel.h>
#include "keypad_params.h"

#define KEYPAD_ERR(fmt, ...) \
    do { \
        if (use_debug >= 0) \
            printk(KERN_ERR "\033[1;31m" "keypad[%s:%d]-ERR-" fmt "\033[0m\n", __FUNCTION__, \
                   __LINE__, ##__VA_ARGS__); \
    } while (0)

#define KEYPAD_WARN(fmt, ...) \
    do { \
        if (use_debug > 0) \
            printk(KERN_WARNING "\033[1;33m" "keypad[%s:%d]-WARN-" fmt "\033[0m\n", \
                   __FUNCTION__, __LINE__, ##__VA_ARGS__); \
    } while (0)

/* Trace lines from `level` on (2 for most, 3 for the hands-free line). */
#define KEYPAD_TRACE_AT(level, fmt, ...) \
    do { \
        if (use_debug >= (level)) \
            printk(KERN_INFO "keypad:" fmt "\n", ##__VA_ARGS__); \
    } while (0)

#define KEYPAD_TRACE(fmt, ...) KEYPAD_TRACE_AT(2, fmt, ##__VA_ARGS__)

#endif
