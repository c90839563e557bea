/* The tick counter at HZ 100 and its comparisons. */
#ifndef _LINUX_JIFFIES_H
#define _LINUX_JIFFIES_H

#include <linux/types.h>
#include <hk/hk_clock.h>

/* Exposes the host's tick counter, with comparisons that survive its wrap-around. */
#define HZ HK_HZ
#define jiffies hk_jiffies()

/* The signed difference is right while the times lie less than half the range apart: a = 1 and b =
   ULONG_MAX give -2, so a is later. */
#define time_after(a, b) ((long)(b) - (long)(a) < 0)
#define time_before(a, b) time_after(b, a)
#define time_after_eq(a, b) ((long)(a) - (long)(b) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)

static inline unsigned long msecs_to_jiffies(unsigned int ms)
{
    /* Rounds up, so 1 ms is 1 tick and 11 ms is 2. */
    return (ms + (1000 / HZ) - 1) / (1000 / HZ);
}

static inline unsigned int jiffies_to_msecs(unsigned long j)
{
    return (unsigned int)(j * (1000 / HZ));
}

#endif
