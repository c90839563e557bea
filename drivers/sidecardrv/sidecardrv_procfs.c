/* The /proc/sidecardrv entries: version, log level, registers, statistics, the hops' versions,
 * messages queued to single hops, the queue count, the link's frequency and timing, and GPIO
 * lines. */
#include <linux/errno.h>
#include <linux/gpio.h>
#include <linux/io.h>
#include <linux/string.h>

#include "drvkit_procfs.h"
#include "sidecardrv_hw.h"
#include "sidecardrv_log.h"
#include "sidecardrv_main.h"
#include "sidecardrv_msg.h"
#include "sidecardrv_procfs.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_task.h"

/* Writes are parsed from a copy of at most this many bytes less one. */
#define SCD_PROC_TEXT 128
/* The text of hop_item is read into this many bytes at most (with its zero). */
#define SCD_ITEM_TEXT 64
/* The width must stay one below SCD_ITEM_TEXT: sscanf adds the closing zero after up to 63
   characters. */
#define SCD_ITEM_TEXT_FORMAT "%63s"
/* Combined with the typed address by OR, so it can only set bits: 0x58000118 and 0xF8000118 both
   become 0xF8000118. */
#define SCD_REG_BASE 0xA0000000UL

/* Logs of /proc entries, shown whatever the trace level. */
#define SCD_PROC_LOG(fmt, ...) \
    do { \
        if (SCD_LEVEL() >= 0) \
            printk(KERN_INFO "sidecardrv:" fmt "\n", ##__VA_ARGS__); \
    } while (0)

/* Registers the driver works with; reg touches nothing else. */
static const struct drvkit_reg_window scd_reg_windows[] = {
    { 0xF8000118UL, 0x20 }, /* pin functions */
    { 0xF8004410UL, 4 },    /* GPIO bank 0: interrupt enable and clear */
    { 0xF800441CUL, 4 },
    { 0xF8004C10UL, 4 },    /* GPIO bank 1 */
    { 0xF8004C1CUL, 4 },
};

/* Gives each write entry the same text limit, so the parsers below share one bound. */
#define SCD_PROC_WRITE(name, action) DRVKIT_PROC_WRITE(name, action, SCD_PROC_TEXT)

DRVKIT_PROC_READ(read_ver, "Version :%s\nBuild at:%s %s\n", SIDECARDRV_VERSION, __DATE__, __TIME__)
DRVKIT_PROC_READ(read_dbg, "use_debug=%d\n", SCD_LEVEL())
DRVKIT_PROC_READ(read_reg, "\n")
DRVKIT_PROC_READ(read_msg_count, "msg count=%d\n", sidecardrv_task_msg_count())
DRVKIT_PROC_READ(read_hw_freq, "get hw freq=%d\n", sidecardrv_hw_get_freq())
DRVKIT_PROC_READ(read_hop_led, "help for hop led:\necho hop row col val > /proc/sidecardrv/hop_led\n"
                               "row:0 - 9\ncol:0 - 1\nval:0 - 15\n")
DRVKIT_PROC_READ(read_hop_item, "help for hop item:\necho hop screen row col val data_len data_string > "
                                "/proc/sidecardrv/hop_item\nscr:0 - 1\nrow:0 - 9\ncol:0 - 1\nval:0 - 15\n"
                                "len:0 - 64\n")
DRVKIT_PROC_READ(read_hop_icon, "help for hop icon:\necho hop screen row col val > /proc/sidecardrv/hop_icon\n"
                                "scr:0 - 1\nrow:0 - 9\ncol:0 - 1\nval:0 - 15\n")

static int read_hw_cfg(char *page, char **start, long off, int count, int *eof, void *data)
{
    int cs_start = 0, cs_stop = 0, clk_hold = 0;

    (void)data;
    /* The three values start at zero, so the line below has defined numbers to print even for one
       that this call leaves alone. */
    sidecardrv_hw_get_cfg(&cs_start, &cs_stop, &clk_hold);
    return drvkit_proc_window(page, start, off, count, eof,
                              snprintf(page, PAGE_SIZE, "get hw cfg,cs_start=%d,cs_stop=%d,clk_hold=%d\n",
                                       cs_start, cs_stop, clk_hold));
}

/* Prints one counter per line, pairing name and value by the same index. */
static int read_statistics(char *page, char **start, long off, int count, int *eof, void *data)
{
    int len = 0, i;

    (void)data;
    /* snprintf returns the length the text would have had, so len can reach or pass PAGE_SIZE when
       the page fills. The test ends the loop before the room left could wrap into a huge unsigned
       size. */
    for (i = 0; i < SIDECARDRV_STATS_COUNT && len < (int)PAGE_SIZE; i++)
        len += snprintf(page + len, PAGE_SIZE - len, "%-24s:%d\n", sidecardrv_stats_name(i),
                        sidecardrv_stats_value(i));
    return drvkit_proc_window(page, start, off, count, eof, len);
}

/* Shared by the hardware and software version entries, which differ only in the getter they pass.
   The count in the first line comes from the task, while the loop lists all EXP_HOPS places
   whatever that count is. */
static int scd_hop_versions(char *page, int (*get)(int hop, u32 *version))
{
    int len = snprintf(page, PAGE_SIZE, "hop number=%d\n", sidecardrv_task_hops()), hop;
    u32 v;

    for (hop = 0; hop < EXP_HOPS && len < (int)PAGE_SIZE; hop++) {
        get(hop, &v);
        /* The lowest byte is printed first: 0x04030201 shows as 1.2.3.4. */
        len += snprintf(page + len, PAGE_SIZE - len, "hop%d=%u.%u.%u.%u\n", hop, v & 0xFF, (v >> 8) & 0xFF,
                        (v >> 16) & 0xFF, v >> 24);
    }
    return len;
}

static int read_hop_hwver(char *page, char **start, long off, int count, int *eof, void *data)
{
    (void)data;
    return drvkit_proc_window(page, start, off, count, eof, scd_hop_versions(page, sidecardrv_task_hwver));
}

static int read_hop_swver(char *page, char **start, long off, int count, int *eof, void *data)
{
    (void)data;
    return drvkit_proc_window(page, start, off, count, eof, scd_hop_versions(page, sidecardrv_task_swver));
}

static int act_dbg(const char *text)
{
    int level;

    if (sscanf(text, "%d", &level) != 1)
        return -EINVAL;
    /* A negative number is accepted without being stored, so this entry cannot silence the errors;
       the log line then shows the level still in force. The atomic store pairs with the atomic
       load in SCD_LEVEL, as other threads read the level while it changes. */
    if (level >= 0)
        __atomic_store_n(&use_debug, level, __ATOMIC_RELAXED);
    SCD_PROC_LOG("use_debug=%d", SCD_LEVEL());
    return 0;
}

/* Reads or writes one 32-bit register, with the result going to the kernel log and not back to the
   writer. All three fields are needed even for a read, and both numbers need their 0x prefix, as
   in "r 0xF8000118 0x0". */
static int act_reg(const char *text)
{
    unsigned long addr;
    unsigned int a, value;
    char op;

    if (sscanf(text, "%c 0x%x 0x%x", &op, &a, &value) != 3)
        return -EINVAL;
    addr = SCD_REG_BASE | a;
    SCD_PROC_LOG("cmd[%c] addr[0x%08lx] val[0x%08x]", op, addr, value);
    /* The letter is checked before the address, so an unknown letter brings the help text and
       success even when the address lies outside the windows. */
    if (op != 'r' && op != 'R' && op != 'w' && op != 'W') {
        SCD_PROC_LOG("help for /proc/sidecardrv/reg:\necho r 0xaddr 0x0 > /proc/sidecardrv/reg\n"
                     "echo w 0xaddr 0xvalue > /proc/sidecardrv/reg");
        return 0;
    }
    /* The check takes the address after the OR, which is the one accessed below. That address is
       used directly as a kernel virtual address, without ioremap, so a window added to the table
       must already be mapped there. */
    if (!drvkit_reg_allowed(scd_reg_windows, ARRAY_SIZE(scd_reg_windows), addr)) {
        SCD_PROC_LOG("no register at 0x%08lx", addr);
        return -EINVAL;
    }
    if (op == 'r' || op == 'R') {
        SCD_PROC_LOG("read 0x%08lx => 0x%08x", addr, readl((void __iomem *)addr));
    } else {
        writel(value, (void __iomem *)addr);
        SCD_PROC_LOG("write 0x%08lx => 0x%08x", addr, value);
    }
    return 0;
}

static int act_statistics(const char *text)
{
    (void)text;
    sidecardrv_stats_clear();
    return 0;
}

static int act_update(const char *text)
{
    /* Only the first six characters are compared, so the newline that echo appends does no harm. */
    return strncmp(text, "update", 6) ? -EINVAL : 0;
}

/* One message to a hop, queued like an asynchronous request; a failure to queue is taken. */
static int scd_queue_to_hop(int hop, int cmd, int screen, int row, int col, int value)
{
    struct exp_msg *msg = sidecardrv_msg_new();

    /* Success is returned although nothing was queued; sidecardrv_msg_new has already counted the
       lack of memory. */
    if (!msg)
        return 0;
    /* The u16 fields keep the low 16 bits of what was typed: -1 becomes 0xFFFF. The fields not set
       here keep what sidecardrv_msg_new gave them. */
    msg->hop = (u16)hop;
    msg->cmd = (u16)cmd;
    msg->screen = (u16)screen;
    msg->row = (u16)row;
    msg->col = (u16)col;
    msg->value = (u32)value;
    msg->flags = EXP_MSG_SEND;
    /* The message must not be touched after this call, since once it is queued the task thread may
       take and free it. */
    sidecardrv_task_send_safe(msg, 0);
    return 0;
}

static int act_hop_init(const char *text)
{
    int hop;
    unsigned int value;

    if (sscanf(text, "%d 0x%x", &hop, &value) != 2)
        return -EINVAL;
    SCD_PROC_LOG("init hop=%d,0x%08x", hop, value);
    /* The value passes through int and back to u32 without losing bits, so 0xFFFFFFFF arrives
       unchanged. */
    return scd_queue_to_hop(hop, EXP_CMD_INIT, 0, 0, 0, (int)value);
}

static int act_hop_reset(const char *text)
{
    int hop;

    /* Text after the number is ignored, here and in the other parsers that end with a number. */
    if (sscanf(text, "%d", &hop) != 1)
        return -EINVAL;
    SCD_PROC_LOG("reset hop=%d", hop);
    return scd_queue_to_hop(hop, EXP_CMD_RESET, 0, 0, 0, 0);
}

/* Writing "1 3 0 1" queues an LED message for hop 1 with row 3, column 0 and value 1; with fewer
   than four numbers nothing is queued. */
static int act_hop_led(const char *text)
{
    int hop, row, col, value;

    if (sscanf(text, "%d %d %d %d", &hop, &row, &col, &value) != 4)
        return -EINVAL;
    SCD_PROC_LOG("set led,hop=%d,row=%d,col=%d,val=%d", hop, row, col, value);
    return scd_queue_to_hop(hop, EXP_CMD_LED, 0, row, col, value);
}

/* The length and text are read, the item goes out without text. */
static int act_hop_item(const char *text)
{
    int hop, screen, row, col, value, len;
    char data[SCD_ITEM_TEXT];

    /* The text must be present for the count of seven to be reached, even though it is not sent.
       It ends at the first blank, and len is used for the log line alone. */
    if (sscanf(text, "%d %d %d %d %d %d " SCD_ITEM_TEXT_FORMAT, &hop, &screen, &row, &col, &value, &len,
               data) != 7)
        return -EINVAL;
    SCD_PROC_LOG("set item,hop=%d,scr=%d,row=%d,col=%d,val=%d,len=%d", hop, screen, row, col, value, len);
    return scd_queue_to_hop(hop, EXP_CMD_ITEM, screen, row, col, value);
}

static int act_hop_icon(const char *text)
{
    int hop, screen, row, col, value;

    /* The same order as for an item, but without length and text, so five numbers are enough. */
    if (sscanf(text, "%d %d %d %d %d", &hop, &screen, &row, &col, &value) != 5)
        return -EINVAL;
    SCD_PROC_LOG("set item,hop=%d,scr=%d,row=%d,col=%d,val=%d", hop, screen, row, col, value);
    return scd_queue_to_hop(hop, EXP_CMD_ICON, screen, row, col, value);
}

/* The entries of a hop and one value: the command, and whether the value is the screen. */
static int scd_hop_value(const char *text, const char *what, int cmd, int is_screen)
{
    int hop, value;

    if (sscanf(text, "%d %d", &hop, &value) != 2)
        return -EINVAL;
    SCD_PROC_LOG("set %s,hop=%d,val=%d", what, hop, value);
    /* The number goes into one field and the other stays 0: "2 1" sends screen 1 with value 0 from
       hop_screen, but screen 0 with value 1 from hop_bklight. */
    return scd_queue_to_hop(hop, cmd, is_screen ? value : 0, 0, 0, is_screen ? 0 : value);
}

static int act_hop_bklight(const char *text)
{
    return scd_hop_value(text, "bklight", EXP_CMD_BKLIGHT, 0);
}

static int act_hop_contrast(const char *text)
{
    return scd_hop_value(text, "contrast", EXP_CMD_CONTRAST, 0);
}

static int act_hop_screen(const char *text)
{
    /* The one entry of this group that passes 1, since its number selects a screen and is not a
       setting. */
    return scd_hop_value(text, "screen", EXP_CMD_SCREEN, 1);
}

static int act_hop_testmode(const char *text)
{
    return scd_hop_value(text, "testmode", EXP_CMD_TESTMODE, 0);
}

static int act_hw_freq(const char *text)
{
    int hz;

    if (sscanf(text, "%d", &hz) != 1)
        return -EINVAL;
    SCD_PROC_LOG("set hw freq=%d", hz);
    /* The link's answer becomes the result of the write, so a refused frequency reaches the writer
       as an error. */
    return sidecardrv_hw_set_freq(hz);
}

static int act_hw_cfg(const char *text)
{
    int cs_start, cs_stop, clk_hold;

    /* The three timings are set together, so changing one means writing the other two again;
       hw_cfg shows them in this same order. */
    if (sscanf(text, "%d %d %d", &cs_start, &cs_stop, &clk_hold) != 3)
        return -EINVAL;
    SCD_PROC_LOG("set hw cfg,cs_start=%d,cs_stop=%d,clk_hold=%d", cs_start, cs_stop, clk_hold);
    return sidecardrv_hw_set_cfg(cs_start, cs_stop, clk_hold);
}

static int act_gpio(const char *text)
{
    int line, value;
    char op;

    /* The parse comes first in the condition because line has no value until it succeeds. The
       third number is needed for 'g' too, which ignores it. */
    if (sscanf(text, "%c %d %d", &op, &line, &value) != 3 || !gpio_is_valid(line))
        return -EINVAL;
    switch (op) {
    case 'g':
        SCD_PROC_LOG("[gpio:get]%d,%d", line, gpio_get_value(line));
        return 0;
    case 's':
        SCD_PROC_LOG("[gpio:set]%d,%d", line, value);
        /* Sets the level only. A line that is still an input needs 'd' first, for example "d 5 1"
           and then "s 5 1". */
        gpio_set_value(line, value);
        return 0;
    case 'd':
        SCD_PROC_LOG("[gpio:dir]%d,%d", line, value);
        /* Nonzero makes the line an output that starts low, and zero makes it an input; the number
           is a direction here, not a level. */
        return value ? gpio_direction_output(line, 0) : gpio_direction_input(line);
    default:
        return -EINVAL;
    }
}

SCD_PROC_WRITE(write_taken, drvkit_proc_taken)
SCD_PROC_WRITE(write_dbg, act_dbg)
SCD_PROC_WRITE(write_reg, act_reg)
SCD_PROC_WRITE(write_statistics, act_statistics)
SCD_PROC_WRITE(write_update, act_update)
SCD_PROC_WRITE(write_hop_init, act_hop_init)
SCD_PROC_WRITE(write_hop_reset, act_hop_reset)
SCD_PROC_WRITE(write_hop_led, act_hop_led)
SCD_PROC_WRITE(write_hop_item, act_hop_item)
SCD_PROC_WRITE(write_hop_icon, act_hop_icon)
SCD_PROC_WRITE(write_hop_bklight, act_hop_bklight)
SCD_PROC_WRITE(write_hop_contrast, act_hop_contrast)
SCD_PROC_WRITE(write_hop_screen, act_hop_screen)
SCD_PROC_WRITE(write_hop_testmode, act_hop_testmode)
SCD_PROC_WRITE(write_hw_freq, act_hw_freq)
SCD_PROC_WRITE(write_hw_cfg, act_hw_cfg)
SCD_PROC_WRITE(write_gpio, act_gpio)

static const struct drvkit_proc_entry scd_entries[] = {
    { "ver", read_ver, write_taken },
    { "dbg", read_dbg, write_dbg },
    { "reg", read_reg, write_reg },
    { "statistics", read_statistics, write_statistics },
    { "hop_hwver", read_hop_hwver, write_update },
    { "hop_swver", read_hop_swver, write_update },
    { "hop_init", NULL, write_hop_init },
    { "hop_reset", NULL, write_hop_reset },
    { "hop_led", read_hop_led, write_hop_led },
    { "hop_item", read_hop_item, write_hop_item },
    { "hop_icon", read_hop_icon, write_hop_icon },
    { "hop_bklight", NULL, write_hop_bklight },
    { "hop_contrast", NULL, write_hop_contrast },
    { "hop_screen", NULL, write_hop_screen },
    { "hop_testmode", NULL, write_hop_testmode },
    { "msg_count", read_msg_count, write_taken },
    { "hw_freq", read_hw_freq, write_hw_freq },
    { "hw_cfg", read_hw_cfg, write_hw_cfg },
    { "gpio", NULL, write_gpio },
};

static struct proc_dir_entry *scd_dir;
/* Sized from the table and passed with it both to the making and to the removal, so the three stay
   in step when an entry is added. */
static struct proc_dir_entry *scd_made[ARRAY_SIZE(scd_entries)];

void sidecardrv_procfs_init(void)
{
    scd_dir = proc_mkdir("sidecardrv", NULL);
    drvkit_proc_make(scd_dir, scd_entries, ARRAY_SIZE(scd_entries), scd_made);
}

void sidecardrv_procfs_exit(void)
{
    /* The entries go before their directory, which has to be empty when it is removed. */
    drvkit_proc_remove(scd_dir, scd_entries, ARRAY_SIZE(scd_entries), scd_made);
    /* The directory pointer is NULL when the entries were never made, as with use_procfs at 0, and
       then there is no directory to remove. */
    if (scd_dir)
        remove_proc_entry("sidecardrv", NULL);
    /* Cleared so that a repeated stop does not remove the directory twice. */
    scd_dir = NULL;
}
