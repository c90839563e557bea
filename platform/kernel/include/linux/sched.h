/* Scheduling: capabilities, sleeps and yields of process context. */
#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

#include <linux/capability.h>
#include <linux/jiffies.h>

#endif
