/* The protocol front end: detection at start (protocol 20 first, then 10) and every operation
 * of the current protocol under the protocol lock. */
#include <linux/errno.h>
#include <linux/mutex.h>

#include "keypad_ht.h"
#include "keypad_log.h"
#include "keypad_proto.h"

/* Picks the protocol the microcontroller speaks and passes the driver's requests to it.
   keypad_proto_start brings up the transfer layer, tries the candidates and publishes the match in
   current_proto; the one-line functions at the end reach it through KEYPAD_FRONT. proto_lock
   covers the whole operation, so requests run one at a time. An operation must not call these
   functions itself, as the mutex is not recursive. The receive helpers and stored-value getters
   take no lock. */
static DEFINE_MUTEX(proto_lock);
static struct keypad_proto *current_proto;

/* The current protocol's operation `op` under the lock; -EFAULT without it. */
#define KEYPAD_FRONT(op, ...) \
    ({ \
        int __rc = -EFAULT; \
        mutex_lock(&proto_lock); \
        if (current_proto && current_proto->op) \
            __rc = current_proto->op(current_proto, ##__VA_ARGS__); \
        mutex_unlock(&proto_lock); \
        __rc; \
    })

int keypad_proto_start(void)
{
    static struct keypad_proto *const candidates[] = { &keypad_proto20, &keypad_proto10 };
    struct keypad_proto *found = NULL;
    unsigned i;

    if (ht_hw_init()) {
        KEYPAD_ERR("holtek hw err");
        return -EFAULT;
    }
    /* The first candidate whose detect returns 0 ends the search. Stored values are cleared before
       each attempt. */
    for (i = 0; i < ARRAY_SIZE(candidates) && !found; i++) {
        struct keypad_proto *proto = candidates[i];

        proto->led = proto->watchdog = proto->bklight = 0;
        KEYPAD_TRACE("try :%s", proto->name);
        if (proto->detect(proto) == 0)
            found = proto;
    }
    if (!found) {
        KEYPAD_ERR("no protocol err");
        ht_hw_exit();
        return -EFAULT;
    }
    /* Runs before the protocol is published, so requests get -EFAULT until its set-up has
       succeeded. init is optional. */
    if (found->init && found->init(found)) {
        KEYPAD_ERR("init protocol err");
        ht_hw_exit();
        return -EFAULT;
    }
    mutex_lock(&proto_lock);
    current_proto = found;
    mutex_unlock(&proto_lock);
    return 0;
}

void keypad_proto_stop(void)
{
    struct keypad_proto *proto;

    mutex_lock(&proto_lock);
    /* Withdrawn under the lock: a running operation finishes first, and later ones get -EFAULT
       before the transfer layer goes down. */
    proto = current_proto;
    current_proto = NULL;
    mutex_unlock(&proto_lock);
    ht_hw_exit();
    if (proto && proto->exit)
        proto->exit(proto);
}

struct keypad_proto *keypad_proto_current(void)
{
    struct keypad_proto *proto;

    mutex_lock(&proto_lock);
    proto = current_proto;
    mutex_unlock(&proto_lock);
    /* The lock is already released here, so the protocol may have been withdrawn by the time the
       caller uses it. */
    return proto;
}

int keypad_proto_recv_word20(int cmd, int cmd_bits, u32 *word)
{
    u8 buf[3] = { 0, 0, 0 };
    int rc = ht_hw_recv(cmd, cmd_bits, buf, 20);

    /* The lowest byte comes first: 0xDE, 0x32, 0x05 give 0x532DE. On failure *word is left alone. */
    if (!rc)
        *word = buf[0] | (u32)buf[1] << 8 | (u32)buf[2] << 16;
    return rc;
}

int keypad_proto_recv_time(int cmd, int cmd_bits, int time[KEYPAD_TIME_FIELDS])
{
    u32 word = 0;
    int rc = keypad_proto_recv_word20(cmd, cmd_bits, &word);

    if (rc)
        return rc;
    /* The 20 bits split into 4, 5, 5 and 6 from the top: 0x532DE gives 5, 6, 11 and 30. A failed
       receive leaves time untouched. */
    time[0] = (word >> 16) & 0xF;
    time[1] = (word >> 11) & 0x1F;
    time[2] = (word >> 6) & 0x1F;
    time[3] = word & 0x3F;
    return 0;
}

/* Answers from the value kept in the protocol, without a transfer; it is 0 until something is
   stored. */
int keypad_proto_stored_watchdog(struct keypad_proto *proto, int *value)
{
    *value = proto->watchdog;
    return 0;
}

int keypad_proto_stored_led(struct keypad_proto *proto, int *value)
{
    *value = proto->led;
    return 0;
}

/* In each of these, -EFAULT can also mean that the current protocol lacks the operation. */
int keypad_set_watchdog(int value) { return KEYPAD_FRONT(set_watchdog, value); }
int keypad_get_watchdog(int *value) { return KEYPAD_FRONT(get_watchdog, value); }
int keypad_set_led(int value) { return KEYPAD_FRONT(set_led, value); }
int keypad_get_led(int *value) { return KEYPAD_FRONT(get_led, value); }
int keypad_set_bklight(int level) { return KEYPAD_FRONT(set_bklight, level); }
int keypad_get_bklight(int *level) { return KEYPAD_FRONT(get_bklight, level); }
int keypad_get_swversion(u8 sw[KEYPAD_SW_BYTES]) { return KEYPAD_FRONT(swversion, sw); }
int keypad_get_hwversion(u8 hw[KEYPAD_HW_BYTES]) { return KEYPAD_FRONT(hwversion, hw); }
int keypad_line_ctrl(int value) { return KEYPAD_FRONT(line_ctrl, value); }
int keypad_line_time(int time[KEYPAD_TIME_FIELDS]) { return KEYPAD_FRONT(line_time, time); }
int keypad_compat_led(int value) { return KEYPAD_FRONT(compat_led, value); }
int keypad_compat_watchdog(int value) { return KEYPAD_FRONT(compat_watchdog, value); }
int keypad_compat_fsk(int *raw) { return KEYPAD_FRONT(compat_fsk, raw); }
