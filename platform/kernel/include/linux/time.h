/* Wall-clock time as the 32-bit target keeps it: 32-bit seconds and microseconds. */
#ifndef _LINUX_TIME_H
#define _LINUX_TIME_H

#include <linux/types.h>
#include <hk/hk_clock.h>

struct timeval {
    s32 tv_sec;
    s32 tv_usec;
};

static inline void do_gettimeofday(struct timeval *tv)
{
    hk_gettimeofday(&tv->tv_sec, &tv->tv_usec);
}

#endif
