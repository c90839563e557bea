/* The hook switch: a change masks the line's interrupt, waits out bounces, and reports the
 * level when it differs from the last one reported. */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/gpio.h>
#include <linux/interrupt.h>

#include "keypad_hook.h"
#include "keypad_input.h"
#include "keypad_log.h"
#include "keypad_regs.h"

#define KEYPAD_HOOK_SETTLE_US 2000

/* The last level the interrupt reported, -1 before the first. */
static int keypad_hook_state = -1;
static int keypad_hook_dev;

static irqreturn_t keypad_hook_irq(int irq, void *dev_id)
{
    int level;

    (void)irq;
    (void)dev_id;
    keypad_reg_update(KEYPAD_GPIO_BANK0_IRQ_ENABLE, 1u << KEYPAD_HOOK_GPIO, 0);
    udelay(KEYPAD_HOOK_SETTLE_US);
    level = gpio_get_value(KEYPAD_HOOK_GPIO);
    if (keypad_hook_state < 0 || level != keypad_hook_state)
        keypad_report_key(KEYPAD_HOOK_KEY, level);
    keypad_reg_update(KEYPAD_GPIO_BANK0_IRQ_ENABLE, 0, 1u << KEYPAD_HOOK_GPIO);
    keypad_hook_state = level;
    return IRQ_HANDLED;
}

int keypad_hook_init(void)
{
    int irq = gpio_to_irq(KEYPAD_HOOK_GPIO), rc;

    use_hookgpio = KEYPAD_HOOK_GPIO;
    keypad_hook_state = -1;
    rc = gpio_request(KEYPAD_HOOK_GPIO, "hook_gpio");
    if (rc)
        return rc;
    gpio_direction_input(KEYPAD_HOOK_GPIO);
    rc = request_irq(irq, keypad_hook_irq, IRQF_TRIGGER_RISING | IRQF_TRIGGER_FALLING, "on_hook",
                     &keypad_hook_dev);
    if (rc) {
        KEYPAD_ERR("failed to request_irq,%d,%d", irq, rc);
        gpio_free(KEYPAD_HOOK_GPIO);
        return -EFAULT;
    }
    keypad_report_key(KEYPAD_HOOK_KEY, gpio_get_value(KEYPAD_HOOK_GPIO));
    return 0;
}

void keypad_hook_exit(void)
{
    free_irq(gpio_to_irq(KEYPAD_HOOK_GPIO), &keypad_hook_dev);
    gpio_free(KEYPAD_HOOK_GPIO);
}
