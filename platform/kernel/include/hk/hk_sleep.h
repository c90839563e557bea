/* Host kernel layer: the journal of sleeps of process context, and a switch that ends each
 * sleep at once (its time still counts on the bus clock). */
#ifndef HK_SLEEP_H
#define HK_SLEEP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One sleep as it was asked for. */
struct hk_sleep {
    uint64_t us;
    char what[32]; /* the sleeping call */
};

#define HK_SLEEPS_KEPT 65536

/* Not 0: sleeps return at once. Off after a reset. */
void hk_sleep_set_instant(int instant);
/* Sleeps in the order they began; beyond HK_SLEEPS_KEPT they are not kept. */
size_t hk_sleep_count(void);
int hk_sleep_get(size_t index, struct hk_sleep *out);
void hk_sleep_clear(void);

#ifdef __cplusplus
}
#endif

#endif
