/* The statistics record and its table of names. */
#include <linux/kernel.h>
#include <linux/stddef.h>

#include "sidecardrv_stats.h"

/* Keeps the one statistics record and makes it readable by index: the table pairs each field's
   name with its byte offset, which stats_counter turns into the address of the atomic. */
struct sidecardrv_stats sidecardrv_stats;

#define SCD_STAT(name) { #name, offsetof(struct sidecardrv_stats, name) }

static const struct {
    const char *name;
    size_t offset;
} stats_table[SIDECARDRV_STATS_COUNT] = {
    SCD_STAT(hw_overrun),       SCD_STAT(hw_duplicate),     SCD_STAT(hw_tx_error),
    SCD_STAT(hw_rx_error),      SCD_STAT(proto_overrun),    SCD_STAT(proto_dis_failed),
    SCD_STAT(proto_dis_overrun), SCD_STAT(proto_tx_error),  SCD_STAT(proto_rx_error),
    SCD_STAT(task_overrun),     SCD_STAT(task_rx_error),    SCD_STAT(task_tx_error),
    SCD_STAT(task_dis_failed),  SCD_STAT(task_evn_failed),  SCD_STAT(task_msg_drop),
    SCD_STAT(task_msg_failed),  SCD_STAT(task_msg_overrun), SCD_STAT(task_mem_failed),
    SCD_STAT(ioctl_invlid),     SCD_STAT(ioctl_failed),
};

/* The index is used unchecked, so callers bound it first; index 1 finds the offset of
   hw_duplicate. */
static atomic_t *stats_counter(int index)
{
    return (atomic_t *)((char *)&sidecardrv_stats + stats_table[index].offset);
}

const char *sidecardrv_stats_name(int index)
{
    return index >= 0 && index < SIDECARDRV_STATS_COUNT ? stats_table[index].name : NULL;
}

/* An index outside the table reads as 0, the same as a counter that never moved. */
int sidecardrv_stats_value(int index)
{
    return index >= 0 && index < SIDECARDRV_STATS_COUNT ? atomic_read(stats_counter(index)) : 0;
}

/* Counters are zeroed one by one, so an increment during the loop can survive in those already
   passed. */
void sidecardrv_stats_clear(void)
{
    int i;

    for (i = 0; i < SIDECARDRV_STATS_COUNT; i++)
        atomic_set(stats_counter(i), 0);
}
