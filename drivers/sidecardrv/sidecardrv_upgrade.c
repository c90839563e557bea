/* The module firmware upgrade: microcontroller families, speed-test codes, request frames and
 * the exchange with the bootloader from the sync byte to the finish request. */
#include <linux/errno.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "sidecardrv_hw.h"
#include "sidecardrv_log.h"
#include "sidecardrv_uart.h"
#include "sidecardrv_upgrade.h"

/* Programs a module over a software UART: sidecardrv_upgrade copies the image out of user memory,
   claims the link and, with interrupts off, lets scd_exchange run a state machine. Each sound
   answer runs the step that scd_steps holds for the current state; the step sends the next request
   and returns the next state. Steps, checks and the receive loop share scd_up, which holds the
   state, the image position and the last block's checksum. */
#define SCD_SYNC 0x7F
#define SCD_FRAME_END 0x16
/* The two head bytes the checksum leaves out: 0x46 + 0xB9. */
#define SCD_CHECK_SKEW 0xFF
#define SCD_BAUD_FIRST 1200
#define SCD_BAUD_FINAL 9600
#define SCD_SPEED_MARK 0x28
#define SCD_ERASE_PAYLOAD 133
#define SCD_ERASE_COUNTDOWN 115
#define SCD_BLOCK_HEADER 6
/* One past the last index of scd_steps, so scd_exchange has to return in this state before it
   looks up a step. */
#define SCD_STATE_DONE 6

enum {
    SCD_CMD_OPTIONS = 0x50,
    SCD_CMD_SPEED_TEST = 0x8F,
    SCD_CMD_SPEED_CONFIRM = 0x8E,
    SCD_CMD_ERASE = 0x84,
    SCD_CMD_BLOCK = 0x00,
    SCD_CMD_FINISH = 0x69,
};

/* What differs between the microcontroller families 1 to 3. */
static const struct scd_family {
    uint8_t options[6];
    uint8_t speed_tail;
    uint8_t erase_mode;
    uint8_t finish[6];
} scd_families[] = {
    { { 0x08, 0x00, 0x36, 0x01, 0xD2, 0x86 }, 0x81, 0x34, { 0x08, 0x00, 0x36, 0x01, 0xD2, 0x86 } },
    { { 0x07, 0x00, 0x36, 0x01, 0xD1, 0xD0 }, 0x80, 0x34, { 0x08, 0x00, 0x36, 0x01, 0xD2, 0x86 } },
    { { 0x09, 0x00, 0x36, 0x01, 0xE2, 0x84 }, 0x80, 0x14, { 0x09, 0x00, 0x36, 0x01, 0xE2, 0x84 } },
};

/* The family of each hop-0 type 0 to 5. */
static const int scd_type_family[] = { 1, 2, 3, 1, 2, 2 };

/* The family1 codes differ from the others only at 115200 and 9600 baud. */
static const struct {
    int baud;
    uint8_t code[4];
    uint8_t family1[4];
} scd_baud_codes[] = {
    { 115200, { 0xC0, 0xEF, 0x3F, 0x22 }, { 0xC0, 0xF3, 0x3F, 0x1A } },
    { 57600, { 0xC0, 0xE6, 0x3F, 0x34 }, { 0xC0, 0xE6, 0x3F, 0x34 } },
    { 38400, { 0xC0, 0xD9, 0x3F, 0x4E }, { 0xC0, 0xD9, 0x3F, 0x4E } },
    { 28800, { 0xC0, 0xCC, 0x3F, 0x68 }, { 0xC0, 0xCC, 0x3F, 0x68 } },
    { 19200, { 0xC0, 0xB2, 0x3F, 0x9C }, { 0xC0, 0xB2, 0x3F, 0x9C } },
    { 14400, { 0xC0, 0x98, 0x3F, 0xD0 }, { 0xC0, 0x98, 0x3F, 0xD0 } },
    { 9600, { 0xC0, 0x30, 0x3F, 0xFE }, { 0xC0, 0x64, 0x3F, 0xFE } },
    { 4800, { 0xC0, 0x7E, 0x3F, 0xFE }, { 0xC0, 0x7E, 0x3F, 0xFE } },
    { 2400, { 0x80, 0xCC, 0x7F, 0x68 }, { 0x80, 0xCC, 0x7F, 0x68 } },
    { 1200, { 0x80, 0x98, 0x7F, 0xD0 }, { 0x80, 0x98, 0x7F, 0xD0 } },
};

/* One upgrade at a time: the state lives while the link is claimed. */
static struct scd_upgrade {
    int state;
    int family;
    const uint8_t *image;
    unsigned int len;
    /* Image bytes sent so far, which is also the offset of the next block; never above len. */
    unsigned int pos;
    uint8_t rx[SCD_UART_RX_MAX];
    uint8_t block[SCD_UPGRADE_BLOCK];
    uint8_t block_sum;
    int blocks_acked;
    int idle_reads;
    uint8_t frame[SCD_UPGRADE_FRAME_MAX];
} scd_up;

int sidecardrv_upgrade_baud_code(int family, int baud, uint8_t code[4])
{
    unsigned int i;

    memset(code, 0, 4);
    for (i = 0; i < ARRAY_SIZE(scd_baud_codes); i++) {
        if (scd_baud_codes[i].baud == baud) {
            memcpy(code, family == 1 ? scd_baud_codes[i].family1 : scd_baud_codes[i].code, 4);
            return 0;
        }
    }
    SCD_PLAIN(KERN_ERR "%02x %02x %02x %02x \n", code[0], code[1], code[2], code[3]);
    return -EINVAL;
}

static unsigned int scd_sum(const uint8_t *bytes, int count)
{
    unsigned int sum = 0;
    int i;

    for (i = 0; i < count; i++)
        sum += bytes[i];
    return sum;
}

int sidecardrv_upgrade_frame(uint8_t command, const uint8_t *payload, int count,
                             uint8_t frame[SCD_UPGRADE_FRAME_MAX])
{
    static const uint8_t head[] = { 0x46, 0xB9, 0x6A, 0x00 };
    int n = sizeof(head);
    unsigned int check;

    memcpy(frame, head, sizeof(head));
    /* The length leaves out the first two bytes: 6 payload bytes give 13 in a frame of 15. The
       count must not exceed 134, the room the frame buffer leaves for a payload. */
    frame[n++] = (uint8_t)(count + SCD_UPGRADE_FRAME_OVERHEAD - 2);
    frame[n++] = command;
    memcpy(frame + n, payload, (size_t)count);
    n += count;
    /* For the options request of family 1, 0x6A, length 0x0D, command 0x50 and a payload sum of
       0x197 add up to 0x25E, stored high byte first as 02 5E. */
    check = (scd_sum(frame, n) - SCD_CHECK_SKEW) & 0xFFFF;
    frame[n++] = (uint8_t)(check >> 8);
    frame[n++] = (uint8_t)check;
    frame[n++] = SCD_FRAME_END;
    return n;
}

static void scd_request(struct scd_upgrade *u, uint8_t command, const uint8_t *payload, int count)
{
    sidecardrv_uart_send(u->frame, sidecardrv_upgrade_frame(command, payload, count, u->frame));
}

static const struct scd_family *scd_fam(const struct scd_upgrade *u)
{
    return &scd_families[u->family - 1];
}

/* Steps run on the bootloader's answer in each state: the next state. */
static int scd_step_options(struct scd_upgrade *u)
{
    scd_request(u, SCD_CMD_OPTIONS, scd_fam(u)->options, sizeof(scd_fam(u)->options));
    return 1;
}

static int scd_step_speed_test(struct scd_upgrade *u)
{
    uint8_t payload[6];

    if (sidecardrv_upgrade_baud_code(u->family, SCD_BAUD_FINAL, payload))
        return u->state;
    payload[4] = SCD_SPEED_MARK;
    payload[5] = scd_fam(u)->speed_tail;
    scd_request(u, SCD_CMD_SPEED_TEST, payload, sizeof(payload));
    /* The request has to leave at the old speed; only its answer is read at 9600 baud, with bits
       of 104 us instead of 833. */
    sidecardrv_uart_set_baud(SCD_BAUD_FINAL);
    return 2;
}

static int scd_step_speed_confirm(struct scd_upgrade *u)
{
    uint8_t payload[5];

    if (sidecardrv_upgrade_baud_code(u->family, SCD_BAUD_FINAL, payload))
        return u->state;
    payload[3]++;
    payload[4] = SCD_SPEED_MARK;
    /* This one request goes out at 1200 baud again, while its answer and the later traffic use
       9600. */
    sidecardrv_uart_set_baud(SCD_BAUD_FIRST);
    scd_request(u, SCD_CMD_SPEED_CONFIRM, payload, sizeof(payload));
    sidecardrv_uart_set_baud(SCD_BAUD_FINAL);
    return 3;
}

static int scd_step_erase(struct scd_upgrade *u)
{
    /* The image length goes in high byte first, so 5000 bytes become 13 88. The initializer zeroes
       the rest of the payload, which supplies the zero bytes before the countdown. */
    uint8_t payload[SCD_ERASE_PAYLOAD] = { 0xFF, 0x00, (uint8_t)(u->len >> 8), (uint8_t)u->len, 0x00,
                                           scd_fam(u)->erase_mode };
    int i;

    /* Twelve zero bytes, then a count down from 0x80. */
    for (i = 0; i < SCD_ERASE_COUNTDOWN; i++)
        payload[SCD_ERASE_PAYLOAD - SCD_ERASE_COUNTDOWN + i] = (uint8_t)(0x80 - i);
    scd_request(u, SCD_CMD_ERASE, payload, sizeof(payload));
    return 4;
}

/* The next up to 128 image bytes, zero-padded, at their offset in the image. */
static void scd_send_block(struct scd_upgrade *u)
{
    uint8_t payload[SCD_BLOCK_HEADER + SCD_UPGRADE_BLOCK] = { 0x00, 0x00, (uint8_t)(u->pos >> 8), (uint8_t)u->pos,
                                                              0x00, SCD_UPGRADE_BLOCK };
    /* An image of 300 bytes goes out as 128, 128 and 44 bytes, the last block filled up with 84
       zeros. */
    unsigned int take = min(u->len - u->pos, (unsigned int)SCD_UPGRADE_BLOCK);

    memset(u->block, 0, sizeof(u->block));
    memcpy(u->block, u->image + u->pos, take);
    /* The padding is part of the sum; only the low byte is kept, as scd_block_acked compares it
       with a single answer byte. */
    u->block_sum = (uint8_t)scd_sum(u->block, SCD_UPGRADE_BLOCK);
    memcpy(payload + SCD_BLOCK_HEADER, u->block, sizeof(u->block));
    scd_request(u, SCD_CMD_BLOCK, payload, sizeof(payload));
    /* Advances by the image bytes taken, not the block size, so pos ends exactly at len and len -
       pos cannot wrap below zero. */
    u->pos += take;
}

static int scd_step_first_block(struct scd_upgrade *u)
{
    scd_send_block(u);
    return 5;
}

static int scd_step_next_block(struct scd_upgrade *u)
{
    /* Runs after the previous block was acknowledged, so state 5 repeats until pos reaches len;
       the finish request then leads to state 6. */
    if (u->pos < u->len) {
        scd_send_block(u);
        return 5;
    }
    scd_request(u, SCD_CMD_FINISH, scd_fam(u)->finish, sizeof(scd_fam(u)->finish));
    return SCD_STATE_DONE;
}

static int (*const scd_steps[])(struct scd_upgrade *u) = {
    scd_step_options, scd_step_speed_test, scd_step_speed_confirm,
    scd_step_erase,   scd_step_first_block, scd_step_next_block,
};

/* Bytes on one line: an answer's aligned, a block's spaced. */
static void scd_dump(const uint8_t *bytes, int count, int block)
{
    int i;

    for (i = 0; i < count; i++)
        SCD_PLAIN(block ? "%x  " : "%3x ", bytes[i]);
    SCD_PLAIN("\n");
}

/* An answer of as many bytes as its length says, ending with 0x16 and its checksum. */
static int scd_answer_consistent(const uint8_t *rx, int count)
{
    return count > 4 && count == rx[4] + 2;
}

static int scd_answer_sound(const uint8_t *rx, int count)
{
    /* Needs scd_answer_consistent to have passed: with at least 5 bytes, count - 3 and the indexes
       below stay inside the answer. */
    unsigned int check = (scd_sum(rx, count - 3) - SCD_CHECK_SKEW) & 0xFFFF;

    return rx[count - 1] == SCD_FRAME_END && check == ((unsigned int)rx[count - 3] << 8 | rx[count - 2]);
}

/* The answer to a block carries the bootloader's checksum of it in byte 6. */
static int scd_block_acked(struct scd_upgrade *u, int count)
{
    if (count > 6 && u->rx[6] == u->block_sum) {
        u->blocks_acked++;
        return 1;
    }
    SCD_PLAIN(KERN_ERR "%x!\n", count > 6 ? u->rx[6] : 0);
    SCD_PLAIN(KERN_ERR "%x!,%d,%d\n", u->block_sum, 0, 1);
    SCD_PLAIN(KERN_ERR "j = %d!\n", u->blocks_acked);
    scd_dump(u->block, SCD_UPGRADE_BLOCK, 1);
    return 0;
}

/* The exchange, state 0 to the finish; a bootloader that stays silent or only sends frames
 * that are no answer ends it after SCD_UPGRADE_IDLE_READS reads. */
static int scd_exchange(struct scd_upgrade *u)
{
    static const uint8_t sync = SCD_SYNC;
    int count;

    for (;;) {
        if (u->idle_reads >= SCD_UPGRADE_IDLE_READS) {
            SCD_PLAIN(KERN_ERR "15s timeout!\n");
            return 0;
        }
        /* The sync byte is repeated before each read until a first sound answer arrives; later
           requests go out once and are not resent. */
        if (u->state == 0)
            sidecardrv_uart_send(&sync, 1);
        count = sidecardrv_uart_recv_frame(u->rx);
        if (!count) {
            u->idle_reads++;
            continue;
        }
        /* A short or overlong answer ends the upgrade at once, while one of the right length with
           a bad checksum or end byte only counts as an idle read. */
        if (!scd_answer_consistent(u->rx, count)) {
            SCD_PLAIN(KERN_ERR "\niDataLen = %3d \n ", count);
            scd_dump(u->rx, count, 0);
            return 0;
        }
        if (!scd_answer_sound(u->rx, count)) {
            u->idle_reads++;
            continue;
        }
        u->idle_reads = 0;
        if (u->state == 0)
            SCD_PLAIN(KERN_INFO "updating!\n");
        /* In state 5 the last request was a block, so its acknowledgement is checked before the
           next block overwrites block_sum. A mismatch ends the upgrade without a retry. */
        if (u->state == 5 && !scd_block_acked(u, count))
            return 0;
        SCD_PLAIN(KERN_INFO "cmd[%d]\n", u->state);
        if (u->state == SCD_STATE_DONE) {
            SCD_PLAIN(KERN_INFO "updating success!\n");
            return 1;
        }
        u->state = scd_steps[u->state](u);
    }
}

int sidecardrv_upgrade(int type, const void *image, unsigned int len)
{
    struct sidecardrv_wiring lines;
    struct scd_upgrade *u = &scd_up;
    unsigned long flags;
    uint8_t *copy;
    int family, rc;

    /* Type 4 gives family 2, for example; types below 0 or above 5 are turned away before anything
       is allocated. */
    family = type >= 0 && type < (int)ARRAY_SIZE(scd_type_family) ? scd_type_family[type] : -1;
    if (family < 0) {
        SCD_PLAIN(KERN_ERR "get hop type err!\n");
        return -EFAULT;
    }
    /* Allocation and the copy from user memory may sleep, so both are done before interrupts go
       off. */
    copy = kmalloc(len, GFP_KERNEL);
    if (!copy) {
        SCD_PLAIN(KERN_ERR "Application Memory Failed!\n");
        return -ENOMEM;
    }
    if (copy_from_user(copy, image, len)) {
        kfree(copy);
        return -ENOMEM;
    }
    if (sidecardrv_hw_claim(&lines)) {
        kfree(copy);
        return -EFAULT;
    }
    /* The UART times its bits with busy waits; an interrupt on this CPU could stretch a bit and
       garble the byte. */
    local_irq_save(flags);
    SCD_PLAIN(KERN_INFO "sidecardrv_start_download\n");
    memset(u, 0, sizeof(*u));
    u->family = family;
    u->image = copy;
    u->len = len;
    sidecardrv_uart_init(lines.sdao, lines.sdai, SCD_BAUD_FIRST);
    rc = scd_exchange(u);
    local_irq_restore(flags);
    sidecardrv_hw_unclaim();
    /* Freed only now because scd_exchange reads the blocks from it through u->image. */
    kfree(copy);
    return rc;
}
