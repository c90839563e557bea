/* The standard requests of a driver's own event device and its grab. */
#include <linux/bitops.h>
#include <linux/errno.h>
#include <linux/input.h>
#include <linux/rcupdate.h>
#include <linux/uaccess.h>

#include "drvkit_evdev.h"

/* Answers event device ioctls by acting on the input device behind the driver's handle. A grab has
   two halves, the input core's claim for the handle and the slot that names the client. The ioctl
   changes both under the driver's mutex; the grab functions take no lock themselves, so a direct
   caller must hold it. */
int drvkit_grab(const struct drvkit_evdev *ev, void *client)
{
    int rc;

    if (*ev->grab)
        return -EBUSY;
    rc = input_grab_device(ev->handle);
    if (rc)
        return rc;
    /* Filled only after the input core has agreed, so a refusal leaves the slot NULL. */
    rcu_assign_pointer(*ev->grab, client);
    synchronize_rcu();
    return 0;
}

int drvkit_ungrab(const struct drvkit_evdev *ev, void *client)
{
    if (*ev->grab != client)
        return -EINVAL;
    rcu_assign_pointer(*ev->grab, NULL);
    /* Waits out readers that may still see the old client before the device is released. */
    synchronize_rcu();
    input_release_device(ev->handle);
    return 0;
}

long drvkit_evdev_ioctl(const struct drvkit_evdev *ev, void *client, unsigned int cmd, void __user *p)
{
    struct input_dev *dev = ev->handle->dev;
    int __user *ip = p;
    unsigned char effect[HK_FF_EFFECT_SIZE];
    int t, v;
    long rc;

    switch (cmd) {
    case EVIOCGVERSION:
        return put_user(EV_VERSION, ip);
    case EVIOCGID:
        return copy_to_user(p, &dev->id, sizeof(struct input_id)) ? -EFAULT : 0;
    case EVIOCGREP:
        if (!test_bit(EV_REP, dev->evbit))
            return -ENOSYS;
        if (put_user(dev->rep[REP_DELAY], ip) || put_user(dev->rep[REP_PERIOD], ip + 1))
            return -EFAULT;
        return 0;
    case EVIOCSREP:
        if (!test_bit(EV_REP, dev->evbit))
            return -ENOSYS;
        /* Both values are fetched before either is injected, so a fault changes neither setting. */
        if (get_user(t, ip) || get_user(v, ip + 1))
            return -EFAULT;
        input_inject_event(ev->handle, EV_REP, REP_DELAY, t);
        input_inject_event(ev->handle, EV_REP, REP_PERIOD, v);
        return 0;
    case EVIOCGKEYCODE:
        if (get_user(t, ip))
            return -EFAULT;
        rc = input_get_keycode(dev, t, &v);
        if (rc)
            return rc;
        return put_user(v, ip + 1) ? -EFAULT : 0;
    case EVIOCSKEYCODE:
        if (get_user(t, ip) || get_user(v, ip + 1))
            return -EFAULT;
        return input_set_keycode(dev, t, v);
    case EVIOCSFF:
        if (copy_from_user(effect, p, sizeof(effect)))
            return -EFAULT;
        return input_ff_upload(dev, effect, NULL);
    case EVIOCRMFF:
        /* The argument is the effect's id itself, not an address. */
        return input_ff_erase(dev, (int)(unsigned long)p, NULL);
    case EVIOCGEFFECTS:
        return put_user(0, ip);
    case EVIOCGRAB:
        rc = mutex_lock_interruptible(ev->mutex);
        if (rc)
            return rc;
        /* The argument serves as a flag: non-zero grabs, zero releases. */
        rc = p ? drvkit_grab(ev, client) : drvkit_ungrab(ev, client);
        mutex_unlock(ev->mutex);
        return rc;
    }
    return -ENOIOCTLCMD;
}
