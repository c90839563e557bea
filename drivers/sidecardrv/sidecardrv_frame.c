/* Messages turned into frames: the protocol-00 rules per command and the protocol-01
 * transformation of code and check. */
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "sidecardrv_log.h"
#include "sidecardrv_proto.h"
#include "sidecardrv_stats.h"

/* Turns one message into the four segments of a link frame: command code, address, check and data,
   each with its length in bits. The protocol-00 frame comes first, from a table indexed by the
   message command; text items build their data bytes apart from it. For protocol 01 the finished
   frame is then rewritten in place, so the second step relies on the code, address and selector
   the first one left. No state is kept between calls, but a text message gets a flag set in the
   caller's record. */
#define SCD_CODE_BITS_00 4
#define SCD_CODE_BITS_01 5
#define SCD_ADDR_BITS 3
#define SCD_SELECTOR_BITS 2
#define SCD_ITEM_CHECK_BITS 5
#define SCD_CHECK_BITS 3
#define SCD_CODE_ITEM 11
#define SCD_SELECTOR_TEXT 0
#define SCD_SELECTOR_ICON 1
#define SCD_TEXT_HEADER 3

static u32 scd_data_init(const struct exp_msg *msg)
{
    (void)msg;
    /* Bits 16 and 17 are set, so the 18-bit field goes out as two ones followed by sixteen zeros. */
    return 0x30000;
}

static u32 scd_data_reset(const struct exp_msg *msg)
{
    (void)msg;
    return SCD_INDEX_RESET;
}

static u32 scd_data_report(const struct exp_msg *msg)
{
    (void)msg;
    return SCD_INDEX_REPORT;
}

static u32 scd_data_led(const struct exp_msg *msg)
{
    /* Four bits of state above six bits of row fill the 10-bit field: value 2 and row 5 give 2 *
       64 + 5 = 133. */
    return (msg->value & 0xF) << 6 | (msg->row & 0x3F);
}

static u32 scd_data_icon(const struct exp_msg *msg)
{
    /* Two bits of screen, six of value and five of row make the 13 bits: screen 1, value 2, row 3
       give 2048 + 64 + 3 = 2115. */
    return (msg->screen & 3u) << 11 | (msg->value & 0x3F) << 5 | (msg->row & 0x1F);
}

static u32 scd_data_bklight(const struct exp_msg *msg)
{
    return msg->value ? (msg->value / 25) & 3 : 0;
}

static u32 scd_data_contrast(const struct exp_msg *msg)
{
    /* Multiplying before dividing keeps the fraction: 50 gives 450 / 100 = 4 and 100 gives 9. */
    return (msg->value * 9 / 100) & 0xF;
}

static u32 scd_data_screen(const struct exp_msg *msg)
{
    return msg->screen & 3u;
}

static u32 scd_data_testmode(const struct exp_msg *msg)
{
    return msg->value & 7;
}

static u32 scd_data_control(const struct exp_msg *msg)
{
    /* Reset, report and LED share code 12 with this command, so the 10 data bits alone tell them
       apart; here the upper four stay 0. */
    return msg->value & 0x3F;
}

/* A command's protocol-00 frame: code, item selector (or none), data bits and data; a bare
 * frame is code 0 with address 0; a text item's data is built apart. */
struct scd_rule {
    /* Tells a refused command from a bare one, whose other fields are the same. */
    u8 known;
    u8 code;
    /* Signed, because 0 is the text selector and -1 has to mean that no selector is sent. */
    s8 selector;
    /* Must match the width the data function fills; higher bits of its result are not sent. */
    u8 bits;
    u32 (*data)(const struct exp_msg *msg);
};

#define SCD_BARE { 1, 0, -1, 0, NULL }
#define SCD_NONE { 0, 0, -1, 0, NULL }

/* Has one entry per command number, so a new command above EXP_CMD_BARE also needs a larger table
   and a new bound in scd_frame_00. */
static const struct scd_rule scd_rules[EXP_CMD_BARE + 1] = {
    [0] = SCD_NONE,
    [1] = SCD_BARE,
    [2] = SCD_BARE,
    [EXP_CMD_INIT] = { 1, 13, -1, 18, scd_data_init },
    [EXP_CMD_RESET] = { 1, 12, -1, 10, scd_data_reset },
    [5] = SCD_NONE,
    [EXP_CMD_REPORT] = { 1, 12, -1, 10, scd_data_report },
    [EXP_CMD_LED] = { 1, 12, -1, 10, scd_data_led },
    [8] = SCD_BARE,
    [EXP_CMD_ITEM] = { 1, SCD_CODE_ITEM, SCD_SELECTOR_TEXT, 0, NULL },
    [10] = SCD_BARE,
    [EXP_CMD_ICON] = { 1, SCD_CODE_ITEM, SCD_SELECTOR_ICON, 13, scd_data_icon },
    [12] = SCD_BARE,
    [EXP_CMD_BKLIGHT] = { 1, 10, -1, 2, scd_data_bklight },
    [14] = SCD_BARE,
    [EXP_CMD_CONTRAST] = { 1, 9, -1, 4, scd_data_contrast },
    [16] = SCD_BARE,
    [EXP_CMD_SCREEN] = { 1, 8, -1, 2, scd_data_screen },
    [18] = SCD_BARE,
    [EXP_CMD_TESTMODE] = { 1, 15, -1, 3, scd_data_testmode },
    [20] = SCD_BARE,
    [21] = SCD_BARE,
    [22] = SCD_BARE,
    [23] = SCD_BARE,
    [EXP_CMD_CONTROL] = { 1, 12, -1, 10, scd_data_control },
    [25] = SCD_BARE,
    [26 ... 29] = SCD_NONE,
    [EXP_CMD_BARE] = SCD_BARE,
};

static u8 scd_text_alignment(u32 flags)
{
    switch ((flags >> EXP_MSG_ALIGN_SHIFT) & EXP_MSG_SELECTOR_MASK) {
    case 1:
        return 0x40;
    case 2:
        return 0x80;
    case 4:
        return 0xC0;
    default:
        return 0;
    }
}

/* The bytes in wire order, stored last byte first (the data segment goes out from its top). */
static int scd_text_data(struct exp_msg *msg, struct sidecardrv_frame *frame)
{
    u8 wire[SCD_FRAME_DATA_MAX];
    int n, i;

    /* The bound keeps the copy below inside the wire buffer: 46 bytes of text and 3 of header make
       49. */
    if (msg->len > EXP_MSG_DATA_MAX || (msg->len && !msg->data))
        return -EINVAL;
    n = msg->len + SCD_TEXT_HEADER;
    /* The length byte counts the header too, itself included: five characters give 8. */
    wire[0] = (u8)n;
    /* The cast drops all but the low two bits of the screen. Screen 1, row 4 and position selector
       1 give 0x40 + 0x08 + 0x01 = 0x49. */
    wire[1] = (u8)(msg->screen << 6 | (msg->row & 0x1F) << 1 |
                   (((msg->flags >> EXP_MSG_POS_SHIFT) & EXP_MSG_SELECTOR_MASK) == 1));
    wire[2] = scd_text_alignment(msg->flags) | (msg->value & 0x3F);
    if (msg->len)
        memcpy(wire + SCD_TEXT_HEADER, msg->data, msg->len);
    for (i = 0; i < n; i++)
        frame->data.buf[n - 1 - i] = wire[i];
    frame->data.tx_len = 8 * n;
    msg->flags |= EXP_MSG_ACK;
    return 0;
}

/* The low byte goes first into the buffer and the link sends from the highest bit down: 10 bits of
   0x85 become 0x85, 0x00 and leave with bit 9 first. */
static void scd_data_word(struct sidecardrv_frame *frame, u32 data, int bits)
{
    int i;

    for (i = 0; i < (bits + 7) / 8; i++)
        frame->data.buf[i] = (u8)(data >> (8 * i));
    frame->data.tx_len = bits;
}

static int scd_frame_00(struct exp_msg *msg, struct sidecardrv_frame *frame)
{
    const struct scd_rule *rule = msg->cmd <= EXP_CMD_BARE ? &scd_rules[msg->cmd] : NULL;

    if (!rule || !rule->known) {
        SCD_ERR("unsuported cmd=%d", msg->cmd);
        SCD_COUNT(proto_overrun);
        return -EINVAL;
    }
    /* Also clears the receive lengths, so a caller expecting an answer has to set them after the
       conversion. */
    memset(frame, 0, sizeof(*frame));
    frame->cmd.word = rule->code;
    frame->cmd.tx_len = SCD_CODE_BITS_00;
    frame->addr.word = rule->code ? msg->hop & 7u : 0;
    frame->addr.tx_len = SCD_ADDR_BITS;
    if (rule->selector >= 0) {
        frame->check.word = (u32)rule->selector;
        frame->check.tx_len = SCD_SELECTOR_BITS;
    }
    if (msg->cmd == EXP_CMD_ITEM)
        return scd_text_data(msg, frame);
    if (rule->data)
        scd_data_word(frame, rule->data(msg), rule->bits);
    return 0;
}

/* Code c becomes (c AND 7) OR 0x10 with bit 3 set, else c OR 8; the check is the hop XOR
 * (c AND 7), or for text and icon frames ((hop XOR 3) << 2) OR the selector. */
static void scd_frame_01(struct sidecardrv_frame *frame)
{
    /* Both are read before the code is overwritten. Code 12 with hop 2 becomes 0x14 with check 2
       XOR 4 = 6; an icon for hop 2 gets check 1 * 4 + 1 = 5. */
    u32 code = frame->cmd.word, hop = frame->addr.word;

    frame->cmd.word = code & 8 ? (code & 7) | 0x10 : code | 8;
    frame->cmd.tx_len = SCD_CODE_BITS_01;
    /* A bare frame becomes code 8 and keeps its empty check segment. */
    if (!code)
        return;
    if (code == SCD_CODE_ITEM) {
        frame->check.word = ((hop ^ 3) & 7) << 2 | (frame->check.word & 3);
        frame->check.tx_len = SCD_ITEM_CHECK_BITS;
    } else {
        frame->check.word = (hop ^ (code & 7)) & 7;
        frame->check.tx_len = SCD_CHECK_BITS;
    }
}

/* Any protocol other than SCD_PROTO_01 yields the protocol-00 frame. On failure the frame may be
   partly filled and must not be sent. */
int sidecardrv_frame_from_msg(int proto, struct exp_msg *msg, struct sidecardrv_frame *frame)
{
    int rc;

    if (!msg || !frame) {
        SCD_ERR("argument is err");
        SCD_COUNT(proto_overrun);
        return -1;
    }
    rc = scd_frame_00(msg, frame);
    if (!rc && proto == SCD_PROTO_01)
        scd_frame_01(frame);
    return rc;
}
