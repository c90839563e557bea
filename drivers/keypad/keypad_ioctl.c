/* The requests of /dev/keypad0: the event device's standard ones and the private tables of
 * types 'X' and 'E'. */
#include <linux/errno.h>
#include <linux/input.h>
#include <linux/irqflags.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "keypad_client.h"
#include "keypad_flick.h"
#include "keypad_lcd.h"
#include "keypad_led.h"
#include "keypad_log.h"
#include "keypad_misc.h"
#include "keypad_proto.h"
#include "keypad_pstn.h"

/* Answers the ioctl calls of an open keypad file. keypad_ioctl refuses a device that has gone,
   sends type 'X' straight to the private table and tries anything else as a standard event request
   first; -ENOIOCTLCMD from there means not recognised, and type 'E' then falls back to the same
   table. A table entry pairs an exact request number with a function that moves the argument
   between user space and the driver code behind it. A failure of that driver code reaches the
   caller as -EFAULT, whatever its cause. */
#define KEYPAD_SWVERSION_TEXT 8
#define KEYPAD_HWVERSION_TEXT 32

/* Bitmap sizes as the 32-bit target's longs give them. */
#define KEYPAD_BITMAP_BYTES(maxbit) ((((maxbit) + 31) / 32) * 4)

/* The bitmap cut to the request's size: the bytes copied. */
static long keypad_bits_to_user(const unsigned long *bits, unsigned int maxbit, unsigned int maxlen,
                                void __user *p)
{
    /* Sized for the key bitmap, the longest one passed in; a larger maxbit would overrun it. The
       size is rounded up to whole 32-bit words: EV_MAX, 31, gives (31 + 31) / 32 = 1 word, 4
       bytes. */
    unsigned char copy[KEYPAD_BITMAP_BYTES(KEY_MAX)];
    unsigned int len = KEYPAD_BITMAP_BYTES(maxbit);
    unsigned long flags;

    if (len > maxlen)
        len = maxlen;
    /* A snapshot: the key states change in interrupt context. */
    local_irq_save(flags);
    memcpy(copy, bits, len);
    local_irq_restore(flags);
    return copy_to_user(p, copy, len) ? -EFAULT : (long)len;
}

static long keypad_str_to_user(const char *str, unsigned int maxlen, void __user *p)
{
    unsigned int len;

    if (!str)
        return -ENOENT;
    /* The terminating zero is counted, and a short request cuts it off: the name keypad takes 7
       bytes, while a request of 4 gets keyp without a zero and returns 4. */
    len = strlen(str) + 1;
    if (len > maxlen)
        len = maxlen;
    return copy_to_user(p, str, len) ? -EFAULT : (long)len;
}

static long keypad_eviocgbit(struct input_dev *dev, unsigned int cmd, void __user *p)
{
    /* Each row gives an event type, where its bitmap lies in input_dev and its highest bit. Type 0
       asks for the bitmap of the event types themselves. */
    static const struct {
        unsigned int type;
        size_t offset;
        unsigned int maxbit;
    } maps[] = {
        { 0, offsetof(struct input_dev, evbit), EV_MAX },
        { EV_KEY, offsetof(struct input_dev, keybit), KEY_MAX },
        { EV_REL, offsetof(struct input_dev, relbit), REL_MAX },
        { EV_ABS, offsetof(struct input_dev, absbit), ABS_MAX },
        { EV_MSC, offsetof(struct input_dev, mscbit), MSC_MAX },
        { EV_LED, offsetof(struct input_dev, ledbit), LED_MAX },
        { EV_SND, offsetof(struct input_dev, sndbit), SND_MAX },
        { EV_FF, offsetof(struct input_dev, ffbit), FF_MAX },
    };
    /* EVIOCGBIT adds the event type to 0x20, so the low five bits give it back: 0x21 & 0x1f = 1,
       which is EV_KEY. A type without a row ends in -EINVAL. */
    unsigned int type = _IOC_NR(cmd) & EV_MAX, i;

    for (i = 0; i < ARRAY_SIZE(maps); i++)
        if (maps[i].type == type)
            return keypad_bits_to_user((const unsigned long *)((const char *)dev + maps[i].offset),
                                       maps[i].maxbit, _IOC_SIZE(cmd), p);
    return -EINVAL;
}

/* The event device's requests; -ENOIOCTLCMD for any other. */
static long keypad_standard_ioctl(struct keypad_handle *keypad, struct keypad_client *client,
                                  unsigned int cmd, void __user *p)
{
    struct drvkit_evdev ev = keypad_evdev(keypad);
    struct input_dev *dev = keypad->handle.dev;
    long rc = drvkit_evdev_ioctl(&ev, client, cmd, p);

    /* Any other result, an error included, is final; only -ENOIOCTLCMD lets the read requests
       below be tried. */
    if (rc != -ENOIOCTLCMD)
        return rc;
    if (_IOC_TYPE(cmd) != 'E' || _IOC_DIR(cmd) != _IOC_READ)
        return -ENOIOCTLCMD;
    if ((_IOC_NR(cmd) & ~EV_MAX) == _IOC_NR(EVIOCGBIT(0, 0)))
        return keypad_eviocgbit(dev, cmd, p);
    /* Only the number is compared, because the size part of these requests carries the length of
       the caller's buffer. That length then bounds the copy. */
    switch (_IOC_NR(cmd)) {
    case _IOC_NR(EVIOCGKEY(0)):
        return keypad_bits_to_user(dev->key, KEY_MAX, _IOC_SIZE(cmd), p);
    case _IOC_NR(EVIOCGNAME(0)):
        return keypad_str_to_user(dev->name, _IOC_SIZE(cmd), p);
    case _IOC_NR(EVIOCGPHYS(0)):
        return keypad_str_to_user(dev->phys, _IOC_SIZE(cmd), p);
    case _IOC_NR(EVIOCGUNIQ(0)):
        return keypad_str_to_user(dev->uniq, _IOC_SIZE(cmd), p);
    }
    return -ENOIOCTLCMD;
}

/* An int argument of a write request; its fault logs `what`. */
static int keypad_arg(void __user *p, int *value, const char *what)
{
    if (!get_user(*value, (int __user *)p))
        return 0;
    KEYPAD_ERR("%s", what);
    return -EFAULT;
}

/* Each non-zero driver result is turned into -EFAULT, so its own code does not reach user space. */
static long keypad_result(int rc)
{
    return rc ? -EFAULT : 0;
}

/* A read request: the operation's value to the caller. */
static long keypad_put_value(int (*get)(int *value), void __user *p)
{
    int value = 0;

    /* Nothing is written to the caller unless the operation succeeded. */
    if (get(&value))
        return -EFAULT;
    return put_user(value, (int __user *)p) ? -EFAULT : 0;
}

static long req_set_watchdog(void __user *p)
{
    int v;

    /* The GNU form of ?: returns the left value if it is not zero and otherwise evaluates the
       right side, so the watchdog call runs only after the copy has filled v. The other requests
       that take an int work the same way. */
    return keypad_arg(p, &v, "invalid watchdog args!") ?: keypad_result(keypad_set_watchdog(v));
}

static long req_get_watchdog(void __user *p)
{
    return keypad_put_value(keypad_get_watchdog, p);
}

static long req_set_bklight(void __user *p)
{
    int v;

    return keypad_arg(p, &v, "invalid bklight args!") ?: keypad_result(keypad_lcd_set(v));
}

static long req_get_bklight(void __user *p)
{
    return keypad_put_value(keypad_lcd_get, p);
}

static long req_handsfree(void __user *p)
{
    int v;

    return keypad_arg(p, &v, "invalid voice_hf args!") ?: keypad_result(keypad_misc_handsfree(v));
}

static long req_key_test(void __user *p)
{
    struct input_event event;

    if (copy_from_user(&event, p, sizeof(event))) {
        KEYPAD_ERR("invalid event args!");
        return -EFAULT;
    }
    KEYPAD_TRACE("key test:%d %s...", event.code, event.value ? "down" : "up");
    /* The key takes the same path as a real report and comes out at the readers of the device. Any
       non-zero value counts as pressed, so 2 is sent as 1. */
    keypad_report_key(event.code, event.value != 0);
    return 0;
}

static long req_swversion(void __user *p)
{
    u8 sw[KEYPAD_SW_BYTES] = { 0, 0 };
    char text[KEYPAD_SWVERSION_TEXT];

    if (keypad_get_swversion(sw)) {
        KEYPAD_ERR("failed to get swversion.");
        return -EFAULT;
    }
    /* The longest text, 255.255, is 7 characters and fills the 8 bytes with its zero. */
    snprintf(text, sizeof(text), "%d.%d", sw[0], sw[1]);
    /* Only the text and its zero are copied, so the unset rest of the stack buffer does not reach
       user space. */
    return copy_to_user(p, text, strlen(text) + 1) ? -EFAULT : 0;
}

static long req_hwversion(void __user *p)
{
    u8 hw[KEYPAD_HW_BYTES] = { 0 };
    char text[KEYPAD_HWVERSION_TEXT];

    if (keypad_get_hwversion(hw)) {
        KEYPAD_ERR("failed to get hwversion.");
        return -EFAULT;
    }
    /* Printed from the highest index down. Seven numbers of up to three digits, six dots and the
       zero need at most 28 of the 32 bytes. */
    snprintf(text, sizeof(text), "%d.%d.%d.%d.%d.%d.%d", hw[6], hw[5], hw[4], hw[3], hw[2], hw[1], hw[0]);
    return copy_to_user(p, text, strlen(text) + 1) ? -EFAULT : 0;
}

static long req_compat_led(void __user *p)
{
    int v;

    return keypad_arg(p, &v, "invalid led args!") ?: keypad_result(keypad_compat_led(v));
}

static long req_compat_watchdog(void __user *p)
{
    int v;

    return keypad_arg(p, &v, "invalid watchdog args!") ?: keypad_result(keypad_compat_watchdog(v));
}

/* The argument is not read; the request passes a fixed 0 to the call that req_compat_watchdog
   gives the caller's value. */
static long req_compat_watchdog_zero(void __user *p)
{
    (void)p;
    return keypad_result(keypad_compat_watchdog(0));
}

static long req_compat_fsk(void __user *p)
{
    return keypad_put_value(keypad_compat_fsk, p);
}

/* The number is known but refused: its table entry gives it a message of its own and -EFAULT,
   where an unknown number would get -EINVAL. */
static long req_compat_hwversion(void __user *p)
{
    (void)p;
    KEYPAD_ERR("should NOT call here to get hw version!!");
    return -EFAULT;
}

static long req_compat_ipport(void __user *p)
{
    (void)p;
    KEYPAD_ERR("should NOT call here to set ip port!!");
    return -EFAULT;
}

static long req_set_leds(void __user *p)
{
    int v;

    /* Index -1 replaces the whole LED word, so a caller must send the state of all LEDs, not just
       the one it wants to change. */
    return keypad_arg(p, &v, "invalid led args!") ?: keypad_result(keypad_led_set(-1, (u32)v));
}

static long req_get_leds(void __user *p)
{
    return put_user((int)keypad_led_get(-1), (int __user *)p) ? -EFAULT : 0;
}

static long req_led_exist(void __user *p)
{
    return put_user((int)keypad_led_exist(), (int __user *)p) ? -EFAULT : 0;
}

/* The flicker requests' argument: a count and where the caller's policies are. */
struct keypad_flick_arg {
    /* Zero or less stops the flicker on a set request and is refused on a get request. A
       successful get overwrites it with the number of policies returned. */
    int count;
    /* A user address inside the argument, so the policies need a copy of their own after the
       argument has been copied. */
    struct keypad_flick_policy __user *policies;
};

/* At most a pool's worth of policies is read and applied. */
static int keypad_flick_count(int count)
{
    /* The clamp keeps the copies inside the policies arrays on the callers' stacks. Both callers
       deal with zero and negative counts first, as a negative one would become a huge size in the
       multiplication. */
    return count > KEYPAD_FLICK_SLOTS ? KEYPAD_FLICK_SLOTS : count;
}

static long req_set_flick(void __user *p)
{
    struct keypad_flick_policy policies[KEYPAD_FLICK_SLOTS];
    struct keypad_flick_arg arg;
    int n;

    if (copy_from_user(&arg, p, sizeof(arg))) {
        KEYPAD_ERR("failed to copy led flick!");
        return -EFAULT;
    }
    if (arg.count <= 0)
        return keypad_result(keypad_flick_stop());
    n = keypad_flick_count(arg.count);
    if (copy_from_user(policies, arg.policies, n * sizeof(policies[0]))) {
        KEYPAD_ERR("failed to copy led flick!");
        return -EFAULT;
    }
    if (keypad_flick_set(policies, n) < 0)
        return -EFAULT;
    /* The array goes back after the call, so whatever keypad_flick_set changed in it reaches the
       caller. If this copy fails, the set has already been done. */
    if (copy_to_user(arg.policies, policies, n * sizeof(policies[0]))) {
        KEYPAD_ERR("failed to copy led flick!");
        return -EFAULT;
    }
    return 0;
}

static long req_get_flick(void __user *p)
{
    struct keypad_flick_policy policies[KEYPAD_FLICK_SLOTS];
    struct keypad_flick_arg __user *argp = p;
    struct keypad_flick_arg arg;
    int got;

    if (copy_from_user(&arg, p, sizeof(arg))) {
        KEYPAD_ERR("failed to copy led flick!");
        return -EFAULT;
    }
    /* The caller's count is set to 0 before the refusal; -EFAULT means that even this could not be
       written. */
    if (arg.count <= 0)
        return put_user(0, &argp->count) ? -EFAULT : -EINVAL;
    got = keypad_flick_get(policies, keypad_flick_count(arg.count));
    if (got < 0)
        return -EFAULT;
    if (copy_to_user(arg.policies, policies, got * sizeof(policies[0]))) {
        KEYPAD_ERR("failed to copy led flick!");
        return -EFAULT;
    }
    /* Written last, so the count changes only after the policies it describes have been copied. */
    return put_user(got, &argp->count) ? -EFAULT : 0;
}

static long req_line_ctrl(void __user *p)
{
    int v;

    return keypad_arg(p, &v, "invalid cmd args!") ?: keypad_result(keypad_pstn_control(v));
}

static long req_number(void __user *p)
{
    /* One byte more than the longest number, for the terminating zero on which strlen below
       relies. */
    char number[KEYPAD_PSTN_NUMBER_MAX + 1];

    if (keypad_pstn_number(number))
        return -EFAULT;
    return copy_to_user(p, number, strlen(number) + 1) ? -EFAULT : 0;
}

static long req_time(void __user *p)
{
    int time[KEYPAD_TIME_FIELDS] = { 0 };

    if (keypad_pstn_time(time))
        return -EFAULT;
    return copy_to_user(p, time, sizeof(time)) ? -EFAULT : 0;
}

/* The whole request number must match, direction and size included. The size is not the amount
   copied: the key test number says int, yet req_key_test reads a whole input_event, and the
   version requests write only as much as their text needs. */
static const struct {
    unsigned int cmd;
    long (*run)(void __user *arg);
} keypad_requests[] = {
    { _IOW('X', 0x14, int), req_set_watchdog },
    { _IOR('X', 0x15, int), req_get_watchdog },
    { _IOW('X', 0x16, int), req_set_leds },
    { _IOR('X', 0x17, int), req_get_leds },
    { _IOR('X', 0x1A, int), req_led_exist },
    { _IOW('X', 0x19, int), req_set_flick },
    { _IOR('X', 0x18, int), req_get_flick },
    { _IOW('X', 0x40, int), req_line_ctrl },
    { _IOR('X', 0x41, int), req_number },
    { _IOR('X', 0x42, int), req_time },
    { _IOW('X', 0x82, int), req_set_bklight },
    { _IOR('X', 0x83, int), req_get_bklight },
    { _IOW('X', 0x90, int), req_handsfree },
    { _IOW('X', 0xB0, int), req_key_test },
    { _IOR('X', 0x11, char[KEYPAD_SWVERSION_TEXT]), req_swversion },
    { _IOR('X', 0x10, char[KEYPAD_HWVERSION_TEXT]), req_hwversion },
    { _IOW('E', 0xA2, int), req_compat_led },
    { _IOW('E', 0xA3, int), req_compat_watchdog },
    { _IOW('E', 0xA5, int), req_compat_watchdog_zero },
    { _IOR('E', 0xA0, int), req_compat_fsk },
    { _IOR('E', 0xA1, int), req_compat_hwversion },
    { _IOW('E', 0xA4, char[12]), req_compat_ipport },
};

static long keypad_private_ioctl(unsigned int cmd, unsigned long arg)
{
    unsigned i;

    KEYPAD_TRACE("dev_ioctl:0x%08x,0x%08x", cmd, (unsigned int)arg);
    for (i = 0; i < ARRAY_SIZE(keypad_requests); i++)
        if (keypad_requests[i].cmd == cmd)
            return keypad_requests[i].run((void __user *)arg);
    KEYPAD_ERR("invalid cmd,type=%c,nr=%d", _IOC_TYPE(cmd), _IOC_NR(cmd));
    return -EINVAL;
}

long keypad_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
    struct keypad_client *client = file->private_data;
    struct keypad_handle *keypad = client->keypad;
    long rc;

    KEYPAD_TRACE("iss_ioctl:0x%08x,0x%08x", cmd, (unsigned int)arg);
    if (!keypad->exist)
        return -ENODEV;
    /* Type 'X' skips the standard requests. Type 'E' is shared with the event device, so its
       private numbers are looked up only after the standard handler has declined them. */
    if (_IOC_TYPE(cmd) == 'X')
        return keypad_private_ioctl(cmd, arg);
    rc = keypad_standard_ioctl(keypad, client, cmd, (void __user *)arg);
    if (rc != -ENOIOCTLCMD)
        return rc;
    if (_IOC_TYPE(cmd) == 'E')
        return keypad_private_ioctl(cmd, arg);
    KEYPAD_ERR("invalid type=%c,cmd=0x%02x", _IOC_TYPE(cmd), _IOC_NR(cmd));
    return -EINVAL;
}
