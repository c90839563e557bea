/* Pin functions of the system-on-chip support. */
#ifndef _MACH_GPIOMUX_H
#define _MACH_GPIOMUX_H

#include <linux/errno.h>
#include <hk/hk_gpio.h>

typedef unsigned int gpiomux_pin_t;

/* The functions a pin can take. */
typedef enum {
    /* These numbers go unchanged to hk_gpiomux_request, so they must agree with the ones used
       there. */
    gpiomux_group_gpio = 0,
    gpiomux_group_keypad = 1,
    gpiomux_group_ledmtx = 5,
    gpiomux_group_pwm = 13,
} gpiomux_group_t;

/* The failures are negative errno values, which lets gpiomux_request cast the int result directly
   and callers test for a negative code. */
typedef enum {
    gpiomux_rc_SUCCESS = 0,
    gpiomux_rc_BADPIN = -EINVAL,
    gpiomux_rc_INUSE = -EBUSY,
} gpiomux_rc_t;

static inline gpiomux_rc_t gpiomux_request(gpiomux_pin_t pin, gpiomux_group_t func,
                                           const char *label)
{
    return (gpiomux_rc_t)hk_gpiomux_request(pin, (unsigned int)func, label);
}

static inline void gpiomux_free(gpiomux_pin_t pin)
{
    hk_gpiomux_free(pin);
}

#endif
