/* The driver's copy of a message: the record and its extra data in one block, with the owner
 * state that the queue lock guards. */
#ifndef SIDECARDRV_MSG_H
#define SIDECARDRV_MSG_H

#include <stdint.h>
#include "sidecardrv_exp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Who frees the message: its maker until it is queued, the queue's user while it waits, the
 * task thread once taken (and also when its waiter gave up: abandoned). */
#define SCD_MSG_NEW 0
#define SCD_MSG_QUEUED 1
#define SCD_MSG_TAKEN 2
#define SCD_MSG_ABANDONED 3

struct sidecardrv_msg {
    struct exp_msg msg;
    int owner;
    uint8_t data[EXP_MSG_DATA_MAX];
};

/* A new message: hop and command 0xFFFF, its link to itself, data behind the record; NULL when
 * memory is out. */
struct exp_msg *sidecardrv_msg_new(void);
void sidecardrv_msg_free(struct exp_msg *msg);
struct sidecardrv_msg *sidecardrv_msg_of(struct exp_msg *msg);

#ifdef __cplusplus
}
#endif

#endif
