/* The requests of /dev/exp0: the event device's standard ones and the 'Z' requests with
 * their message record. */
#include <linux/capability.h>
#include <linux/errno.h>
#include <linux/input.h>
#include <linux/kernel.h>
#include <linux/stddef.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "sidecardrv_client.h"
#include "sidecardrv_log.h"
#include "sidecardrv_msg.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_task.h"
#include "sidecardrv_upgrade.h"

/* The caller's command with bits 1 to 4 cleared. */
#define SCD_RAW_CMD_MASK 0x1E
/* Of the record, what is copied back: the fields before the extra-data reference. */
#define SCD_MSG_HEAD offsetof(struct exp_msg, data)

/* Dispatches the ioctl calls of the event node: sidecardrv_ioctl sends type 'Z' to scd_zioctl and
   leaves the others to the generic event code. A request on a message record is looked up in
   scd_requests; scd_user_msg then copies the record in and checks it, and the run methods work on
   that kernel copy. Those that need a message for a module build the driver's own with scd_clone
   and hand it to the task layer. Refused arguments and failed operations are tallied in two
   separate counters. */
static long scd_invalid(void)
{
    SCD_COUNT(ioctl_invlid);
    return -EINVAL;
}

/* The caller's record, its 36 bytes and its extra data checked. */
static long scd_user_msg(void __user *arg, struct exp_msg *rec)
{
    if (!arg) {
        SCD_ERR("null msg!");
        return scd_invalid();
    }
    if (!access_ok(VERIFY_WRITE, arg, sizeof(*rec)) || copy_from_user(rec, arg, sizeof(*rec))) {
        SCD_ERR("unaccessable msg,%p", arg);
        return scd_invalid();
    }
    /* access_ok judges the address range only; the bytes are fetched later in scd_clone, where the
       copy can still fail. A length without a reference is not checked here and counts as 0 there. */
    if (rec->data && !access_ok(VERIFY_READ, rec->data, rec->len)) {
        SCD_ERR("unaccessable msg extra data,%p", rec->data);
        return scd_invalid();
    }
    return 0;
}

/* The driver's copy of the record: its extra data (as many bytes as were copied, none without
 * a reference), never the caller's queue fields. */
static struct exp_msg *scd_clone(const struct exp_msg *rec, void __user *arg)
{
    struct exp_msg *msg = NULL;
    unsigned int len = rec->data ? rec->len : 0;

    /* A length above the maximum leaves msg NULL, so it takes the same way out as a failed
       allocation or copy: logged, counted, and NULL for the caller. */
    if (len <= EXP_MSG_DATA_MAX)
        msg = sidecardrv_msg_new();
    if (msg && len && copy_from_user(msg->data, rec->data, len)) {
        sidecardrv_msg_free(msg);
        msg = NULL;
    }
    if (!msg) {
        SCD_ERR("invalid msg or unaccessable,%p", arg);
        SCD_COUNT(ioctl_failed);
        return NULL;
    }
    msg->hop = rec->hop;
    msg->cmd = rec->cmd;
    msg->flags = rec->flags & ~EXP_MSG_QUEUED;
    msg->screen = rec->screen;
    msg->row = rec->row;
    msg->col = rec->col;
    msg->value = rec->value;
    msg->len = (u16)len;
    return msg;
}

/* A message for the module with command `cmd`: queued, and waited for with flag bit 28. */
static long req_send(const struct exp_msg *rec, struct exp_msg __user *arg, int cmd)
{
    struct exp_msg *msg = scd_clone(rec, arg);

    if (!msg)
        return -EINVAL;
    /* The command from the request table replaces the one in the record, and the send flag is set
       whatever the caller gave; waiting remains the caller's choice. */
    msg->cmd = (u16)cmd;
    msg->flags |= EXP_MSG_SEND;
    /* The message is handed over here: nothing in this method uses or frees it afterwards. */
    return sidecardrv_task_send_safe(msg, msg->flags & EXP_MSG_WAIT);
}

/* Clearing bits 1 to 4 turns command 0x95 into 0x81 and 0x1F into 0x01. */
static long req_send_raw(const struct exp_msg *rec, struct exp_msg __user *arg, int unused)
{
    (void)unused;
    return req_send(rec, arg, rec->cmd & ~SCD_RAW_CMD_MASK);
}

/* A record as the caller gave it; without flag bit 29 it is received and copied back. */
static long scd_raw(const struct exp_msg *rec, struct exp_msg __user *arg)
{
    struct exp_msg *msg = scd_clone(rec, arg);
    struct exp_msg head;

    if (!msg)
        return -EINVAL;
    if (msg->flags & EXP_MSG_SEND)
        return sidecardrv_task_send_safe(msg, msg->flags & EXP_MSG_WAIT);
    if (sidecardrv_task_recv_safe(msg)) {
        SCD_COUNT(ioctl_failed);
        return -EFAULT;
    }
    /* The answer moves to a local copy so that the message can be freed before the copy to user
       space. link and done are cleared because they are the driver's own pointers, and the
       caller's data reference stays as it was, since the copy back ends before it. */
    head = *msg;
    sidecardrv_msg_free(msg);
    memset(&head.link, 0, sizeof(head.link));
    head.done = NULL;
    head.flags &= ~EXP_MSG_QUEUED;
    return copy_to_user(arg, &head, SCD_MSG_HEAD) ? -EFAULT : 0;
}

/* The version of the record's hop as text, with its zero, to the extra-data buffer. */
static long req_version(const struct exp_msg *rec, struct exp_msg __user *arg, int hardware)
{
    char text[EXP_VERSION_TEXT_SIZE];
    u32 version;
    unsigned int len;

    /* Without a buffer for the text the record is treated as an ordinary message. */
    if (!rec->data)
        return scd_raw(rec, arg);
    if (hardware ? sidecardrv_task_hwver(rec->hop, &version) : sidecardrv_task_swver(rec->hop, &version)) {
        if (hardware)
            SCD_ERR("failed to get hw version of hop%d!", rec->hop);
        else
            SCD_ERR("failed to get sw version of hop%d!", rec->hop);
        SCD_COUNT(ioctl_failed);
        return -EFAULT;
    }
    len = (unsigned int)snprintf(text, sizeof(text), "%u.%u.%u.%u", version & 0xFF, (version >> 8) & 0xFF,
                                 (version >> 16) & 0xFF, version >> 24) + 1;
    if (rec->len < len) {
        SCD_COUNT(ioctl_failed);
        return -EINVAL;
    }
    return copy_to_user(rec->data, text, len) ? -EFAULT : 0;
}

static long req_hops(const struct exp_msg *rec, struct exp_msg __user *arg, int unused)
{
    (void)rec;
    (void)unused;
    /* Only value is written; the rest of the caller's record stays as it was. */
    return put_user((u32)sidecardrv_task_hops(), &arg->value);
}

static long req_type(const struct exp_msg *rec, struct exp_msg __user *arg, int unused)
{
    (void)unused;
    return put_user((u32)sidecardrv_task_hop_type(rec->hop), &arg->value);
}

/* Requests on a record, checked first: what each runs, with its parameter. */
static const struct {
    unsigned int request;
    long (*run)(const struct exp_msg *rec, struct exp_msg __user *arg, int param);
    /* The command code for req_send; for req_version 1 selects hardware and 0 software. The other
       run methods ignore it. */
    int param;
} scd_requests[] = {
    { EXP_IOC_INIT, req_send, EXP_CMD_INIT },
    { EXP_IOC_RESET, req_send, EXP_CMD_RESET },
    { EXP_IOC_SET_LED, req_send, EXP_CMD_LED },
    { EXP_IOC_SET_ITEM, req_send, EXP_CMD_ITEM },
    { EXP_IOC_SET_ICON, req_send, EXP_CMD_ICON },
    { EXP_IOC_SET_BKLIGHT, req_send, EXP_CMD_BKLIGHT },
    { EXP_IOC_SET_CONTRAST, req_send, EXP_CMD_CONTRAST },
    { EXP_IOC_SET_SCREEN, req_send, EXP_CMD_SCREEN },
    { EXP_IOC_SET_TESTMODE, req_send, EXP_CMD_TESTMODE },
    { EXP_IOC_SET_CONTROL, req_send, EXP_CMD_CONTROL },
    { EXP_IOC_BARE, req_send, EXP_CMD_BARE },
    { EXP_IOC_RAW, req_send_raw, 0 },
    { EXP_IOC_GET_HOPS, req_hops, 0 },
    { EXP_IOC_GET_TYPE, req_type, 0 },
    { EXP_IOC_GET_HWVER, req_version, 1 },
    { EXP_IOC_GET_SWVER, req_version, 0 },
};

/* Get requests without an operation. */
static const struct {
    unsigned int request;
    const char *what;
} scd_unsupported[] = {
    { EXP_IOC_GET_LED, "led" },         { EXP_IOC_GET_ITEM, "item" },
    { EXP_IOC_GET_ICON, "icon" },       { EXP_IOC_GET_BKLIGHT, "backlight" },
    { EXP_IOC_GET_CONTRAST, "contrast" }, { EXP_IOC_GET_SCREEN, "switch" },
    { EXP_IOC_GET_TESTMODE, "test mode" }, { EXP_IOC_GET_HOOK, "hook" },
};

/* The module at hop 0 reprogrammed, by the administrator only: interrupts stay off meanwhile. */
static long scd_upgrade_request(void __user *p)
{
    struct exp_upgrade arg;

    /* The privilege is tested before anything is read from the caller. */
    if (!capable(CAP_SYS_ADMIN))
        return -EPERM;
    if (!p || copy_from_user(&arg, p, sizeof(arg))) {
        SCD_ERR("unaccessable msg,%p", p);
        SCD_COUNT(ioctl_invlid);
        return -EFAULT;
    }
    /* A module must be attached, since the type of hop 0 is passed to the upgrade below. */
    if (sidecardrv_task_hops() <= 0) {
        SCD_ERR("please insert EHS or EXP!");
        return -EFAULT;
    }
    if (arg.len == 0 || arg.len > SCD_UPGRADE_MAX) {
        SCD_ERR("invalid image length %u", arg.len);
        return scd_invalid();
    }
    return sidecardrv_upgrade(sidecardrv_task_hop_type(0), arg.image, arg.len);
}

static long scd_zioctl(unsigned int cmd, void __user *p)
{
    struct exp_msg rec;
    long rc;
    int i;

    /* These two come before the record lookup: sync takes no argument, and the upgrade has a
       structure of its own, which scd_user_msg would read as a message. */
    if (cmd == EXP_IOC_SYNC)
        return sidecardrv_task_sync();
    if (cmd == EXP_IOC_UPGRADE)
        return scd_upgrade_request(p);
    for (i = 0; i < (int)ARRAY_SIZE(scd_unsupported); i++) {
        if (scd_unsupported[i].request == cmd) {
            SCD_WARN("NOT suported %s getting yet.", scd_unsupported[i].what);
            return 0;
        }
    }
    for (i = 0; i < (int)ARRAY_SIZE(scd_requests); i++) {
        if (scd_requests[i].request != cmd)
            continue;
        /* The record is read only after a match, so an unknown request leaves p untouched. */
        rc = scd_user_msg(p, &rec);
        return rc ? rc : scd_requests[i].run(&rec, p, scd_requests[i].param);
    }
    SCD_ERR("invalid args");
    return scd_invalid();
}

long sidecardrv_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
    struct sidecardrv_client *client = file->private_data;
    struct sidecardrv_handle *exp = client->exp;
    struct drvkit_evdev ev = sidecardrv_evdev(exp);
    void __user *p = (void __user *)arg;
    long rc;

    if (!exp->exist)
        return -ENODEV;
    if (_IOC_TYPE(cmd) == 'Z')
        return scd_zioctl(cmd, p);
    /* Only -ENOIOCTLCMD means that the generic code does not know the request; every other result,
       errors included, is final. */
    rc = drvkit_evdev_ioctl(&ev, client, cmd, p);
    if (rc != -ENOIOCTLCMD)
        return rc;
    SCD_ERR("invalid command,%d,%c!=%c", _IOC_NR(cmd), _IOC_TYPE(cmd), 'Z');
    return -EINVAL;
}
