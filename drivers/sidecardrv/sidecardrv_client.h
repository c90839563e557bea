/* The handle of /dev/exp0 and its clients, shared by the file operations and the requests. */
#ifndef SIDECARDRV_CLIENT_H
#define SIDECARDRV_CLIENT_H

#include <linux/fs.h>
#include <linux/input.h>
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/wait.h>

#include "drvkit_evdev.h"
#include "sidecardrv_exp.h"
#include "sidecardrv_input.h"

struct sidecardrv_client;

/* The one handle: the device bound to the handler and the clients reading it. */
struct sidecardrv_handle {
    int exist;
    int open;
    int minor;
    int refs; /* the table's and each client's, under the module mutex */
    char name[16];
    struct input_handle handle;
    wait_queue_head_t wait;
    void *grab; /* the grabbing client */
    struct list_head client_list;
    spinlock_t client_lock;
    struct mutex mutex;
};

/* One open file: a ring of records, head and tail modulo its size. */
struct sidecardrv_client {
    struct exp_event buffer[SCD_BUFFER_SIZE];
    int head;
    int tail;
    spinlock_t buffer_lock;
    struct fasync_struct *fasync;
    struct sidecardrv_handle *exp;
    struct list_head node;
};

/* The requests of /dev/exp0 (sidecardrv_ioctl.c). */
long sidecardrv_ioctl(struct file *file, unsigned int cmd, unsigned long arg);

/* What the event device's standard requests and the grab work on. */
static inline struct drvkit_evdev sidecardrv_evdev(struct sidecardrv_handle *exp)
{
    struct drvkit_evdev ev = { &exp->handle, &exp->mutex, &exp->grab };

    return ev;
}

#endif
