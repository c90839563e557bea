/* The module models: identification table, key maps, LED and line maps and the fix-ups. */
#include <linux/errno.h>
#include <linux/kernel.h>

#include "sidecardrv_log.h"
#include "sidecardrv_model.h"

/* Turns an identification byte into a type number, and that number then selects the table or
   arithmetic for key and message positions. Key lookup writes through its two pointers and leaves
   zeros there on failure. The message fix-up rewrites row and column in place, so it may run only
   once per message: a second pass would take an LED number for a row. The tables are constant and
   no state is kept between calls. */
#define SCD_ROWS 10
#define SCD_PAVO_COLS 4
#define SCD_LYRA_COLS 2
#define SCD_LYRA_KEYS 20

static const struct {
    u8 id;
    int type;
} scd_ids[] = {
    { 0x10, SCD_TYPE_PAVO }, { 0x11, SCD_TYPE_PAVO_VARIANT }, { 0x20, SCD_TYPE_LYRA },
    { 0x21, SCD_TYPE_LYRA_VARIANT }, { 0x30, SCD_TYPE_ADAPTER }, { 0x42, SCD_TYPE_VELA },
};

/* Pavo keys 32 to 39 (below 32: row index mod 8, column 3 - index / 8). */
static const u8 scd_pavo_keys_high[8][2] = {
    { 0, 0 }, { 0, 0 }, { 8, 3 }, { 8, 2 }, { 9, 2 }, { 8, 1 }, { 9, 0 }, { 8, 0 },
};
#define SCD_PAVO_KEYS 40
#define SCD_VELA_KEYS 22

/* Indexed by row * 4 + column: row 2, column 1 is entry 9, which gives LED 21. */
static const u8 scd_pavo_leds[SCD_ROWS * SCD_PAVO_COLS] = {
    28, 19, 9,  0, 29, 20, 10, 1, 30, 21, 11, 2, 31, 22, 12, 3,  32, 23, 13, 4,
    33, 24, 14, 5, 34, 25, 15, 6, 35, 26, 16, 7, 36, 27, 17, 8, 37, 255, 18, 255,
};

int sidecardrv_model_type(u8 id)
{
    int i;

    for (i = 0; i < (int)ARRAY_SIZE(scd_ids); i++)
        if (scd_ids[i].id == id)
            return scd_ids[i].type;
    SCD_ERR("unindentify sidecardrv device 0x%08x", id);
    return SCD_TYPE_UNKNOWN;
}

/* The first 20 keys fill two columns of ten rows, so key 13 is row 3, column 1. Later ones, which
   only a larger key count lets through, lie side by side in row 10: key 21 is row 10, column 1. */
static int scd_lyra_key(int index, int keys, int *row, int *col)
{
    if (index < 0 || index >= keys)
        return -EFAULT;
    *row = index < SCD_LYRA_KEYS ? index % SCD_ROWS : SCD_ROWS;
    *col = index < SCD_LYRA_KEYS ? index / SCD_ROWS : index - SCD_LYRA_KEYS;
    return 0;
}

/* Key 13 gives row 5, column 2 by arithmetic; key 34 gives row 8, column 3 from the table. */
static int scd_pavo_key(int index, int *row, int *col)
{
    if (index < 0 || index >= SCD_PAVO_KEYS)
        return -EFAULT;
    if (index < 32) {
        *row = index % 8;
        *col = 3 - index / 8;
    } else {
        *row = scd_pavo_keys_high[index - 32][0];
        *col = scd_pavo_keys_high[index - 32][1];
    }
    return 0;
}

int sidecardrv_model_key(int type, int index, int *row, int *col)
{
    int rc;

    *row = 0;
    *col = 0;
    switch (type) {
    case SCD_TYPE_PAVO:
    case SCD_TYPE_PAVO_VARIANT:
        rc = scd_pavo_key(index, row, col);
        break;
    case SCD_TYPE_LYRA:
    case SCD_TYPE_LYRA_VARIANT:
        rc = scd_lyra_key(index, SCD_LYRA_KEYS, row, col);
        break;
    case SCD_TYPE_VELA:
        rc = scd_lyra_key(index, SCD_VELA_KEYS, row, col);
        break;
    case SCD_TYPE_ADAPTER:
        /* Succeeds for any index with the zeros set above, so only the return value tells this
           from a refusal. */
        return 0;
    default:
        SCD_ERR("unindentify sidecardrv device %d", type);
        return -EFAULT;
    }
    if (rc) {
        *row = 0;
        *col = 0;
    }
    return rc;
}

static int scd_place(struct exp_msg *msg, int value)
{
    msg->row = (u16)value;
    msg->col = 0;
    return 0;
}

static int scd_refuse(struct exp_msg *msg)
{
    msg->row = 0;
    msg->col = 0;
    return -EINVAL;
}

/* Lyra and Vela: LED r of column 0, LED 19 - r of column 1; lines are the positions. */
static int scd_fix_lyra(struct exp_msg *msg)
{
    int pos;

    if (msg->cmd != EXP_CMD_LED && msg->cmd != EXP_CMD_ITEM && msg->cmd != EXP_CMD_ICON)
        return 0;
    if (msg->row >= SCD_ROWS || msg->col >= SCD_LYRA_COLS)
        return scd_refuse(msg);
    /* Row 3, column 1 is position 7 for items and icons, but LED 19 - 3 = 16, as the second
       column's LEDs count upwards from the bottom row. */
    pos = msg->row * SCD_LYRA_COLS + msg->col;
    if (msg->cmd == EXP_CMD_LED)
        return scd_place(msg, msg->col ? 2 * SCD_ROWS - 1 - msg->row : msg->row);
    return scd_place(msg, pos);
}

static int scd_fix_pavo(struct exp_msg *msg)
{
    if (msg->cmd != EXP_CMD_LED)
        return 0;
    if (msg->row >= SCD_ROWS || msg->col >= SCD_PAVO_COLS)
        return scd_refuse(msg);
    return scd_place(msg, scd_pavo_leds[msg->row * SCD_PAVO_COLS + msg->col]);
}

int sidecardrv_model_fix_msg(int type, struct exp_msg *msg)
{
    switch (type) {
    case SCD_TYPE_PAVO:
    case SCD_TYPE_PAVO_VARIANT:
        return scd_fix_pavo(msg);
    case SCD_TYPE_LYRA:
    case SCD_TYPE_LYRA_VARIANT:
    case SCD_TYPE_VELA:
        return scd_fix_lyra(msg);
    case SCD_TYPE_ADAPTER:
        return 0;
    default:
        SCD_ERR("unindentify sidecardrv device %d", type);
        return -EINVAL;
    }
}
