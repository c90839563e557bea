/* Protocol 20 of the keypad microcontroller: 4-bit commands, then the data. */
#include "keypad_ht.h"
#include "keypad_log.h"
#include "keypad_proto.h"

/* Implements the protocol that keypad_proto_start tries first, as a table of operations over 4-bit
   commands. Sends pass through p20_send and reads through p20_recv, which fix the command width.
   Unlike protocol 10, event codes and line control values travel unmapped. The LED, watchdog and
   backlight fields of the protocol record change only after a successful send, so they hold what
   was last sent. */
#define P20_CMD_BITS 4
#define P20_BKLIGHT 2
#define P20_WATCHDOG 3
#define P20_LED 4
#define P20_CTRL 12
#define P20_TIME 13
#define P20_VERSION 14
#define P20_EVENT 15
#define P20_INIT_CTRL 16
/* The minor version byte that marks this protocol. */
#define P20_MINOR 2
#define P20_LEVEL_MAX 100

/* Splits the value low byte first; `bits` says how much of it goes out, so bits of the value above
   that count are dropped. */
static int p20_send(int cmd, u32 value, int bits)
{
    u8 data[4] = { (u8)value, (u8)(value >> 8), (u8)(value >> 16), (u8)(value >> 24) };

    return ht_hw_send(cmd, P20_CMD_BITS, data, bits);
}

static int p20_recv(int cmd, u8 *buf, int bits)
{
    return ht_hw_recv(cmd, P20_CMD_BITS, buf, bits);
}

static int p20_detect(struct keypad_proto *proto)
{
    u8 version[2] = { 0, 0 };

    (void)proto;
    if (p20_recv(P20_VERSION, version, 16))
        return -1;
    /* The second byte on the wire is the low one. */
    return version[0] == P20_MINOR ? 0 : -1;
}

static int p20_init(struct keypad_proto *proto)
{
    (void)proto;
    return p20_send(P20_CTRL, P20_INIT_CTRL, 8);
}

/* A non-zero receive result is passed on as it is; otherwise the raw code, 0 to 255, is the event. */
static int p20_event(struct keypad_proto *proto)
{
    u8 code = 0;
    int rc = p20_recv(P20_EVENT, &code, 8);

    (void)proto;
    return rc ? rc : code;
}

/* The wire's bytes 1 to 8 land in buf[7] down to buf[0]. */
static int p20_hwversion(struct keypad_proto *proto, u8 hw[KEYPAD_HW_BYTES])
{
    u8 buf[8] = { 0 };
    int rc = p20_recv(P20_VERSION, buf, 64);

    (void)proto;
    if (rc)
        return rc;
    hw[6] = buf[5];
    /* Only the high half of this byte is used, and buf[6] is not reported at all. */
    hw[5] = buf[4] >> 4;
    hw[4] = buf[7];
    hw[3] = buf[3];
    hw[2] = buf[2];
    hw[1] = buf[1];
    hw[0] = buf[0];
    return 0;
}

static int p20_swversion(struct keypad_proto *proto, u8 sw[KEYPAD_SW_BYTES])
{
    u8 buf[2] = { 0, 0 };
    int rc = p20_recv(P20_VERSION, buf, 16);

    (void)proto;
    if (rc)
        return rc;
    /* The first wire byte goes to sw[0]; the second, which p20_detect compares with 2, goes to
       sw[1]. */
    sw[0] = buf[1];
    sw[1] = buf[0];
    return 0;
}

static int p20_set_watchdog(struct keypad_proto *proto, int value)
{
    int rc = p20_send(P20_WATCHDOG, (u32)value, 8);

    if (!rc)
        proto->watchdog = value;
    return rc;
}

static int p20_set_led(struct keypad_proto *proto, int value)
{
    int rc = p20_send(P20_LED, (u32)(value & 1), 32);

    if (!rc)
        proto->led = value & 1;
    return rc;
}

/* The level scaled to the full-scale count; a count of 0 or less has no scale. */
static int p20_set_bklight(struct keypad_proto *proto, int level)
{
    int full = use_maxbklight, b, rc;

    if (full <= 0)
        return -1;
    if (level < 0)
        level = 0;
    if (level > P20_LEVEL_MAX)
        level = P20_LEVEL_MAX;
    /* The product is formed in 64 bits so that a large full-scale count cannot overflow it. The
       division rounds down: level 50 of 255 gives 127. */
    b = (int)((long long)level * full / P20_LEVEL_MAX);
    if (b == proto->bklight)
        return 0;
    /* The low byte carries the remainder, the high byte the count. With full 200 and level 25, b
       is 50 and the word is 0x3296 (150 and 50). Both fit their byte only while full is 255 or
       less. */
    rc = p20_send(P20_BKLIGHT, (u32)(full - b) | ((u32)b << 8), 16);
    if (!rc)
        proto->bklight = b;
    return rc;
}

static int p20_get_bklight(struct keypad_proto *proto, int *level)
{
    int full = use_maxbklight;

    /* Without a scale, or with a stored count of -1, the level reads as 100. Rounding down twice
       can lose a step: 127 of 255 reads back as 49 after 50 was set. */
    if (full <= 0 || proto->bklight == -1)
        *level = P20_LEVEL_MAX;
    else
        *level = (int)((long long)proto->bklight * P20_LEVEL_MAX / full);
    return 0;
}

static int p20_line_ctrl(struct keypad_proto *proto, int value)
{
    (void)proto;
    return p20_send(P20_CTRL, (u32)value, 8);
}

static int p20_line_time(struct keypad_proto *proto, int time[KEYPAD_TIME_FIELDS])
{
    (void)proto;
    return keypad_proto_recv_time(P20_TIME, P20_CMD_BITS, time);
}

struct keypad_proto keypad_proto20 = {
    .name = "new style with 16+32bits",
    .detect = p20_detect,
    .init = p20_init,
    .event = p20_event,
    .hwversion = p20_hwversion,
    .swversion = p20_swversion,
    .set_watchdog = p20_set_watchdog,
    .get_watchdog = keypad_proto_stored_watchdog,
    .set_led = p20_set_led,
    .get_led = keypad_proto_stored_led,
    .set_bklight = p20_set_bklight,
    .get_bklight = p20_get_bklight,
    .line_ctrl = p20_line_ctrl,
    .line_time = p20_line_time,
};
