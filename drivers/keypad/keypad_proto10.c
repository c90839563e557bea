/* Protocol 10 of the keypad microcontroller: 3-bit commands for sends (a control byte is
 * command 1 with its 8 bits), 2-bit and 4-bit commands for reads. */
#include <linux/delay.h>
#include <linux/irqflags.h>
#include <mach/phone_board.h>

#include "keypad_ht.h"
#include "keypad_log.h"
#include "keypad_proto.h"

/* Implements the second protocol keypad_proto_start tries, exposed as a table of operations.
   Settings leave as one control byte through p10_control, so the watchdog, LED, line controls and
   initialisation share a single range of byte values. Reads go through ht_hw_recv, where the first
   byte on the wire lands at the highest index of the buffer. Version data has to be requested with
   p10_version_request and a wait before detection and the hardware version read it. The LED and
   watchdog values are stored only after a successful send, for the shared getters to return. */
#define P10_SEND_BITS 3
#define P10_VERSION_REQUEST 0
#define P10_CONTROL 1
#define P10_VERSION_WORD 0x1C20C
#define P10_VERSION_WORD_BITS 17
#define P10_DETECT 14
#define P10_DETECT_BITS 4
#define P10_READ_BITS 2
#define P10_VERSION 3
#define P10_EVENT 2
#define P10_TIME 1
#define P10_DETECT_WAIT_US 2000
#define P10_VERSION_WAIT_MS 2

#define P10_INIT_CTRL 236
#define P10_LED_ON 246
#define P10_LED_OFF 247
#define P10_WATCHDOG_MAX 200
/* This value stops the microcontroller's watchdog feeding: the board resets. */
#define P10_WATCHDOG_RESET 201
#define P10_WATCHDOG_RESET_CTRL 1

/* Values 0 to 200 are watchdog settings, 236 to 245 line controls, 246 and 247 the LED. The cast
   keeps the low 8 bits, so each caller has to check its range first. */
static int p10_control(int byte)
{
    u8 data = (u8)byte;

    return ht_hw_send(P10_CONTROL, P10_SEND_BITS, &data, 8);
}

static int p10_version_request(void)
{
    /* Low byte first: 0x1C20C becomes 0x0C, 0xC2, 0x01. With 17 bits to send, only bit 0 of the
       third byte belongs to the word. */
    u8 data[3] = { (u8)P10_VERSION_WORD, (u8)(P10_VERSION_WORD >> 8), (u8)(P10_VERSION_WORD >> 16) };

    return ht_hw_send(P10_VERSION_REQUEST, P10_SEND_BITS, data, P10_VERSION_WORD_BITS);
}

static int p10_detect(struct keypad_proto *proto)
{
    u8 answer[2] = { 0, 0 };

    (void)proto;
    if (p10_version_request())
        return -1;
    udelay(P10_DETECT_WAIT_US);
    if (ht_hw_recv(P10_DETECT, P10_DETECT_BITS, answer, 16))
        return -1;
    /* First byte on the wire 0, second 3 or less. */
    return answer[1] == 0 && answer[0] <= 3 ? 0 : -1;
}

static int p10_compat_fsk(struct keypad_proto *proto, int *raw)
{
    u32 word = 0;
    int rc = keypad_proto_recv_word20(P10_TIME, P10_READ_BITS, &word);

    (void)proto;
    if (!rc)
        *raw = (int)word;
    return rc;
}

static int p10_compat_led(struct keypad_proto *proto, int value)
{
    (void)proto;
    return p10_control(value ? P10_LED_ON : P10_LED_OFF);
}

static int p10_compat_watchdog(struct keypad_proto *proto, int value)
{
    (void)proto;
    return p10_control(value);
}

static int p10_init(struct keypad_proto *proto)
{
    int rc = p10_control(P10_INIT_CTRL);

    /* The compatibility hooks follow use_compatible at the moment of initialisation and are set
       even when the control byte failed; NULL marks them as not offered. */
    proto->compat_fsk = use_compatible ? p10_compat_fsk : NULL;
    proto->compat_led = use_compatible ? p10_compat_led : NULL;
    proto->compat_watchdog = use_compatible ? p10_compat_watchdog : NULL;
    return rc;
}

static int p10_swversion(struct keypad_proto *proto, u8 sw[KEYPAD_SW_BYTES])
{
    u8 buf[4] = { 0 };
    int rc = ht_hw_recv(P10_VERSION, P10_READ_BITS, buf, 32);
    int last = buf[0] & 0x7F;

    (void)proto;
    if (rc)
        return rc;
    /* Only a last wire byte of 1 to 7 (without its top bit) fills sw. For other values the call
       still returns 0 and leaves sw as the caller passed it. */
    if (last >= 1 && last <= 7) {
        sw[0] = 0;
        sw[1] = buf[1] & 7;
    }
    return 0;
}

/* The wire's bytes 1 to 8 land in buf[7] down to buf[0]: byte 3 is buf[5], 4 buf[4], 5 buf[3]. */
static int p10_hwversion(struct keypad_proto *proto, u8 hw[KEYPAD_HW_BYTES])
{
    u8 buf[8] = { 0 };
    int rc, a, f, b, c;

    (void)proto;
    rc = p10_version_request();
    if (rc)
        return rc;
    msleep(P10_VERSION_WAIT_MS);
    rc = ht_hw_recv(P10_VERSION, P10_READ_BITS, buf, 64);
    if (rc)
        return rc;
    a = buf[5];
    f = buf[4];
    b = f & 0x7F;
    if (b < 1 || b > 19)
        return 0;
    /* Collects three flags: bit 7 of f stays, bit 0 of f moves to bit 4, bit 3 of a moves to bit
       6. With a = 0x2D and f = 0x83, b is 3, c is 0xD0, hw[5] is 2 and hw[4] is 5; the last branch
       below then ends with hw[0] = 3. */
    c = (f & 0x80) | ((f & 1) << 4) | ((a << 3) & 0x40);
    hw[6] = 23;
    hw[5] = (u8)(a >> 4);
    hw[4] = (u8)(a & 7);
    hw[3] = (u8)c;
    if (b > 7 || hw[5] > 3) {
        hw[3] = (u8)(c | 0x88);
    } else if (b > 5 || hw[5] == 3) {
        hw[3] = (u8)(c | 4);
    } else {
        hw[2] = 0;
        hw[0] = (u8)b;
        hw[1] = 0;
        return 0;
    }
    if (b <= 5) {
        hw[2] = 0;
    } else {
        if (hw[5] != 0)
            hw[3] |= 1;
        hw[2] = buf[3];
    }
    hw[0] = (u8)b;
    hw[1] = 0;
    return 0;
}

static const struct {
    u8 code;
    u8 mapped;
} p10_events[] = {
    { 0x50, 206 }, { 0x51, 89 }, { 0xD0, 205 }, { 0xD1, 179 }, { 0xEC, 196 },
    { 0xED, 197 }, { 0xEE, 198 }, { 0xEF, 199 }, { 0xF0, 200 },
};

#define P10_KEY_LAST 0xDA
#define P10_RELEASE 0x80
#define P10_PRESS_OFFSET 90
#define P10_DIGIT_FIRST 0xDC
#define P10_DIGIT_LAST 0xEB
#define P10_DIGIT_OFFSET 40

/* Key presses as 90 + key, releases as the key, line digits as 180 to 195. */
static int p10_event(struct keypad_proto *proto)
{
    u8 code = 0;
    unsigned i;
    int rc = ht_hw_recv(P10_EVENT, P10_READ_BITS, &code, 8);

    if (rc)
        return rc;
    /* The table goes first because 0x50, 0x51, 0xD0 and 0xD1 also lie in the key range below and
       would otherwise be returned as keys. */
    for (i = 0; i < ARRAY_SIZE(p10_events); i++)
        if (p10_events[i].code == code)
            return p10_events[i].mapped;
    /* Bit 7 marks a release: 0x05 is a press and gives 95, 0x85 is its release and gives 5. */
    if (code <= P10_KEY_LAST)
        return code & P10_RELEASE ? code & 0x7F : (code & 0x7F) + P10_PRESS_OFFSET;
    /* 0xDC (220) gives 180 and 0xEB (235) gives 195, the digit codes the line code expects. 0xDB
       falls between the ranges and is reported as unknown. */
    if (code >= P10_DIGIT_FIRST && code <= P10_DIGIT_LAST)
        return code - P10_DIGIT_OFFSET;
    KEYPAD_ERR("unknown code[%d] recv at:%s", code, proto->name);
    return -1;
}

/* Values below 0 would go out as other control bytes: refused like those above 200. */
static int p10_set_watchdog(struct keypad_proto *proto, int value)
{
    unsigned long flags;
    int rc;

    if (value < 0 || (value > P10_WATCHDOG_MAX && value != P10_WATCHDOG_RESET))
        return -1;
    /* 201 itself is never sent: control byte 1 goes out instead, and the stored watchdog value
       stays as it was. */
    if (value == P10_WATCHDOG_RESET) {
        rc = p10_control(P10_WATCHDOG_RESET_CTRL);
        if (rc)
            return rc;
        /* Nothing else runs until the watchdog resets the board. */
        local_irq_save(flags);
        phone_board_halt();
        local_irq_restore(flags);
        return 0;
    }
    rc = p10_control(value);
    if (!rc)
        proto->watchdog = value;
    return rc;
}

static int p10_set_led(struct keypad_proto *proto, int value)
{
    /* Only bit 0 counts here, so 2 switches the LED off, whereas p10_compat_led takes any non-zero
       value as on. */
    int rc = p10_control(value & 1 ? P10_LED_ON : P10_LED_OFF);

    if (!rc)
        proto->led = value & 1;
    return rc;
}

static int p10_no_bklight(struct keypad_proto *proto, int level)
{
    (void)proto;
    (void)level;
    return -1;
}

static int p10_no_bklight_get(struct keypad_proto *proto, int *level)
{
    (void)proto;
    (void)level;
    return -1;
}

/* Line control values as callers pass them, with the control byte each one becomes. Value 16 gives
   236, the byte p10_init sends. A value not listed is refused with -1 and nothing is sent. */
static const struct {
    int value;
    int control;
} p10_line_controls[] = {
    { 16, 236 }, { 19, 237 }, { 20, 238 }, { 46, 239 }, { 47, 240 },
    { 50, 241 }, { 51, 242 }, { 52, 243 }, { 53, 244 }, { 41, 245 },
};

static int p10_line_ctrl(struct keypad_proto *proto, int value)
{
    unsigned i;

    (void)proto;
    for (i = 0; i < ARRAY_SIZE(p10_line_controls); i++) {
        if (p10_line_controls[i].value != value)
            continue;
        KEYPAD_TRACE("set_ctrl:%d", p10_line_controls[i].control);
        return p10_control(p10_line_controls[i].control);
    }
    KEYPAD_TRACE("set_ctrl:%d,invalid!", value);
    return -1;
}

static int p10_line_time(struct keypad_proto *proto, int time[KEYPAD_TIME_FIELDS])
{
    (void)proto;
    return keypad_proto_recv_time(P10_TIME, P10_READ_BITS, time);
}

/* The compat hooks are absent here because p10_init fills them in, and exit stays NULL, so a
   caller must test it before use. */
struct keypad_proto keypad_proto10 = {
    .name = "old style with 16bits|16+32bits",
    .detect = p10_detect,
    .init = p10_init,
    .event = p10_event,
    .hwversion = p10_hwversion,
    .swversion = p10_swversion,
    .set_watchdog = p10_set_watchdog,
    .get_watchdog = keypad_proto_stored_watchdog,
    .set_led = p10_set_led,
    .get_led = keypad_proto_stored_led,
    .set_bklight = p10_no_bklight,
    .get_bklight = p10_no_bklight_get,
    .line_ctrl = p10_line_ctrl,
    .line_time = p10_line_time,
};
