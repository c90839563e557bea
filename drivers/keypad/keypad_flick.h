/* LED flicker policies: each blinks a set of LEDs with its own on and off times, all paced by
 * one timer and applied by the work queue "kled". */
#ifndef KEYPAD_FLICK_H
#define KEYPAD_FLICK_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_FLICK_SLOTS 24
/* The shortest resolution: one tick. */
#define KEYPAD_FLICK_MIN_MS 10

/* A policy as user space hands it over (16 bytes). */
struct keypad_flick_policy {
    uint32_t mask_low;
    uint32_t mask_high;
    uint32_t reserved;
    uint16_t on_ms;
    uint16_t off_ms;
};

/* 0; -EFAULT when the engine exists already or its work queue cannot be had, -ENOMEM. */
int keypad_flick_init(void);
void keypad_flick_exit(void);

/* Applies the policies in order, each adjusted in place (mask limited to the LEDs that exist,
 * times raised to the resolution), up to one with an empty mask or one that finds no free
 * slot: the number applied, or -EFAULT without the engine. */
int keypad_flick_set(struct keypad_flick_policy *policies, int count);
/* The active policies, most recent first: the number copied (at most `count`). */
int keypad_flick_get(struct keypad_flick_policy *policies, int count);
int keypad_flick_stop(void);
/* The resolution in ms: use_ledinterval, at least KEYPAD_FLICK_MIN_MS. */
int keypad_flick_resolution(void);

#ifdef __cplusplus
}
#endif

#endif
