/* The input device "sipexp", the handler that owns /dev/exp0 and its file operations, and the
 * delivery of event records to the clients' rings. */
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
#include <linux/string.h>
#include <linux/time.h>
#include <linux/uaccess.h>

#include "sidecardrv_client.h"
#include "sidecardrv_log.h"
#include "sidecardrv_report.h"

/* Registers a key device and the input handler behind its character node, and carries records from
   the module side to the programs that have the node open. sidecardrv_input_report stamps a record
   and puts it in the ring of the grabbing client or, without a grab, of every client; scd_read
   empties its own client's ring. scd_mutex guards the device pointer, the handle table and the
   reference counts, the handle's mutex covers changes of exist and open, and each ring has a
   spinlock. The input core calls scd_connect and scd_disconnect, which take scd_mutex, so it must
   not be held while a device is registered or unregistered. */
struct sidecardrv_device {
    struct input_dev *input;
};

static struct sidecardrv_device *scd_dev;
static struct sidecardrv_handle *scd_table[SCD_MINORS];
/* The module mutex: the device, the table of handles and their references. */
static struct mutex scd_mutex;

/* A full ring drops its oldest record: a ring whose head caught up with its tail would read as
 * empty and lose every record in it. */
static void scd_pass_record(struct sidecardrv_client *client, const struct exp_event *record)
{
    spin_lock(&client->buffer_lock);
    client->buffer[client->head] = *record;
    /* The ring holds one record less than its 32 slots: with tail 0 and head 31, writing slot 31
       moves head to 0, which meets tail, so tail moves to 1 and the 31 newest remain. */
    client->head = (client->head + 1) % SCD_BUFFER_SIZE;
    if (client->head == client->tail)
        client->tail = (client->tail + 1) % SCD_BUFFER_SIZE;
    spin_unlock(&client->buffer_lock);
    kill_fasync(&client->fasync, SIGIO, POLL_IN);
}

/* Takes a mutex, so the caller must be able to sleep. Without a device it returns -ENODEV; without
   a connected handle the record goes to nobody and the result is still 0. */
int sidecardrv_input_report(int hop, int code, int row, int col)
{
    struct sidecardrv_handle *exp;
    struct sidecardrv_client *client;
    struct exp_event record;
    struct timeval now;

    mutex_lock(&scd_mutex);
    if (!scd_dev) {
        mutex_unlock(&scd_mutex);
        return -ENODEV;
    }
    SCD_TRACE("Key Event hop=%d,code=%d,row=%d,col=%d", hop, code, row, col);
    exp = scd_table[0];
    if (exp) {
        do_gettimeofday(&now);
        memset(&record, 0, sizeof(record));
        record.sec = now.tv_sec;
        record.usec = now.tv_usec;
        /* Each value keeps its low byte only: -1 is delivered as 255 and 0x123 as 0x23. */
        record.hop = (u16)(hop & 0xFF);
        record.code = (u16)(code & 0xFF);
        record.row = (u16)(row & 0xFF);
        record.col = (u16)(col & 0xFF);
        /* The read section keeps a client from being freed during delivery: scd_release unlinks it
           and then waits in synchronize_rcu. */
        rcu_read_lock();
        client = rcu_dereference(exp->grab);
        if (client)
            scd_pass_record(client, &record);
        else
            list_for_each_entry_rcu(client, &exp->client_list, node)
                scd_pass_record(client, &record);
        rcu_read_unlock();
        wake_up_interruptible(&exp->wait);
    }
    input_sync(scd_dev->input);
    mutex_unlock(&scd_mutex);
    return 0;
}

void sidecardrv_input_reset(void)
{
    struct sidecardrv_handle *exp;
    struct sidecardrv_client *client;

    mutex_lock(&scd_mutex);
    exp = scd_table[0];
    if (exp) {
        rcu_read_lock();
        list_for_each_entry_rcu(client, &exp->client_list, node) {
            spin_lock_irq(&client->buffer_lock);
            client->head = 0;
            client->tail = 0;
            spin_unlock_irq(&client->buffer_lock);
        }
        rcu_read_unlock();
    }
    mutex_unlock(&scd_mutex);
}

/* The device never reports events of its own to the handler. */
static void scd_event(struct input_handle *handle, unsigned int type, unsigned int code, int value)
{
    (void)handle;
    (void)type;
    (void)code;
    (void)value;
}

static int scd_client_ready(struct sidecardrv_client *client)
{
    int ready;

    spin_lock_irq(&client->buffer_lock);
    ready = client->head != client->tail;
    spin_unlock_irq(&client->buffer_lock);
    return ready;
}

/* The record is copied out under the lock, since on a full ring scd_pass_record moves tail and
   reuses the slot; the copy to user space, which can sleep, is left to scd_read. An empty ring
   gives 0 and leaves the record untouched. */
static int scd_fetch_record(struct sidecardrv_client *client, struct exp_event *record)
{
    int have;

    spin_lock_irq(&client->buffer_lock);
    have = client->head != client->tail;
    if (have) {
        *record = client->buffer[client->tail];
        client->tail = (client->tail + 1) % SCD_BUFFER_SIZE;
    }
    spin_unlock_irq(&client->buffer_lock);
    return have;
}

static void scd_put(struct sidecardrv_handle *exp)
{
    /* The count drops under the mutex that scd_open holds while it looks up the table and adds its
       reference, so a handle found there cannot be freed before it is counted. */
    mutex_lock(&scd_mutex);
    if (--exp->refs == 0)
        kfree(exp);
    mutex_unlock(&scd_mutex);
}

static int scd_fasync(int fd, struct file *file, int on)
{
    struct sidecardrv_client *client = file->private_data;
    int rc = fasync_helper(fd, file, on, &client->fasync);

    return rc < 0 ? rc : 0;
}

static int scd_flush(struct file *file, fl_owner_t id)
{
    struct sidecardrv_client *client = file->private_data;
    struct sidecardrv_handle *exp = client->exp;
    int rc;

    (void)id;
    rc = mutex_lock_interruptible(&exp->mutex);
    if (rc)
        return rc;
    rc = exp->exist ? input_flush_device(&exp->handle, file) : -ENODEV;
    mutex_unlock(&exp->mutex);
    return rc;
}

static int scd_open(struct inode *inode, struct file *file)
{
    struct sidecardrv_handle *exp;
    struct sidecardrv_client *client;
    /* The handler's block of minors is wider than the table: minor 192 gives slot 0, while 193
       gives 1 and is refused. */
    int i = (int)iminor(inode) - SCD_MINOR_BASE, rc;

    if (i < 0 || i >= SCD_MINORS)
        return -ENODEV;
    rc = mutex_lock_interruptible(&scd_mutex);
    if (rc)
        return rc;
    exp = scd_table[i];
    if (exp)
        exp->refs++;
    mutex_unlock(&scd_mutex);
    if (!exp)
        return -ENODEV;

    client = kzalloc(sizeof(*client), GFP_KERNEL);
    if (!client) {
        scd_put(exp);
        return -ENOMEM;
    }
    spin_lock_init(&client->buffer_lock);
    client->exp = exp;
    spin_lock(&exp->client_lock);
    /* kzalloc left head and tail at 0, an empty ring, so records may arrive as soon as the client
       is linked, even before the device is opened below. */
    list_add_tail_rcu(&client->node, &exp->client_list);
    spin_unlock(&exp->client_lock);

    rc = mutex_lock_interruptible(&exp->mutex);
    /* The device is opened for the first client only: open going from 0 to 1 runs
       input_open_device, from 1 to 2 it does not. A failed opening takes its count back. */
    if (!rc) {
        if (!exp->exist)
            rc = -ENODEV;
        else if (!exp->open++ && (rc = input_open_device(&exp->handle)))
            exp->open--;
        mutex_unlock(&exp->mutex);
    }
    if (rc) {
        spin_lock(&exp->client_lock);
        list_del_rcu(&client->node);
        spin_unlock(&exp->client_lock);
        synchronize_rcu();
        kfree(client);
        scd_put(exp);
        return rc;
    }
    file->private_data = client;
    return 0;
}

static int scd_release(struct inode *inode, struct file *file)
{
    struct sidecardrv_client *client = file->private_data;
    struct sidecardrv_handle *exp = client->exp;
    struct drvkit_evdev ev = sidecardrv_evdev(exp);

    (void)inode;
    /* The grab is given up first, so that exp->grab no longer leads reports to a client about to
       be freed. */
    mutex_lock(&exp->mutex);
    drvkit_ungrab(&ev, client); /* nothing unless the client holds the grab */
    mutex_unlock(&exp->mutex);

    scd_fasync(-1, file, 0);
    spin_lock(&exp->client_lock);
    list_del_rcu(&client->node);
    spin_unlock(&exp->client_lock);
    synchronize_rcu();
    kfree(client);

    /* After a disconnect the device has already been closed there, so open is counted down only
       while exist is set; the last client then closes it. */
    mutex_lock(&exp->mutex);
    if (exp->exist && !--exp->open)
        input_close_device(&exp->handle);
    mutex_unlock(&exp->mutex);
    scd_put(exp);
    return 0;
}

/* Whole records only: room for two and a half takes at most two. Records already in the ring are
   still returned after the device has gone; with an empty ring the result is -ENODEV, or 0 if the
   device goes during the wait. */
static ssize_t scd_read(struct file *file, char __user *buffer, size_t count, loff_t *ppos)
{
    struct sidecardrv_client *client = file->private_data;
    struct sidecardrv_handle *exp = client->exp;
    struct exp_event record;
    size_t done = 0;
    int rc;

    (void)ppos;
    if (count < EXP_EVENT_SIZE)
        return 0;
    if (!scd_client_ready(client)) {
        if (!exp->exist)
            return -ENODEV;
        if (file->f_flags & O_NONBLOCK)
            return -EAGAIN;
        rc = wait_event_interruptible(exp->wait, scd_client_ready(client) || !exp->exist);
        if (rc)
            return rc;
        if (!exp->exist)
            return 0;
    }
    while (done + EXP_EVENT_SIZE <= count && scd_fetch_record(client, &record)) {
        if (copy_to_user(buffer + done, &record, EXP_EVENT_SIZE))
            return -EFAULT;
        done += EXP_EVENT_SIZE;
    }
    return (ssize_t)done;
}

/* Whole records only, each delivered as if a module had reported it. */
static ssize_t scd_write(struct file *file, const char __user *buffer, size_t count, loff_t *ppos)
{
    struct sidecardrv_client *client = file->private_data;
    struct sidecardrv_handle *exp = client->exp;
    struct exp_event record;
    size_t done = 0;

    (void)ppos;
    if (!exp->exist)
        return -ENODEV;
    while (done + EXP_EVENT_SIZE <= count) {
        if (copy_from_user(&record, buffer + done, EXP_EVENT_SIZE))
            return -EFAULT;
        /* The time in the written record is ignored, since the report stamps the current one. The
           writer receives its own record too, unless another client holds the grab. */
        sidecardrv_input_report(record.hop, record.code, record.row, record.col);
        done += EXP_EVENT_SIZE;
    }
    return (ssize_t)done;
}

static unsigned int scd_poll(struct file *file, poll_table *wait)
{
    struct sidecardrv_client *client = file->private_data;
    struct sidecardrv_handle *exp = client->exp;

    /* Joining the queue comes before the ring is tested, so a record arriving in between still
       wakes the poller. */
    poll_wait(file, &exp->wait, wait);
    return scd_client_ready(client) ? POLLIN | POLLRDNORM : 0;
}

static const struct file_operations scd_fops = {
    .owner = THIS_MODULE,
    .read = scd_read,
    .write = scd_write,
    .poll = scd_poll,
    .open = scd_open,
    .release = scd_release,
    .unlocked_ioctl = sidecardrv_ioctl,
    .fasync = scd_fasync,
    .flush = scd_flush,
};

static int scd_connect(struct input_handler *handler, struct input_dev *dev,
                       const struct input_device_id *id)
{
    struct sidecardrv_handle *exp;
    int minor, rc;

    (void)id;
    mutex_lock(&scd_mutex);
    for (minor = 0; minor < SCD_MINORS && scd_table[minor]; minor++)
        ;
    mutex_unlock(&scd_mutex);
    if (minor == SCD_MINORS) {
        SCD_ERR("no free slot for dev!");
        return -ENFILE;
    }
    exp = kzalloc(sizeof(*exp), GFP_KERNEL);
    if (!exp)
        return -ENOMEM;
    INIT_LIST_HEAD(&exp->client_list);
    spin_lock_init(&exp->client_lock);
    mutex_init(&exp->mutex);
    init_waitqueue_head(&exp->wait);
    snprintf(exp->name, sizeof(exp->name), "%s%d", use_devname, minor);
    exp->exist = 1;
    exp->minor = minor;
    /* This first reference belongs to the connection and is dropped by scd_disconnect; each open
       file adds one. */
    exp->refs = 1;
    exp->handle.dev = dev;
    exp->handle.name = exp->name;
    exp->handle.handler = handler;
    exp->handle.private = exp;
    rc = input_register_handle(&exp->handle);
    if (rc) {
        kfree(exp);
        return rc;
    }
    mutex_lock(&scd_mutex);
    /* Published last, when locks, list and handle are ready, since scd_open can find the handle
       from here on. */
    scd_table[minor] = exp;
    mutex_unlock(&scd_mutex);
    return 0;
}

/* The node goes, readers are woken and see the device gone, an open device is closed. */
static void scd_disconnect(struct input_handle *handle)
{
    struct sidecardrv_handle *exp = handle->private;

    /* exist is cleared under the mutex that scd_open and scd_release hold while they change open,
       so closing the device falls either to the last client or to this method, not to both. */
    mutex_lock(&exp->mutex);
    exp->exist = 0;
    mutex_unlock(&exp->mutex);
    wake_up_interruptible(&exp->wait);

    mutex_lock(&scd_mutex);
    scd_table[exp->minor] = NULL;
    mutex_unlock(&scd_mutex);

    /* One close serves however many clients there are, since input_open_device ran for the first
       alone. */
    if (exp->open) {
        input_flush_device(handle, NULL);
        input_close_device(handle);
    }
    input_unregister_handle(handle);
    scd_put(exp);
}

/* Vendor, product and the key event type must all match; sidecardrv_input_init gives its device
   the same three. The empty entry ends the table. */
static const struct input_device_id scd_ids[] = {
    {
        .flags = INPUT_DEVICE_ID_MATCH_VENDOR | INPUT_DEVICE_ID_MATCH_PRODUCT |
                 INPUT_DEVICE_ID_MATCH_EVBIT,
        .vendor = SCD_VENDOR,
        .product = SCD_PRODUCT,
        .evbit = { BIT(EV_KEY) },
    },
    {},
};

static struct input_handler scd_handler = {
    .event = scd_event,
    .connect = scd_connect,
    .disconnect = scd_disconnect,
    .fops = &scd_fops,
    .minor = SCD_MINOR_BASE,
    .name = "sidecardrv_handler",
    .id_table = scd_ids,
};

int sidecardrv_input_init(void)
{
    struct sidecardrv_device *record;
    struct input_dev *input;
    int code;

    /* Set up before the handler is registered, since scd_connect locks it. */
    mutex_init(&scd_mutex);
    if (input_register_handler(&scd_handler)) {
        SCD_ERR("input_register_handler failed");
        return -EFAULT;
    }
    record = kzalloc(sizeof(*record), GFP_KERNEL);
    if (!record) {
        SCD_ERR("kzalloc failed");
        goto fail_handler;
    }
    input = input_allocate_device();
    if (!input) {
        SCD_ERR("input_allocate_device failed");
        goto fail_record;
    }
    input->name = "sipexp";
    input->phys = "sipexp";
    input->id.vendor = SCD_VENDOR;
    input->id.product = SCD_PRODUCT;
    set_bit(EV_KEY, input->evbit);
    for (code = 0; code < SCD_KEYS; code++)
        set_bit(code, input->keybit);
    if (input_register_device(input)) {
        SCD_ERR("input_register_device failed");
        /* input_free_device is for a device that was never registered; a registered one goes
           through input_unregister_device, as in sidecardrv_input_exit. */
        input_free_device(input);
        goto fail_record;
    }
    record->input = input;
    mutex_lock(&scd_mutex);
    scd_dev = record;
    mutex_unlock(&scd_mutex);
    return 0;

fail_record:
    kfree(record);
fail_handler:
    input_unregister_handler(&scd_handler);
    return -EFAULT;
}

void sidecardrv_input_exit(void)
{
    struct sidecardrv_device *record;
    int minor;

    /* scd_dev is cleared before the device goes, so a report has either finished under the mutex
       or gets -ENODEV. The mutex is released again because unregistering the device runs
       scd_disconnect, which locks it. */
    mutex_lock(&scd_mutex);
    record = scd_dev;
    scd_dev = NULL;
    mutex_unlock(&scd_mutex);
    if (!record)
        return;
    input_unregister_device(record->input);
    input_unregister_handler(&scd_handler);
    mutex_lock(&scd_mutex);
    for (minor = 0; minor < SCD_MINORS; minor++)
        if (scd_table[minor])
            SCD_ERR("NOT free slot!");
    mutex_unlock(&scd_mutex);
    kfree(record);
}
