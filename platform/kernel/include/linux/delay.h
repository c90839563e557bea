/* Busy-waits advance the virtual bus clock; sleeps take real time. */
#ifndef _LINUX_DELAY_H
#define _LINUX_DELAY_H

#include <hk/hk_clock.h>

/* Converts each delay to the host clock's unit: nanoseconds for busy-waits, microseconds for
   sleeps. */
static inline void ndelay(unsigned long ns)
{
    hk_bus_delay_ns(ns);
}

static inline void udelay(unsigned long us)
{
    hk_bus_delay_ns((uint64_t)us * 1000u);
}

static inline void mdelay(unsigned long ms)
{
    /* Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit 32 bits. */
    hk_bus_delay_ns((uint64_t)ms * 1000000u);
}

static inline void msleep(unsigned int ms)
{
    hk_sleep_us((uint64_t)ms * 1000u, "msleep");
}

static inline unsigned long msleep_interruptible(unsigned int ms)
{
    hk_sleep_us((uint64_t)ms * 1000u, "msleep_interruptible");
    /* Reports no time left, so callers never see an early wake-up. */
    return 0;
}

static inline void ssleep(unsigned int seconds)
{
    hk_sleep_us((uint64_t)seconds * 1000000u, "ssleep");
}

#endif
