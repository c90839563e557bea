/* Host kernel layer: the virtual bus clock of busy-waits, jiffies with a forward warp, sleeps. */
#ifndef HK_CLOCK_H
#define HK_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Virtual time in ns that busy-waits advance; models timestamp with it. */
uint64_t hk_bus_time_ns(void);
/* A busy-wait: advances the bus clock by `ns` and returns at once. Busy-waits and sleeps of a
 * context that does not hold the processor (hk_lock.h) first wait until no other context holds
 * it: while one has interrupts masked, nobody else moves the bus clock. */
void hk_bus_delay_ns(uint64_t ns);

/* Ticks per second of jiffies. */
#define HK_HZ 100

/* Jiffies since boot: the monotonic clock plus every warp so far. */
unsigned long hk_jiffies(void);
/* Moves jiffies forward at once: due timers, delayed work and sleeps then run without waiting. */
void hk_jiffies_warp(unsigned long ticks);

/* A sleep of `us` (advancing the bus clock too); a warp past its end wakes it early. `what`
 * names the sleeping call for the fault of sleeping while atomic and for the sleep journal
 * (hk_sleep.h). */
void hk_sleep_us(uint64_t us, const char *what);

/* The host's wall clock as the 32-bit target's timeval holds it. */
void hk_gettimeofday(int32_t *sec, int32_t *usec);

#ifdef __cplusplus
}
#endif

#endif
