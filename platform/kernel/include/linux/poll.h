/* poll: the events a file is ready for. */
#ifndef _LINUX_POLL_H
#define _LINUX_POLL_H

#include <linux/fs.h>
#include <linux/wait.h>

#define POLLIN 0x0001
#define POLLPRI 0x0002
#define POLLOUT 0x0004
#define POLLERR 0x0008
#define POLLHUP 0x0010
#define POLLNVAL 0x0020
#define POLLRDNORM 0x0040
#define POLLRDBAND 0x0080
#define POLLWRNORM 0x0100

/* Band codes of SIGIO. */
#define POLL_IN 1
#define POLL_OUT 2
#define POLL_HUP 6

typedef struct poll_table_struct {
    int unused;
} poll_table;

/* The VFS of the host asks for the mask without sleeping: nothing to register. */
static inline void poll_wait(struct file *filp, wait_queue_head_t *q, poll_table *p)
{
    (void)filp;
    (void)q;
    (void)p;
}

#endif
