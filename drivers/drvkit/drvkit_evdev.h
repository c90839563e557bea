/* The standard requests of an event device that a driver serves itself over its one input
 * handle: EVIOC* and the grab, which the event path reads under RCU. */
#ifndef DRVKIT_EVDEV_H
#define DRVKIT_EVDEV_H

#include <linux/input.h>
#include <linux/mutex.h>

/* What the requests work on: the driver's input handle, the mutex held around a grab change,
 * and the slot of the grabbing client (NULL: none). */
struct drvkit_evdev {
    struct input_handle *handle;
    struct mutex *mutex;
    void **grab;
};

/* -EBUSY while another client holds the grab; the device's error; 0. */
int drvkit_grab(const struct drvkit_evdev *ev, void *client);
/* -EINVAL unless the client holds the grab; 0. */
int drvkit_ungrab(const struct drvkit_evdev *ev, void *client);
/* EVIOCGVERSION, EVIOCGID, EVIOC[GS]REP, EVIOC[GS]KEYCODE, the force-feedback requests and
 * EVIOCGRAB for the client; -ENOIOCTLCMD for any other. */
long drvkit_evdev_ioctl(const struct drvkit_evdev *ev, void *client, unsigned int cmd, void __user *p);

#endif
