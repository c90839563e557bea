/* Log lines of the Ethernet driver under its parameter use_debug. */
#ifndef NETPORT_LOG_H
#define NETPORT_LOG_H

#include <linux/kernel.h>
#include "netport_netdrv.h"

#define NETPORT_ERR(fmt, ...) \
    do { \
        if (use_debug >= 0) \
            printk(KERN_ERR "\033[1;31m" "netport[%s:%4d]-ERR-" fmt "\033[0m\n", __FUNCTION__, \
                   __LINE__, ##__VA_ARGS__); \
    } while (0)

/* A warning line whatever the level. */
#define NETPORT_WARN_ALWAYS(fmt, ...) \
    printk(KERN_WARNING "\033[1;33m" "netport[%s:%4d]-WARN-" fmt "\033[0m\n", __FUNCTION__, \
           __LINE__, ##__VA_ARGS__)

#define NETPORT_WARN(fmt, ...) \
    do { \
        if (use_debug > 0) \
            NETPORT_WARN_ALWAYS(fmt, ##__VA_ARGS__); \
    } while (0)

#define NETPORT_TRACE(fmt, ...) \
    do { \
        if (use_debug > 1) \
            printk(KERN_INFO "netport:" fmt "\n", ##__VA_ARGS__); \
    } while (0)

/* Frame dumps. */
#define NETPORT_DUMPING() (use_debug > 3)

#endif
