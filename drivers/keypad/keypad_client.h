/* The handle of /dev/keypad0 and its clients, shared by the file operations and the
 * requests. */
#ifndef KEYPAD_CLIENT_H
#define KEYPAD_CLIENT_H

#include <linux/fs.h>
#include <linux/input.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/wait.h>

#include "drvkit_evdev.h"
#include "keypad_input.h"

/* Events a client's ring holds. */
#define KEYPAD_BUFFER_SIZE 32

struct keypad_client;

/* The one handle: the device bound to the handler and the clients reading it. */
struct keypad_handle {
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

/* One open file: a ring of events, head and tail modulo its size. */
struct keypad_client {
    struct input_event buffer[KEYPAD_BUFFER_SIZE];
    int head;
    int tail;
    spinlock_t buffer_lock;
    struct fasync_struct *fasync;
    struct keypad_handle *keypad;
    struct list_head node;
};

/* The requests of /dev/keypad0 (keypad_ioctl.c). */
long keypad_ioctl(struct file *file, unsigned int cmd, unsigned long arg);

/* What the event device's standard requests and the grab work on. */
static inline struct drvkit_evdev keypad_evdev(struct keypad_handle *keypad)
{
    struct drvkit_evdev ev = { &keypad->handle, &keypad->mutex, &keypad->grab };

    return ev;
}

#endif
