/* The hands-free switching line. */
#include <linux/gpio.h>

#include "keypad_log.h"
#include "keypad_misc.h"

/* Claims one GPIO as an output at level 1, lets callers switch it until the stop, and then gives
   it back. */
int keypad_misc_init(void)
{
    int rc = gpio_request(KEYPAD_HANDSFREE_GPIO, "handfree_gpio");

    if (rc)
        return rc;
    return gpio_direction_output(KEYPAD_HANDSFREE_GPIO, 1);
}

void keypad_misc_exit(void)
{
    gpio_free(KEYPAD_HANDSFREE_GPIO);
}

int keypad_misc_handsfree(int on)
{
    KEYPAD_TRACE_AT(3, "set voice hf %s", on ? "on" : "off");
    gpio_set_value(KEYPAD_HANDSFREE_GPIO, on ? 1 : 0);
    return 0;
}
