/* Host kernel layer: the GPIO lines of the system-on-chip, their edge interrupts, the two GPIO
 * banks' interrupt registers and the pin functions; the outside world's side for tests and
 * models. */
#ifndef HK_GPIO_H
#define HK_GPIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_GPIO_LINES 64
/* The interrupt of line g is HK_GPIO_IRQ_BASE + g. */
#define HK_GPIO_IRQ_BASE 100

/* Lines 0 to 31 are in bank 0, 32 to 63 in bank 1 (bit = line mod 32). */
#define HK_GPIO_BANK0_BASE 0xF8004000u
#define HK_GPIO_BANK1_BASE 0xF8004800u
#define HK_GPIO_BANK_SIZE 0x800u
/* Per-line interrupt enable (read and write) and interrupt clear (a 1 clears a latched edge). */
#define HK_GPIO_IRQ_ENABLE 0x410u
#define HK_GPIO_IRQ_CLEAR 0x41Cu

/* Pin functions: four bits per pin, eight pins per word, from this address on. */
#define HK_PINMUX_BASE 0xF8000118u
#define HK_PINMUX_SIZE (HK_GPIO_LINES / 2)

/* Edges that raise a line's interrupt (the trigger flags of request_irq). */
#define HK_GPIO_EDGE_RISING 0x1
#define HK_GPIO_EDGE_FALLING 0x2

/* Kernel side. A line must be valid; a request names its owner. */
int hk_gpio_request(unsigned int gpio, const char *label); /* 0, -EINVAL, -EBUSY */
void hk_gpio_free(unsigned int gpio);
int hk_gpio_direction_input(unsigned int gpio);
int hk_gpio_direction_output(unsigned int gpio, int value);
int hk_gpio_get_value(unsigned int gpio);
void hk_gpio_set_value(unsigned int gpio, int value);
/* Called by the interrupt layer when a line's interrupt is requested (its edges from the
 * trigger flags, both without any; the line unmasked) and freed (masked, no edges). */
void hk_gpio_irq_startup(unsigned int gpio, unsigned long trigger);
void hk_gpio_irq_shutdown(unsigned int gpio);

/* Pin functions: 0, -EINVAL for a bad pin or function, -EBUSY for a pin another owner holds. */
int hk_gpiomux_request(unsigned int pin, unsigned int function, const char *label);
void hk_gpiomux_free(unsigned int pin);

/* Outside world. Maps the bank and pin-function registers (all lines inputs at the outside
 * level, every interrupt masked). */
void hk_gpio_install(void);
/* The level the outside drives on a line, seen while the line is an input (0 at boot). */
void hk_gpio_set_input(unsigned int gpio, int level);
/* Levels the outside drives later: step i at `after_us` from now on the bus clock. */
struct hk_gpio_step {
    uint32_t after_us;
    int level;
};
void hk_gpio_script(unsigned int gpio, const struct hk_gpio_step *steps, size_t count);

/* What a line carries now, whether the SoC drives it, its owner (-1 when free). */
int hk_gpio_level(unsigned int gpio);
int hk_gpio_is_output(unsigned int gpio);
int hk_gpio_label(unsigned int gpio, char *buf, size_t size);
/* Interrupt state in the bank: unmasked, and an edge latched while masked. */
int hk_gpio_irq_unmasked(unsigned int gpio);
int hk_gpio_irq_latched(unsigned int gpio);
/* A pin's function and owner (-1 when free). */
unsigned int hk_gpiomux_function(unsigned int pin);
int hk_gpiomux_label(unsigned int pin, char *buf, size_t size);

/* Every change of a line's level or direction, timestamped on the bus clock. */
struct hk_gpio_edge {
    uint64_t bus_ns;
    unsigned short gpio;
    unsigned char level;
    unsigned char output;
};
#define HK_GPIO_JOURNAL_MAX (1u << 20)
size_t hk_gpio_journal_size(void);
int hk_gpio_journal_get(size_t index, struct hk_gpio_edge *out);
void hk_gpio_journal_clear(void);

#ifdef __cplusplus
}
#endif

#endif
