/* The keypad input device, its handler and the file operations of /dev/keypad0. */
#include <linux/bitops.h>
#include <linux/errno.h>
#include <linux/input.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/poll.h>
#include <linux/rculist.h>
#include <linux/sched.h>
#include <linux/signal.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "keypad_client.h"
#include "keypad_log.h"

/* Registers an input device for key reports and a handler that feeds its events to the open files
   of the character device. keypad_report_key pushes a key into the input core, which calls
   keypad_event; that puts it in the ring of each client, or of the grabbing client alone, and
   keypad_read takes it out. keypad_mutex guards the handle table and references, the handle's own
   mutex changes to its exist flag and open count, client_lock changes to the client list, and
   buffer_lock a ring. Clients are found under RCU, so one is unlinked and a grace period passes
   before it is freed. */
struct keypad_device {
    struct input_dev *input;
};

static struct keypad_device *keypad_dev;
static struct keypad_handle *keypad_table[KEYPAD_MINORS];
/* The module mutex: the table of handles and their references. */
static struct mutex keypad_mutex;

void keypad_report_key(unsigned int code, int pressed)
{
    struct input_dev *dev = keypad_dev ? keypad_dev->input : NULL;

    if (!dev)
        return;
    input_report_key(dev, code, pressed);
    input_sync(dev);
}

/* A full ring drops its oldest event: a ring whose head caught up with its tail would read as
 * empty and lose every event in it. */
static void keypad_pass_event(struct keypad_client *client, const struct input_event *event)
{
    /* A plain spin_lock is enough because the input core calls keypad_event with interrupts off.
       The process side takes this lock with spin_lock_irq, or an event interrupting it on the same
       CPU would spin for ever. */
    spin_lock(&client->buffer_lock);
    client->buffer[client->head] = *event;
    /* The mask wraps the index only if KEYPAD_BUFFER_SIZE is a power of two. With a size of 8,
       head 7 moves to (7 + 1) & 7 = 0, and at most 7 events are held, as one slot tells full from
       empty. */
    client->head = (client->head + 1) & (KEYPAD_BUFFER_SIZE - 1);
    if (client->head == client->tail)
        client->tail = (client->tail + 1) & (KEYPAD_BUFFER_SIZE - 1);
    spin_unlock(&client->buffer_lock);
    kill_fasync(&client->fasync, SIGIO, POLL_IN);
}

static void keypad_event(struct input_handle *handle, unsigned int type, unsigned int code, int value)
{
    struct keypad_handle *keypad = handle->private;
    struct keypad_client *client;
    struct input_event event;

    do_gettimeofday(&event.time);
    event.type = (__u16)type;
    event.code = (__u16)code;
    event.value = value;
    /* RCU lets this path read the grab and walk the list without client_lock. A client found here
       stays valid until the unlock, since release waits for a grace period before freeing. */
    rcu_read_lock();
    client = rcu_dereference(keypad->grab);
    if (client)
        keypad_pass_event(client, &event);
    else
        list_for_each_entry_rcu(client, &keypad->client_list, node)
            keypad_pass_event(client, &event);
    rcu_read_unlock();
    wake_up_interruptible(&keypad->wait);
}

static int keypad_client_ready(struct keypad_client *client)
{
    int ready;

    spin_lock_irq(&client->buffer_lock);
    ready = client->head != client->tail;
    spin_unlock_irq(&client->buffer_lock);
    return ready;
}

/* Tests and takes the oldest event under one lock, so two readers sharing a file do not get the
   same event. Returns 0 and leaves *event untouched when the ring is empty. */
static int keypad_fetch_event(struct keypad_client *client, struct input_event *event)
{
    int have;

    spin_lock_irq(&client->buffer_lock);
    have = client->head != client->tail;
    if (have) {
        *event = client->buffer[client->tail++];
        client->tail &= KEYPAD_BUFFER_SIZE - 1;
    }
    spin_unlock_irq(&client->buffer_lock);
    return have;
}

/* Drops one reference and frees the handle with the last. The device holds one from keypad_connect
   and each open file one from keypad_open. It takes keypad_mutex itself, so the caller must not
   hold it. */
static void keypad_put(struct keypad_handle *keypad)
{
    mutex_lock(&keypad_mutex);
    if (--keypad->refs == 0)
        kfree(keypad);
    mutex_unlock(&keypad_mutex);
}

static int keypad_fasync(int fd, struct file *file, int on)
{
    struct keypad_client *client = file->private_data;
    int rc = fasync_helper(fd, file, on, &client->fasync);

    return rc < 0 ? rc : 0;
}

static int keypad_flush(struct file *file, fl_owner_t id)
{
    struct keypad_client *client = file->private_data;
    struct keypad_handle *keypad = client->keypad;
    int rc;

    (void)id;
    rc = mutex_lock_interruptible(&keypad->mutex);
    if (rc)
        return rc;
    rc = keypad->exist ? input_flush_device(&keypad->handle, file) : -ENODEV;
    mutex_unlock(&keypad->mutex);
    return rc;
}

static int keypad_open(struct inode *inode, struct file *file)
{
    struct keypad_handle *keypad;
    struct keypad_client *client;
    /* Minor 224 gives slot 0; 223 gives -1 and 225 gives 1, both outside the one-slot table. */
    int i = (int)iminor(inode) - KEYPAD_MINOR_BASE, rc;

    if (i < 0 || i >= KEYPAD_MINORS)
        return -ENODEV;
    rc = mutex_lock_interruptible(&keypad_mutex);
    if (rc)
        return rc;
    keypad = keypad_table[i];
    /* The reference is taken before keypad_mutex is released; otherwise a disconnect could free
       the handle while this open still uses it. */
    if (keypad)
        keypad->refs++;
    mutex_unlock(&keypad_mutex);
    if (!keypad)
        return -ENODEV;

    client = kzalloc(sizeof(*client), GFP_KERNEL);
    if (!client) {
        keypad_put(keypad);
        return -ENOMEM;
    }
    spin_lock_init(&client->buffer_lock);
    client->keypad = keypad;
    spin_lock(&keypad->client_lock);
    list_add_tail_rcu(&client->node, &keypad->client_list);
    spin_unlock(&keypad->client_lock);

    rc = mutex_lock_interruptible(&keypad->mutex);
    if (!rc) {
        /* The device may have gone since the table lookup, so exist is checked under the handle's
           mutex. Only the open that takes the count from 0 to 1 opens the device; if that fails
           the count goes back to 0. */
        if (!keypad->exist)
            rc = -ENODEV;
        else if (!keypad->open++ && (rc = input_open_device(&keypad->handle)))
            keypad->open--;
        mutex_unlock(&keypad->mutex);
    }
    /* Release is not called after a failed open, so everything is undone here. The client is
       already on the list and keypad_event may be using it, hence the grace period before kfree. */
    if (rc) {
        spin_lock(&keypad->client_lock);
        list_del_rcu(&client->node);
        spin_unlock(&keypad->client_lock);
        synchronize_rcu();
        kfree(client);
        keypad_put(keypad);
        return rc;
    }
    file->private_data = client;
    return 0;
}

static int keypad_release(struct inode *inode, struct file *file)
{
    struct keypad_client *client = file->private_data;
    struct keypad_handle *keypad = client->keypad;
    struct drvkit_evdev ev = keypad_evdev(keypad);

    (void)inode;
    /* The grab goes first: keypad_event reaches a client through it as well as through the list,
       and both ways must be closed before the grace period below. */
    mutex_lock(&keypad->mutex);
    drvkit_ungrab(&ev, client); /* nothing unless the client holds the grab */
    mutex_unlock(&keypad->mutex);

    /* Takes this file off the SIGIO list before the client that holds the list is freed. */
    keypad_fasync(-1, file, 0);
    spin_lock(&keypad->client_lock);
    list_del_rcu(&client->node);
    spin_unlock(&keypad->client_lock);
    synchronize_rcu();
    kfree(client);

    mutex_lock(&keypad->mutex);
    /* After a disconnect the count is left alone, as keypad_disconnect has already closed the
       device. Otherwise the last file to go closes it. */
    if (keypad->exist && !--keypad->open)
        input_close_device(&keypad->handle);
    mutex_unlock(&keypad->mutex);
    keypad_put(keypad);
    return 0;
}

static ssize_t keypad_read(struct file *file, char __user *buffer, size_t count, loff_t *ppos)
{
    struct keypad_client *client = file->private_data;
    struct keypad_handle *keypad = client->keypad;
    struct input_event event;
    size_t done = 0;
    int rc;

    (void)ppos;
    if (count < KEYPAD_EVENT_SIZE)
        return -EINVAL;
    if (!keypad->exist)
        return -ENODEV;
    if (!keypad_client_ready(client)) {
        if (file->f_flags & O_NONBLOCK)
            return -EAGAIN;
        rc = wait_event_interruptible(keypad->wait, keypad_client_ready(client) || !keypad->exist);
        if (rc)
            return rc;
    }
    /* Room is tested before the fetch, because a fetched event has left the ring. A count of 40
       returns at most two events, 32 bytes. */
    while (done + KEYPAD_EVENT_SIZE <= count && keypad_fetch_event(client, &event)) {
        if (copy_to_user(buffer + done, &event, KEYPAD_EVENT_SIZE))
            return -EFAULT;
        done += KEYPAD_EVENT_SIZE;
    }
    return (ssize_t)done;
}

/* Whole events only: a tail shorter than one event is not read. */
static ssize_t keypad_write(struct file *file, const char __user *buffer, size_t count, loff_t *ppos)
{
    struct keypad_client *client = file->private_data;
    struct keypad_handle *keypad = client->keypad;
    struct input_event event;
    size_t done = 0;
    ssize_t rc;

    (void)ppos;
    if (count < KEYPAD_EVENT_SIZE)
        return -EINVAL;
    /* Held across the whole loop, so that keypad_disconnect cannot clear exist between two
       injected events. */
    rc = mutex_lock_interruptible(&keypad->mutex);
    if (rc)
        return rc;
    if (!keypad->exist) {
        mutex_unlock(&keypad->mutex);
        return -ENODEV;
    }
    while (done + KEYPAD_EVENT_SIZE <= count) {
        if (copy_from_user(&event, buffer + done, KEYPAD_EVENT_SIZE)) {
            rc = -EFAULT;
            break;
        }
        input_inject_event(&keypad->handle, event.type, event.code, event.value);
        done += KEYPAD_EVENT_SIZE;
    }
    mutex_unlock(&keypad->mutex);
    return rc ? rc : (ssize_t)done;
}

static unsigned int keypad_poll(struct file *file, poll_table *wait)
{
    struct keypad_client *client = file->private_data;
    struct keypad_handle *keypad = client->keypad;

    /* The poller is queued before the state is read, so an event arriving in between still wakes
       it. */
    poll_wait(file, &keypad->wait, wait);
    return (keypad_client_ready(client) ? POLLIN | POLLRDNORM : 0) |
           (keypad->exist ? 0 : POLLHUP | POLLERR);
}

static const struct file_operations keypad_fops = {
    .owner = THIS_MODULE,
    .read = keypad_read,
    .write = keypad_write,
    .poll = keypad_poll,
    .open = keypad_open,
    .release = keypad_release,
    .unlocked_ioctl = keypad_ioctl,
    .fasync = keypad_fasync,
    .flush = keypad_flush,
};

static int keypad_connect(struct input_handler *handler, struct input_dev *dev,
                          const struct input_device_id *id)
{
    struct keypad_handle *keypad;
    int minor, rc;

    (void)id;
    mutex_lock(&keypad_mutex);
    for (minor = 0; minor < KEYPAD_MINORS && keypad_table[minor]; minor++)
        ;
    mutex_unlock(&keypad_mutex);
    if (minor == KEYPAD_MINORS) {
        KEYPAD_ERR("no free slot for dev!");
        return -ENFILE;
    }
    keypad = kzalloc(sizeof(*keypad), GFP_KERNEL);
    if (!keypad)
        return -ENOMEM;
    INIT_LIST_HEAD(&keypad->client_list);
    spin_lock_init(&keypad->client_lock);
    mutex_init(&keypad->mutex);
    init_waitqueue_head(&keypad->wait);
    snprintf(keypad->name, sizeof(keypad->name), "%s%d", use_devname, minor);
    keypad->exist = 1;
    keypad->minor = minor;
    /* This first reference belongs to the device; keypad_disconnect drops it. */
    keypad->refs = 1;
    keypad->handle.dev = dev;
    keypad->handle.name = keypad->name;
    keypad->handle.handler = handler;
    keypad->handle.private = keypad;
    rc = input_register_handle(&keypad->handle);
    if (rc) {
        kfree(keypad);
        return rc;
    }
    mutex_lock(&keypad_mutex);
    /* Published last: keypad_open finds a handle only through this table, so it does not see one
       that is half set up or unregistered. */
    keypad_table[minor] = keypad;
    mutex_unlock(&keypad_mutex);
    return 0;
}

/* The node goes, readers are woken, an open device is closed. */
static void keypad_disconnect(struct input_handle *handle)
{
    struct keypad_handle *keypad = handle->private;
    struct keypad_client *client;

    /* exist must be 0 before the wake-up, since sleeping readers test it. Taking the mutex also
       waits for a write, flush or open in progress; later ones get -ENODEV. */
    mutex_lock(&keypad->mutex);
    keypad->exist = 0;
    mutex_unlock(&keypad->mutex);

    spin_lock(&keypad->client_lock);
    list_for_each_entry(client, &keypad->client_list, node)
        kill_fasync(&client->fasync, SIGIO, POLL_HUP);
    spin_unlock(&keypad->client_lock);
    wake_up_interruptible(&keypad->wait);

    mutex_lock(&keypad_mutex);
    /* New opens find no handle from now on; files already open keep the memory through their
       references. */
    keypad_table[keypad->minor] = NULL;
    mutex_unlock(&keypad_mutex);

    /* One close is enough whatever the count, because only the first open opened the device. */
    if (keypad->open) {
        input_flush_device(handle, NULL);
        input_close_device(handle);
    }
    input_unregister_handle(handle);
    keypad_put(keypad);
}

static const struct input_device_id keypad_ids[] = {
    {
        .flags = INPUT_DEVICE_ID_MATCH_VENDOR | INPUT_DEVICE_ID_MATCH_PRODUCT,
        .vendor = KEYPAD_VENDOR,
        .product = KEYPAD_PRODUCT,
    },
    {},
};

static struct input_handler keypad_handler = {
    .event = keypad_event,
    .connect = keypad_connect,
    .disconnect = keypad_disconnect,
    .fops = &keypad_fops,
    .minor = KEYPAD_MINOR_BASE,
    .name = "keypad",
    .id_table = keypad_ids,
};

int keypad_input_init(void)
{
    struct input_dev *input;
    int code;

    mutex_init(&keypad_mutex);
    if (input_register_handler(&keypad_handler)) {
        KEYPAD_ERR("input_register_handler failed");
        return -EFAULT;
    }
    keypad_dev = kzalloc(sizeof(*keypad_dev), GFP_KERNEL);
    if (!keypad_dev) {
        KEYPAD_ERR("kzalloc failed");
        goto fail_handler;
    }
    input = input_allocate_device();
    if (!input) {
        KEYPAD_ERR("input_allocate_device failed");
        goto fail_record;
    }
    input->name = "keypad";
    input->phys = "keypad";
    input->id.vendor = KEYPAD_VENDOR;
    input->id.product = KEYPAD_PRODUCT;
    /* The input core drops event types and codes that a device does not declare, so EV_KEY and the
       bit of each key are set before registration. */
    set_bit(EV_KEY, input->evbit);
    for (code = 0; code < KEYPAD_KEYS; code++)
        set_bit(code, input->keybit);
    /* The handler is already registered and its id table matches, so this call runs
       keypad_connect. Once it has succeeded, the device must go through input_unregister_device
       and no longer through input_free_device. */
    if (input_register_device(input)) {
        KEYPAD_ERR("input_register_device failed");
        input_free_device(input);
        goto fail_record;
    }
    keypad_dev->input = input;
    return 0;

fail_record:
    kfree(keypad_dev);
    keypad_dev = NULL;
fail_handler:
    input_unregister_handler(&keypad_handler);
    return -EFAULT;
}

void keypad_input_exit(void)
{
    int minor;

    if (!keypad_dev)
        return;
    /* This runs keypad_disconnect, which empties the slot, and gives up the input device, so no
       input_free_device follows. A slot still taken below is only logged. */
    input_unregister_device(keypad_dev->input);
    input_unregister_handler(&keypad_handler);
    mutex_lock(&keypad_mutex);
    for (minor = 0; minor < KEYPAD_MINORS; minor++)
        if (keypad_table[minor])
            KEYPAD_ERR("NOT free slot!");
    mutex_unlock(&keypad_mutex);
    kfree(keypad_dev);
    keypad_dev = NULL;
}
