/* Messages of the driver: made with their extra-data room, freed once. */
#include <linux/kernel.h>
#include <linux/list.h>
#include <linux/slab.h>

#include "sidecardrv_msg.h"
#include "sidecardrv_stats.h"

/* Keeps each message and its data buffer in one zeroed block, and frees it by stepping back from
   the embedded record to that block, so only records made here may be passed back. */
struct sidecardrv_msg *sidecardrv_msg_of(struct exp_msg *msg)
{
    return container_of(msg, struct sidecardrv_msg, msg);
}

struct exp_msg *sidecardrv_msg_new(void)
{
    struct sidecardrv_msg *m = kzalloc(sizeof(*m), GFP_KERNEL);

    if (!m) {
        SCD_COUNT(task_mem_failed);
        return NULL;
    }
    m->msg.hop = 0xFFFF;
    m->msg.cmd = 0xFFFF;
    INIT_LIST_HEAD(&m->msg.link);
    m->msg.data = m->data;
    m->owner = SCD_MSG_NEW;
    return &m->msg;
}

void sidecardrv_msg_free(struct exp_msg *msg)
{
    /* Tested first, because the step back from NULL would give a bogus address. */
    if (!msg) {
        SCD_COUNT(task_mem_failed);
        return;
    }
    kfree(sidecardrv_msg_of(msg));
}
