/* The keypad module: the start of its steps in order with undo in reverse, the publication of
 * the phone's hardware version, the parameters' defaults, and the stop. */
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/string.h>
#include <mach/phone_board.h>

#include "keypad_flick.h"
#include "keypad_hook.h"
#include "keypad_input.h"
#include "keypad_lcd.h"
#include "keypad_led.h"
#include "keypad_log.h"
#include "keypad_main.h"
#include "keypad_matrix.h"
#include "keypad_misc.h"
#include "keypad_procfs.h"
#include "keypad_proto.h"
#include "keypad_pstn.h"

/* Brings the keypad driver up through one table of steps and takes it down through the same table
   backwards. Loading walks keypad_steps from the top; at the first failing step the earlier ones
   are stopped and the load is refused. The order matters: the hardware version is read through the
   protocol, so that step must follow keypad_proto_start. The /proc entries stand outside the
   table, made last and removed first. */
#define KEYPAD_HSDEVCODE_COMPATIBLE 83
#define KEYPAD_HSDEVCODE 88

/* The hardware version for every kernel module, then the defaults that follow the board. */
static int keypad_publish_hwversion(void)
{
    u8 hw[KEYPAD_HW_BYTES] = { 0 };

    /* Seven zeros stand for a version that could not be read; hw[6] = 0 then matches no board
       below. */
    if (keypad_get_hwversion(hw))
        memset(hw, 0, sizeof(hw));
    memcpy(phone_hwversion, hw, sizeof(hw));
    printk(KERN_INFO "Hardware version:%d.%d.%d.%d.%d.%d.%d\n", hw[6], hw[5], hw[4], hw[3], hw[2],
           hw[1], hw[0]);
    /* A value given at load wins over the board's. */
    if (use_maxbklight == -1) {
        /* Boards 21 and 27 split on the top two bits of hw[2]: 0x40 to 0x7F gives 75, other values
           50. An unlisted board leaves -1. */
        if (hw[6] == 21 || hw[6] == 27)
            use_maxbklight = (hw[2] >> 6) == 1 ? 75 : 50;
        else if (hw[6] == 22)
            use_maxbklight = 25;
    }
    if (use_hsdevcode == -1)
        use_hsdevcode = use_compatible ? KEYPAD_HSDEVCODE_COMPATIBLE : KEYPAD_HSDEVCODE;
    return 0;
}

static int keypad_leds_start(void)
{
    if (keypad_led_init())
        return -EFAULT;
    if (keypad_flick_init()) {
        /* A failing step must undo its own part, since keypad_stop_steps starts below it. */
        keypad_led_exit();
        return -EFAULT;
    }
    return 0;
}

static void keypad_leds_stop(void)
{
    keypad_flick_exit();
    keypad_led_exit();
}

/* A board without a backlight of the SoC loads all the same: its start is logged and passed. */
static int keypad_backlight_start(void)
{
    int rc = keypad_lcd_init();

    return keypad_lcd_present() ? rc : 0;
}

/* A NULL stop means there is nothing to undo. The step without a failure text returns 0 on every
   path. */
static const struct {
    const char *failure;
    int (*start)(void);
    void (*stop)(void);
} keypad_steps[] = {
    { "input_dev_init err", keypad_input_init, keypad_input_exit },
    { "holtek_init err", keypad_proto_start, keypad_proto_stop },
    { NULL, keypad_publish_hwversion, NULL },
    { "pstn_init err", keypad_pstn_init, keypad_pstn_exit },
    { "keypad_dev_init err", keypad_matrix_init, keypad_matrix_exit },
    { "hook_init err", keypad_hook_init, keypad_hook_exit },
    { "led_init err", keypad_leds_start, keypad_leds_stop },
    { "lcd_init err", keypad_backlight_start, keypad_lcd_exit },
    { "misc_init err", keypad_misc_init, keypad_misc_exit },
};

static void keypad_stop_steps(unsigned count)
{
    while (count-- > 0)
        if (keypad_steps[count].stop)
            keypad_steps[count].stop();
}

static int __init keypad_init(void)
{
    unsigned i;

    printk(KERN_INFO "Keypad Init:%s,Build at %s %s.\n", KEYPAD_VERSION, __DATE__, __TIME__);
    for (i = 0; i < ARRAY_SIZE(keypad_steps); i++) {
        if (keypad_steps[i].start() == 0)
            continue;
        KEYPAD_ERR("%s", keypad_steps[i].failure);
        /* When step 3 fails, steps 2, 1 and 0 are stopped, in that order. */
        keypad_stop_steps(i);
        return -EFAULT;
    }
    if (use_procfs)
        keypad_procfs_init();
    printk(KERN_INFO "Keypad Done\n");
    return 0;
}

static void __exit keypad_exit(void)
{
    printk(KERN_INFO "Keypad Exit.\n");
    /* Called whatever use_procfs says, since that parameter can change after the load. */
    keypad_procfs_exit();
    keypad_stop_steps(ARRAY_SIZE(keypad_steps));
    printk(KERN_INFO "Keypad Done\n");
}

module_init(keypad_init);
module_exit(keypad_exit);

MODULE_DESCRIPTION("keypad driver");
MODULE_LICENSE("GPL");
MODULE_VERSION(KEYPAD_VERSION);
