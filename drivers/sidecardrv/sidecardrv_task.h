/* The expansion task: one kernel thread, "expd", that finds and numbers the modules along the
 * chain, turns their events into records for /dev/exp0 and sends the queued messages. */
#ifndef SIDECARDRV_TASK_H
#define SIDECARDRV_TASK_H

#include <stdint.h>
#include "sidecardrv_exp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Messages the queue holds at most (one fewer than the limit). */
#define SCD_QUEUE_LIMIT 1000
/* Ticks the thread waits for a text item's acknowledgement. */
#define SCD_ACK_TICKS 50

/* The link on the board `board`, the protocol and the thread started: 0 or below 0. */
int sidecardrv_task_init(int board);
void sidecardrv_task_exit(void);

/* Queues a message the caller made (sidecardrv_msg_new). From here on the task owns it: on
 * any failure (hop above 7, no hop online, queue full, time-out, signal) it is withdrawn and
 * freed, or left to the thread if the thread has taken it, and the result is -EINVAL.
 * send: with `wait`, returns once the thread has sent it; the thread frees it.
 * recv: always waits; on success the caller reads the message and frees it. */
int sidecardrv_task_send_safe(struct exp_msg *msg, int wait);
int sidecardrv_task_recv_safe(struct exp_msg *msg);

/* Waits until the queue is empty (or a signal): 0, or -EFAULT without a task. */
int sidecardrv_task_sync(void);
void sidecardrv_task_wake(void);

int sidecardrv_task_hops(void);
/* The type of an online hop whose hardware version is known, else -1. */
int sidecardrv_task_hop_type(int hop);
/* 0 and the version, or -EFAULT while it is not known. */
int sidecardrv_task_hwver(int hop, uint32_t *version);
int sidecardrv_task_swver(int hop, uint32_t *version);
int sidecardrv_task_msg_count(void);

#ifdef __cplusplus
}
#endif

#endif
