/* The two protocol descriptors, discovery, detection, control frames, message transfers and
 * the reading and decoding of module events. */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "sidecardrv_log.h"
#include "sidecardrv_proto.h"
#include "sidecardrv_stats.h"

/* Finds out which of two bit-level protocols the attached modules answer to, then uses that choice
   for messages, control frames and events. Discovery must succeed first: until then the other
   transfers count an overrun and return -EFAULT. Each exchange runs between a select and a release
   of the link. Events are decoded after the release and handed to the caller's sink, and a module
   coming online is asked for a report from within that decoding. The chosen descriptor is the only
   state and has no lock here. */
#define SCD_DETECT_ANSWER 0xA
#define SCD_DETECT_BITS 4
#define SCD_DISCOVERY_STEP 2
#define SCD_EVENT_TYPE_BITS 3
#define SCD_EVENT_HOP_BITS 3
#define SCD_EVENT_VERSION 1
#define SCD_EVENT_STATUS 2
#define SCD_EVENT_ACK 4
#define SCD_STATUS_BITS 8
#define SCD_VERSION_BITS 40
#define SCD_STATUS_ONLINE 0x30
#define SCD_STATUS_OFFLINE 0x31
#define SCD_STATUS_SIGNAL 0x33
#define SCD_STATUS_KEY_UP 0x3F

struct scd_proto {
    int id;
    int weight;
    int settle_ms;
    /* Detection: code, address and check sent before the 4-bit answer. */
    struct sidecardrv_word detect_cmd, detect_addr, detect_check;
    /* Event read: the bits sent, and the check bits received after type and hop. */
    struct sidecardrv_word event_cmd;
    int event_check_bits;
};

/* In each brace the first number is the word sent, the second its length in bits and the third the
   bits to receive. The second protocol's detection thus sends 0x16 in 5 bits, 0 in 3 and 6 in 3,
   then takes 4 bits back. */
static const struct scd_proto scd_protos[] = {
    { SCD_PROTO_00, 5, 5, { 0xE, 4, SCD_DETECT_BITS }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 1, 0 }, 0 },
    { SCD_PROTO_01, 10, 10, { 0x16, 5, SCD_DETECT_BITS }, { 0, 3, 0 }, { 6, 3, 0 }, { 1, 2, 0 }, 3 },
};

static const struct scd_proto *scd_current;

int sidecardrv_proto_init(void)
{
    scd_current = NULL;
    return 0;
}

void sidecardrv_proto_exit(void)
{
    scd_current = NULL;
}

int sidecardrv_proto_current(void)
{
    return scd_current ? scd_current->id : SCD_PROTO_NONE;
}

/* Gives 1 for the expected answer, 0 for another one and the link's own code when the transfer
   fails. Callers therefore compare with 1 and do not test for nonzero. */
static int scd_detect(const struct scd_proto *p)
{
    struct sidecardrv_frame frame;
    int rc;

    memset(&frame, 0, sizeof(frame));
    frame.cmd = p->detect_cmd;
    frame.addr = p->detect_addr;
    frame.check = p->detect_check;
    sidecardrv_hw_select();
    rc = sidecardrv_hw_recv(&frame);
    sidecardrv_hw_release();
    if (rc)
        return rc;
    return (frame.cmd.word & 0xF) == SCD_DETECT_ANSWER;
}

int sidecardrv_proto_discovery(void)
{
    int weight = 0, i;

    for (i = 0; i < (int)ARRAY_SIZE(scd_protos); i++)
        weight += scd_protos[i].weight;
    SCD_TRACE("discovery %d %d,...", (int)ARRAY_SIZE(scd_protos), weight);
    /* The weights add up to 15 and fall by 2 a round, so 15, 13 and so on to 1 make 8 rounds. With
       both pauses of 5 and 10 ms, a fruitless pass sleeps at least 120 ms. */
    for (; weight > 0; weight -= SCD_DISCOVERY_STEP) {
        for (i = 0; i < (int)ARRAY_SIZE(scd_protos); i++) {
            if (scd_detect(&scd_protos[i]) == 1) {
                scd_current = &scd_protos[i];
                return scd_current->id;
            }
            msleep(scd_protos[i].settle_ms);
        }
        SCD_COUNT(proto_dis_overrun);
    }
    /* An earlier choice stays in place after a failed pass, as only a match, the init and the exit
       write it. */
    SCD_COUNT(proto_dis_failed);
    return -1;
}

int sidecardrv_proto_online(void)
{
    if (!scd_current) {
        SCD_COUNT(proto_overrun);
        return -EFAULT;
    }
    /* A failed transfer also reads as 0, not online; the negative result is kept for the case
       without a protocol. */
    return scd_detect(scd_current) == 1;
}

static int scd_transfer(struct exp_msg *msg, int receive)
{
    struct sidecardrv_frame frame;
    int rc;

    if (!scd_current) {
        SCD_COUNT(proto_overrun);
        return -EFAULT;
    }
    /* Translated before the link is selected, so a message that does not fit the protocol never
       reaches the wire. */
    if (sidecardrv_frame_from_msg(scd_current->id, msg, &frame)) {
        SCD_WARN("unable to translate message,%p", msg);
        if (receive)
            SCD_COUNT(proto_rx_error);
        else
            SCD_COUNT(proto_tx_error);
        return -EINVAL;
    }
    sidecardrv_hw_select();
    rc = receive ? sidecardrv_hw_recv(&frame) : sidecardrv_hw_send(&frame);
    sidecardrv_hw_release();
    return rc;
}

static int scd_control(int hop, int cmd)
{
    struct exp_msg msg;
    int rc;

    if (!scd_current) {
        SCD_COUNT(proto_overrun);
        return -EFAULT;
    }
    memset(&msg, 0, sizeof(msg));
    msg.hop = (u16)hop;
    msg.cmd = (u16)cmd;
    rc = scd_transfer(&msg, 0);
    /* The pause follows a failed frame as well, so callers must be able to sleep. */
    msleep(scd_current->settle_ms);
    return rc;
}

int sidecardrv_proto_report(int hop)
{
    return scd_control(hop, EXP_CMD_REPORT);
}

int sidecardrv_proto_reset(int hop)
{
    return scd_control(hop, EXP_CMD_RESET);
}

int sidecardrv_proto_send_msg(struct exp_msg *msg)
{
    return scd_transfer(msg, 0);
}

/* Any frame converts back into its message. */
int sidecardrv_proto_recv_msg(struct exp_msg *msg)
{
    return scd_transfer(msg, 1);
}

static void scd_status(sidecardrv_event_sink sink, int hop, u8 byte)
{
    /* The top two bits are dropped, so 0xF0 counts as 0x30, online. The sink gets a pointer to
       this local byte and must use or copy it before returning. */
    u8 code = byte & 0x3F;

    switch (code) {
    case SCD_STATUS_ONLINE:
        sink(SCD_EV_ONLINE, hop, &code, 1);
        /* Sent after the sink has heard of the module; a failure to send it does not change the
           event's result. */
        sidecardrv_proto_report(hop);
        break;
    case SCD_STATUS_OFFLINE:
        sink(SCD_EV_OFFLINE, hop, &code, 1);
        break;
    case SCD_STATUS_SIGNAL:
        sink(SCD_EV_SIGNAL, hop, &code, 1);
        break;
    case SCD_STATUS_KEY_UP:
        sink(SCD_EV_KEY_UP, hop, &code, 1);
        break;
    default:
        /* Any remaining code is a key press with the code as its data, whereas a release carries
           just 0x3F and does not say which key. */
        sink(SCD_EV_KEY_DOWN, hop, &code, 1);
        break;
    }
}

int sidecardrv_proto_read_event(sidecardrv_event_sink sink)
{
    struct sidecardrv_frame head, more;
    int type, hop, bits, rc;

    if (!scd_current) {
        SCD_COUNT(proto_overrun);
        return -EFAULT;
    }
    memset(&head, 0, sizeof(head));
    head.cmd = scd_current->event_cmd;
    head.cmd.rx_len = SCD_EVENT_TYPE_BITS;
    head.addr.rx_len = SCD_EVENT_HOP_BITS;
    head.check.rx_len = scd_current->event_check_bits;
    sidecardrv_hw_select();
    rc = sidecardrv_hw_recv(&head);
    type = head.cmd.word & 7;
    hop = head.addr.word & 7;
    /* An acknowledgement has no data, so its length is 0 and the second read is skipped. */
    bits = type == SCD_EVENT_STATUS ? SCD_STATUS_BITS : type == SCD_EVENT_VERSION ? SCD_VERSION_BITS : 0;
    if (!rc && type != SCD_EVENT_STATUS && type != SCD_EVENT_VERSION && type != SCD_EVENT_ACK) {
        sidecardrv_hw_release();
        SCD_WARN("invalid cmd from hop,%d", hop);
        SCD_COUNT(proto_rx_error);
        return -1;
    }
    memset(&more, 0, sizeof(more));
    more.data.rx_len = bits;
    /* Read under the same selection as the head, because these bits continue the same event. */
    if (!rc && bits)
        rc = sidecardrv_hw_recv(&more);
    /* Released before decoding, since the report sent for an online module selects the link again. */
    sidecardrv_hw_release();
    if (rc)
        return rc;
    if (type == SCD_EVENT_STATUS) {
        scd_status(sink, hop, more.data.buf[0]);
    } else if (type == SCD_EVENT_ACK) {
        SCD_TRACE("on ack...");
        sink(SCD_EV_ACK, hop, NULL, 0);
    } else {
        /* The version bytes go out as two events: the first two as software version, the third as
           hardware version. */
        sink(SCD_EV_SWVER, hop, &more.data.buf[0], 2);
        sink(SCD_EV_HWVER, hop, &more.data.buf[2], 1);
    }
    return 0;
}
