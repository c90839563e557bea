/* Host kernel layer: the virtual bus clock of busy-waits, and sleeps. */
#ifndef HK_CLOCK_H
#define HK_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Virtual time in ns that busy-waits advance; models timestamp with it. */
uint64_t hk_bus_time_ns(void);
/* A busy-wait: advances the bus clock by `ns` and returns at once. */
void hk_bus_delay_ns(uint64_t ns);
/* A sleep of `us` in real time (advancing the bus clock too); `what` names it for faults. */
void hk_sleep_us(uint64_t us, const char *what);

#ifdef __cplusplus
}
#endif

#endif
