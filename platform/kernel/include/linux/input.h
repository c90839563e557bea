/* The input core and the event device interface: event records, request numbers, devices,
 * handlers and handles. */
#ifndef _LINUX_INPUT_H
#define _LINUX_INPUT_H

#include <linux/device.h>
#include <linux/fs.h>
#include <linux/ioctl.h>
#include <linux/list.h>
#include <linux/time.h>
#include <linux/types.h>
#include <hk/hk_input.h>

/* One event as user space reads it: 16 bytes on the 32-bit target. */
struct input_event {
    /* The 16 bytes are 8 for the time and 2 + 2 + 4 for the rest; a wider timeval makes the record
       grow, so step through buffers by sizeof. */
    struct timeval time;
    __u16 type;
    __u16 code;
    __s32 value;
};

#define EV_VERSION 0x010000

/* The force-feedback effect record as the 32-bit target lays it out (44 bytes). */
#define HK_FF_EFFECT_SIZE 44

#define EVIOCGVERSION _IOR('E', 0x01, int)
#define EVIOCGID _IOR('E', 0x02, struct input_id)
#define EVIOCGREP _IOR('E', 0x03, int[2])
/* Shares number 0x03 with EVIOCGREP; only the direction bits tell them apart, so a handler has to
   compare more than the number. */
#define EVIOCSREP _IOW('E', 0x03, int[2])
#define EVIOCGKEYCODE _IOR('E', 0x04, int[2])
#define EVIOCSKEYCODE _IOW('E', 0x04, int[2])
/* The caller's buffer length becomes the size field, so the request value changes with it. A
   handler has to strip the size before comparing, and can read from it how much may be copied out. */
#define EVIOCGNAME(len) _IOC(_IOC_READ, 'E', 0x06, len)
#define EVIOCGPHYS(len) _IOC(_IOC_READ, 'E', 0x07, len)
#define EVIOCGUNIQ(len) _IOC(_IOC_READ, 'E', 0x08, len)
#define EVIOCGKEY(len) _IOC(_IOC_READ, 'E', 0x18, len)
#define EVIOCGLED(len) _IOC(_IOC_READ, 'E', 0x19, len)
#define EVIOCGSND(len) _IOC(_IOC_READ, 'E', 0x1a, len)
#define EVIOCGSW(len) _IOC(_IOC_READ, 'E', 0x1b, len)
/* Each event type has its own number: type 1 gives 0x21. Types up to 0x1f stay within 0x20 to
   0x3f. */
#define EVIOCGBIT(ev, len) _IOC(_IOC_READ, 'E', 0x20 + (ev), len)
/* The size is a fixed number rather than a sizeof, so the request value stays that of the 32-bit
   target whatever the host's pointer size. */
#define EVIOCSFF _IOC(_IOC_WRITE, 'E', 0x80, HK_FF_EFFECT_SIZE)
#define EVIOCRMFF _IOW('E', 0x81, int)
#define EVIOCGEFFECTS _IOR('E', 0x84, int)
#define EVIOCGRAB _IOW('E', 0x90, int)

#define input_allocate_device() hk_input_allocate_device()
#define input_free_device(dev) hk_input_free_device(dev)
#define input_register_device(dev) hk_input_register_device(dev)
#define input_unregister_device(dev) hk_input_unregister_device(dev)
#define input_register_handler(handler) hk_input_register_handler(handler)
#define input_unregister_handler(handler) hk_input_unregister_handler(handler)
#define input_register_handle(handle) hk_input_register_handle(handle)
#define input_unregister_handle(handle) hk_input_unregister_handle(handle)
#define input_open_device(handle) hk_input_open_device(handle)
#define input_close_device(handle) hk_input_close_device(handle)
#define input_flush_device(handle, file) hk_input_flush_device(handle, file)
#define input_grab_device(handle) hk_input_grab_device(handle)
#define input_release_device(handle) hk_input_release_device(handle)
/* Being function-like, this macro leaves `struct input_event` alone, because no parenthesis
   follows the name there. */
#define input_event(dev, type, code, value) hk_input_event(dev, type, code, value)
#define input_inject_event(handle, type, code, value) hk_input_inject_event(handle, type, code, value)
#define input_get_keycode(dev, scancode, keycode) hk_input_get_keycode(dev, scancode, keycode)
#define input_set_keycode(dev, scancode, keycode) hk_input_set_keycode(dev, scancode, keycode)
/* The effect and file are evaluated and dropped; the host call needs the device alone and gives
   the expression its value. */
#define input_ff_upload(dev, effect, file) ((void)(effect), (void)(file), hk_input_ff_upload(dev))
#define input_ff_erase(dev, id, file) ((void)(id), (void)(file), hk_input_ff_erase(dev))

static inline void input_report_key(struct input_dev *dev, unsigned int code, int value)
{
    /* Any nonzero value becomes 1, so an autorepeat (value 2) cannot be sent this way; it needs
       input_event itself. */
    input_event(dev, EV_KEY, code, !!value);
}

static inline void input_sync(struct input_dev *dev)
{
    /* Closes a group of events: readers take what came before SYN_REPORT as one update, so call it
       after the last report of a change. */
    input_event(dev, EV_SYN, SYN_REPORT, 0);
}

static inline void *input_get_drvdata(struct input_dev *dev)
{
    /* The pointer lives in the embedded struct device, so dev_get_drvdata on that device returns
       the same one. */
    return dev_get_drvdata(&dev->dev);
}

static inline void input_set_drvdata(struct input_dev *dev, void *data)
{
    dev_set_drvdata(&dev->dev, data);
}

#endif
