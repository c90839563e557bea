/* GPIO lines of the system-on-chip and their interrupts. */
#ifndef _ASM_GPIO_H
#define _ASM_GPIO_H

#include <hk/hk_gpio.h>

/* Thin wrappers that pass GPIO calls to the host layer, plus the fixed-offset mapping between
   lines and interrupt numbers. */
#define ARCH_NR_GPIOS HK_GPIO_LINES

/* Takes a signed number so that negative ones can be refused. */
static inline int gpio_is_valid(int gpio)
{
    return gpio >= 0 && gpio < HK_GPIO_LINES;
}

static inline int gpio_request(unsigned gpio, const char *label)
{
    return hk_gpio_request(gpio, label);
}

static inline void gpio_free(unsigned gpio)
{
    hk_gpio_free(gpio);
}

static inline int gpio_direction_input(unsigned gpio)
{
    return hk_gpio_direction_input(gpio);
}

static inline int gpio_direction_output(unsigned gpio, int value)
{
    return hk_gpio_direction_output(gpio, value);
}

static inline int gpio_get_value(unsigned gpio)
{
    return hk_gpio_get_value(gpio);
}

static inline void gpio_set_value(unsigned gpio, int value)
{
    hk_gpio_set_value(gpio, value);
}

static inline int gpio_to_irq(unsigned gpio)
{
    return HK_GPIO_IRQ_BASE + (int)gpio;
}

/* Does no range check: an interrupt below the base gives a negative line, which gpio_is_valid
   refuses. */
static inline int irq_to_gpio(unsigned irq)
{
    return (int)irq - HK_GPIO_IRQ_BASE;
}

#endif
