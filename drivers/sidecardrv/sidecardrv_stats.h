/* The expansion driver's statistics: twenty counters that every layer increments. */
#ifndef SIDECARDRV_STATS_H
#define SIDECARDRV_STATS_H

#ifdef __KERNEL__
#include <asm/atomic.h>
#else
#include "hk_atomic.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Declares one record of atomic counters shared by the driver's layers, raised by field name and
   read back by index. */
struct sidecardrv_stats {
    atomic_t hw_overrun;
    atomic_t hw_duplicate;
    atomic_t hw_tx_error;
    atomic_t hw_rx_error;
    atomic_t proto_overrun;
    atomic_t proto_dis_failed;
    atomic_t proto_dis_overrun;
    atomic_t proto_tx_error;
    atomic_t proto_rx_error;
    atomic_t task_overrun;
    atomic_t task_rx_error;
    atomic_t task_tx_error;
    atomic_t task_dis_failed;
    atomic_t task_evn_failed;
    atomic_t task_msg_drop;
    atomic_t task_msg_failed;
    atomic_t task_msg_overrun;
    atomic_t task_mem_failed;
    atomic_t ioctl_invlid;
    atomic_t ioctl_failed;
};

/* Sizes the name table and bounds its index checks: a new counter needs a field, a table entry and
   this number raised. */
#define SIDECARDRV_STATS_COUNT 20

extern struct sidecardrv_stats sidecardrv_stats;

/* Takes the bare field name, as in SCD_COUNT(task_overrun); the increment is atomic, so callers
   need no lock. */
#define SCD_COUNT(counter) atomic_inc(&sidecardrv_stats.counter)

/* The counters in their order: names and values. */
const char *sidecardrv_stats_name(int index);
int sidecardrv_stats_value(int index);
void sidecardrv_stats_clear(void);

#ifdef __cplusplus
}
#endif

#endif
