/* The keypad driver's module parameters and their defaults. */
#include <linux/module.h>
#include <linux/stat.h>

#include "keypad_params.h"

#define KEYPAD_PARAM_MODE (S_IRUGO | S_IWUSR)

/* GPIO of the hook switch, once it is set up. */
int use_hookgpio = -1;
module_param(use_hookgpio, int, KEYPAD_PARAM_MODE);
/* Flicker resolution in ms. */
int use_ledinterval = 200;
module_param(use_ledinterval, int, KEYPAD_PARAM_MODE);
/* Device node stem: /dev/keypad0. */
char *use_devname = "keypad";
module_param(use_devname, charp, KEYPAD_PARAM_MODE);
/* Headset device code, published for user space. */
int use_hsdevcode = -1;
module_param(use_hsdevcode, int, KEYPAD_PARAM_MODE);
/* Keep the compatible operations of protocol 10. */
int use_compatible = 1;
module_param(use_compatible, int, KEYPAD_PARAM_MODE);
/* Published only. */
int use_defbklight = -1;
module_param(use_defbklight, int, KEYPAD_PARAM_MODE);
/* Full-scale count of the microcontroller's backlight PWM (protocol 20). */
int use_maxbklight = -1;
module_param(use_maxbklight, int, KEYPAD_PARAM_MODE);
/* Hook scan interval in ms, shown and set through /proc only. */
int use_hookscan = 200;
module_param(use_hookscan, int, KEYPAD_PARAM_MODE);
/* Create the /proc entries. */
int use_procfs = 1;
module_param(use_procfs, int, KEYPAD_PARAM_MODE);
/* Log level: errors at 0 and above, warnings at 1, traces at 2, hands-free traces at 3. */
int use_debug = 0;
module_param(use_debug, int, KEYPAD_PARAM_MODE);
