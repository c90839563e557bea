/* The keypad driver's module parameters and their defaults. */
#include "keypad_params.h"

/* Log level: errors at 0 and above, warnings at 1, traces at 2, hands-free traces at 3. */
int use_debug = 0;
/* Device node stem: /dev/keypad0. */
char *use_devname = "keypad";
/* Keep the compatible operations of protocol 10. */
int use_compatible = 1;
/* Full-scale count of the microcontroller's backlight PWM (protocol 20). */
int use_maxbklight = -1;
/* GPIO of the hook switch, once it is set up. */
int use_hookgpio = -1;
