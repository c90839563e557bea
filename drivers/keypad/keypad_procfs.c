/* The /proc/keypad entries: versions, log level, registers, LEDs and flicker, backlight,
 * watchdog, the microcontroller's versions and raw transfers, GPIO lines, key tests, the hook
 * level, and the compatible operations under compat/. */
#include <linux/errno.h>
#include <linux/gpio.h>
#include <linux/io.h>
#include <linux/string.h>

#include "drvkit_procfs.h"
#include "keypad_flick.h"
#include "keypad_ht.h"
#include "keypad_input.h"
#include "keypad_lcd.h"
#include "keypad_led.h"
#include "keypad_log.h"
#include "keypad_main.h"
#include "keypad_procfs.h"
#include "keypad_proto.h"

/* Writes are parsed from a copy of at most this many bytes less one. */
#define KEYPAD_PROC_TEXT 64
/* One line for each bit of the 32-bit LED word, whether or not an LED exists there. */
#define KEYPAD_LED_LINES 32
#define KEYPAD_FLICK_LINES 32
/* Limits for writes to lcd_bklight_pwm; they also keep the divisor freq / 5 well above 0. */
#define KEYPAD_PWM_MIN 50
#define KEYPAD_PWM_MAX 200

/* Logs of /proc entries, shown whatever the trace level. */
#define KEYPAD_PROC_LOG(fmt, ...) \
    do { \
        if (use_debug >= 0) \
            printk(KERN_INFO "keypad:" fmt "\n", ##__VA_ARGS__); \
    } while (0)

/* The versions last fetched. Reading the entries shows these bytes without asking the
   microcontroller; they are zeros until "update" is written. */
static u8 keypad_kept_hw[KEYPAD_HW_BYTES];
static u8 keypad_kept_sw[KEYPAD_SW_BYTES];

/* Windows of the registers the driver works with; reg touches nothing else. */
static const struct drvkit_reg_window keypad_reg_windows[] = {
    { 0xF8000000UL, 0x60 },   /* chip control and clocks */
    { 0xF8000118UL, 0x20 },   /* pin functions */
    { 0xF8002000UL, 0x100 },  /* LED matrix and backlight PWM */
    { 0xF8004000UL, 0x1000 }, /* GPIO banks */
    { 0xF800D000UL, 0x20 },   /* keypad controller */
};

#define KEYPAD_PROC_WRITE(name, action) DRVKIT_PROC_WRITE(name, action, KEYPAD_PROC_TEXT)

/* Read handlers that need just a format and its values. reg answers with an empty line, because
   the values act_reg reads go to the kernel log. */
DRVKIT_PROC_READ(read_ver, "Version :%s\nBuild at:%s %s\n", KEYPAD_VERSION, __DATE__, __TIME__)
DRVKIT_PROC_READ(read_dbg, "use_debug=%d\n", use_debug)
DRVKIT_PROC_READ(read_reg, "\n")
DRVKIT_PROC_READ(read_hookscan, "use_hookscan=%d\n", use_hookscan)
DRVKIT_PROC_READ(read_holtek_hw,
                 "holtek_hw=%d.%d.%d.%d.%d.%d.%d\ntry\necho update > /proc/keypad/holtek_hw\nto update.\n",
                 keypad_kept_hw[6], keypad_kept_hw[5], keypad_kept_hw[4], keypad_kept_hw[3],
                 keypad_kept_hw[2], keypad_kept_hw[1], keypad_kept_hw[0])
DRVKIT_PROC_READ(read_holtek_sw, "holtek_sw=%d.%d\n", keypad_kept_sw[0], keypad_kept_sw[1])
/* The formula has no value while the count is below 5. */
DRVKIT_PROC_READ(read_bklight_pwm, "freq=%d\n", use_maxbklight >= 5 ? 1000 / (use_maxbklight / 5) : 0)

static int keypad_lcd_level(void)
{
    int level = 0;

    /* The result is dropped: when the call stores nothing, the entry shows 0. */
    keypad_lcd_get(&level);
    return level;
}

static int keypad_watchdog_value(void)
{
    int value = 0;

    /* Without a current protocol, or with one that has no get_watchdog, the value stays 0 and is
       shown as such. */
    keypad_get_watchdog(&value);
    return value;
}

static int keypad_hook_level(void)
{
    /* use_hookgpio is -1 until the hook switch is set up; the entry then shows -1 instead of a
       level. */
    return gpio_is_valid(use_hookgpio) ? gpio_get_value(use_hookgpio) : -1;
}

static int keypad_fsk_raw(void)
{
    int raw = 0;

    /* The operation belongs to the current protocol; if that has none, the entry shows 0x00000000. */
    keypad_compat_fsk(&raw);
    return raw;
}

DRVKIT_PROC_READ(read_bklight, "backlight=%d\n", keypad_lcd_level())
DRVKIT_PROC_READ(read_watchdog, "watchdog=%d\n", keypad_watchdog_value())
DRVKIT_PROC_READ(read_hook_sta, "hook_sta=%d\n", keypad_hook_level())
DRVKIT_PROC_READ(read_fsk, "recv fsk=0x%08x\n", (unsigned int)keypad_fsk_raw())

static int read_led(char *page, char **start, long off, int count, int *eof, void *data)
{
    /* The word is taken once, so that the 32 lines describe the same moment. A line has at most 12
       characters, 384 in all, which fits the page. */
    u32 word = keypad_led_get(-1);
    int len = 0, i;

    (void)data;
    for (i = 0; i < KEYPAD_LED_LINES; i++)
        len += snprintf(page + len, PAGE_SIZE - len, "led%-2d : %s\n", i, (word >> i) & 1 ? "on" : "off");
    return drvkit_proc_window(page, start, off, count, eof, len);
}

static int read_led_flick(char *page, char **start, long off, int count, int *eof, void *data)
{
    struct keypad_flick_policy policies[KEYPAD_FLICK_SLOTS];
    /* n is the number of policies handed back; the loop below does not run for zero or a negative
       result. */
    int n = keypad_flick_get(policies, KEYPAD_FLICK_SLOTS), len, i;

    (void)data;
    len = snprintf(page, PAGE_SIZE, "policy? : resolution=%d ms,max polocy=%d\n",
                   keypad_flick_resolution(), KEYPAD_FLICK_SLOTS);
    /* KEYPAD_FLICK_LINES bounds the text even if the number of slots grows, as the page must hold
       all of it. */
    for (i = 0; i < n && i < KEYPAD_FLICK_LINES; i++)
        len += snprintf(page + len, PAGE_SIZE - len, "policy%-2d: 0x%08x=%d ms/%d ms\n", i,
                        policies[i].mask_low, policies[i].on_ms, policies[i].off_ms);
    return drvkit_proc_window(page, start, off, count, eof, len);
}

static int act_dbg(const char *text)
{
    int value;

    if (sscanf(text, "%d", &value) != 1)
        return -EINVAL;
    /* A negative level is ignored, so errors cannot be silenced through this entry. The write
       still succeeds, and the log line shows the level in force. */
    if (value >= 0)
        use_debug = value;
    KEYPAD_PROC_LOG("use_debug=%d", use_debug);
    return 0;
}

static int act_reg(const char *text)
{
    char cmd;
    unsigned int addr, value = 0;

    /* The value may be left out: "r 0xF800D000" is enough for a read. A "w" without a value writes
       0. */
    if (sscanf(text, "%c 0x%x 0x%x", &cmd, &addr, &value) < 2)
        return -EINVAL;
    KEYPAD_PROC_LOG("cmd[%c] addr[0x%08x] val[0x%08x]", cmd, addr, value);
    /* Another letter gets the help text and counts as a successful write, but it needs an address
       after it to come this far. */
    if (cmd != 'r' && cmd != 'R' && cmd != 'w' && cmd != 'W') {
        KEYPAD_PROC_LOG("help for /proc/keypad/reg:\n"
                        "  echo \"r 0x<addr> 0x0\" > /proc/keypad/reg\n"
                        "  echo \"w 0x<addr> 0x<val>\" > /proc/keypad/reg");
        return 0;
    }
    /* The address becomes a pointer below, so it must first lie in one of the windows. A refused
       address fails the write for both reads and writes. */
    if (!drvkit_reg_allowed(keypad_reg_windows, ARRAY_SIZE(keypad_reg_windows), addr)) {
        KEYPAD_ERR("reg 0x%08x is no register of the keypad", addr);
        return -EINVAL;
    }
    if (cmd == 'r' || cmd == 'R') {
        /* The result can be seen in the log alone, which needs use_debug at 0 or above. */
        value = readl((void __iomem *)(unsigned long)addr);
        KEYPAD_PROC_LOG("read 0x%08x => 0x%08x", addr, value);
    } else {
        writel(value, (void __iomem *)(unsigned long)addr);
        KEYPAD_PROC_LOG("write 0x%08x => 0x%08x", addr, value);
    }
    return 0;
}

static int act_led(const char *text)
{
    int number, index;
    unsigned int value;

    /* number is just a label for the log; index selects the LED. "3 3 0x1" lights bit 3, while "0
       -1 0x7" makes the whole word 7, leaving bits 0 to 2 on. */
    if (sscanf(text, "%d %d 0x%x", &number, &index, &value) != 3)
        return -EINVAL;
    if (index < 0)
        KEYPAD_PROC_LOG("set group  led%d 0x%08x", number, value);
    else
        KEYPAD_PROC_LOG("set signal led%d %s", number, value ? "on" : "off");
    /* The result of the transfer is not passed on, so the write succeeds even if the
       microcontroller did not answer. */
    keypad_led_set(index, value);
    return 0;
}

/* Clamps to the 16 bits of a policy time: -5 becomes 0 and 70000 becomes 65535, where a plain cast
   would wrap it to 4464. */
static u16 keypad_ms(int ms)
{
    return (u16)(ms < 0 ? 0 : ms > 0xFFFF ? 0xFFFF : ms);
}

/* Takes a mask and two times: "0x6 500 250" has bits 1 and 2 on for 500 ms and off for 250 ms. */
static int act_led_flick(const char *text)
{
    struct keypad_flick_policy policy = { 0, 0, 0, 0, 0 };
    unsigned int mask;
    int on, off;

    if (sscanf(text, "0x%x %d %d", &mask, &on, &off) != 3)
        return -EINVAL;
    /* An empty mask names no LED and serves as the stop command; the two times must still be
       present. */
    if (!mask)
        return keypad_flick_stop() < 0 ? -EFAULT : 0;
    policy.mask_low = mask;
    policy.on_ms = keypad_ms(on);
    policy.off_ms = keypad_ms(off);
    /* One policy is handed over per write. Only a negative result counts as failure. */
    return keypad_flick_set(&policy, 1) < 0 ? -EFAULT : 0;
}

static int act_bklight(const char *text)
{
    int level;

    if (sscanf(text, "%d", &level) != 1)
        return -EINVAL;
    /* Logs the level asked for; the level in force is read back through the same entry. */
    KEYPAD_PROC_LOG("backlight=%d", level);
    keypad_lcd_set(level);
    return 0;
}

static int act_bklight_pwm(const char *text)
{
    int freq;

    if (sscanf(text, "%d", &freq) != 1)
        return -EINVAL;
    /* A value out of range is logged and leaves the setting alone, yet the write is reported as
       done. */
    if (freq < KEYPAD_PWM_MIN || freq > KEYPAD_PWM_MAX) {
        KEYPAD_PROC_LOG("NOT support freq=%d,%d=>%d", freq, KEYPAD_PWM_MIN, KEYPAD_PWM_MAX);
        return 0;
    }
    KEYPAD_PROC_LOG("freq=%d", freq);
    /* Both divisions drop the remainder: 100 gives 1000 / 20 = 50, and reading turns 50 back into
       100. But 60 gives 1000 / 12 = 83, which reads back as 1000 / 16 = 62. */
    use_maxbklight = 1000 / (freq / 5);
    return 0;
}

static int act_watchdog(const char *text)
{
    int value;

    if (sscanf(text, "%d", &value) != 1)
        return -EINVAL;
    /* A negative number is accepted and does nothing, without a log line. */
    if (value >= 0) {
        KEYPAD_PROC_LOG("watchdog=%d", value);
        keypad_set_watchdog(value);
    }
    return 0;
}

static int act_hookscan(const char *text)
{
    int value;

    if (sscanf(text, "%d", &value) != 1)
        return -EINVAL;
    /* Zero and negative intervals keep the old one; the log line shows which interval holds. */
    if (value > 0)
        use_hookscan = value;
    KEYPAD_PROC_LOG("use_hookscan=%d(ms)", use_hookscan);
    return 0;
}

/* Accepts the bare word or the word with the newline that echo adds; "updates" is refused. text[6]
   is looked at only after six characters have matched, so it lies within the string. */
static int keypad_is_update(const char *text)
{
    return strncmp(text, "update", 6) == 0 && (text[6] == 0 || text[6] == '\n');
}

static int act_holtek_hw(const char *text)
{
    const u8 *hw = keypad_kept_hw;

    if (!keypad_is_update(text))
        return -EINVAL;
    /* The result is not tested. Without a current protocol the kept bytes stay unchanged and are
       logged again. */
    keypad_get_hwversion(keypad_kept_hw);
    KEYPAD_PROC_LOG("holtek_hw=%d.%d.%d.%d.%d.%d.%d", hw[6], hw[5], hw[4], hw[3], hw[2], hw[1], hw[0]);
    return 0;
}

static int act_holtek_sw(const char *text)
{
    /* Any other text leaves the kept version alone and fails the write. */
    if (!keypad_is_update(text))
        return -EINVAL;
    keypad_get_swversion(keypad_kept_sw);
    KEYPAD_PROC_LOG("holtek_sw=%d.%d", keypad_kept_sw[0], keypad_kept_sw[1]);
    return 0;
}

/* A raw transfer: commands of 1 to 32 bits, data of 0 to 32 bits. */
static int act_holtek_msg(const char *text)
{
    char letter;
    unsigned int cmd, data;
    int cmd_bits, data_bits;
    u8 bytes[4];

    /* All five fields are needed, for a receive too, where the data value is a placeholder: "r 0x5
       4 0x0 16". */
    if (sscanf(text, "%c 0x%x %d 0x%x %d", &letter, &cmd, &cmd_bits, &data, &data_bits) != 5)
        return -EINVAL;
    /* The upper limit of 32 data bits matches the four bytes of the buffer that the transfer works
       on. */
    if (cmd_bits < 1 || cmd_bits > HT_CMD_BITS_MAX || data_bits < 0 || data_bits > 32)
        return -EINVAL;
    if (letter == 'r' || letter == 'R') {
        /* Cleared first, so that bytes beyond a short answer count as 0 when the word is put
           together. */
        memset(bytes, 0, sizeof(bytes));
        /* The transfer goes straight to the hardware layer, without the protocol lock and without
           touching the values stored in the protocol. */
        ht_hw_recv((int)cmd, cmd_bits, bytes, data_bits);
        data = bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
        KEYPAD_PROC_LOG("recv cmd=0x%x cmd_len=%d data=0x%x data_len=%d", cmd, cmd_bits, data, data_bits);
        return 0;
    }
    if (letter == 's' || letter == 'S') {
        /* The lowest byte goes first: data 0x1234 with 16 bits is sent from the bytes 0x34, 0x12. */
        bytes[0] = (u8)data;
        bytes[1] = (u8)(data >> 8);
        bytes[2] = (u8)(data >> 16);
        bytes[3] = (u8)(data >> 24);
        KEYPAD_PROC_LOG("send cmd=0x%x cmd_len=%d data=0x%x data_len=%d", cmd, cmd_bits, data, data_bits);
        ht_hw_send((int)cmd, cmd_bits, bytes, data_bits);
        return 0;
    }
    return -EINVAL;
}

static int act_gpio(const char *text)
{
    char letter;
    int line, value;

    /* Three fields are needed even where the last is unused, as in "g 31 0". The line number is
       checked before any GPIO call sees it. */
    if (sscanf(text, "%c %d %d", &letter, &line, &value) != 3 || !gpio_is_valid(line))
        return -EINVAL;
    switch (letter) {
    case 'g':
        KEYPAD_PROC_LOG("[gpio:get]%d,%d", line, gpio_get_value(line));
        return 0;
    case 's':
        KEYPAD_PROC_LOG("[gpio:set]%d,%d", line, value);
        gpio_set_value(line, value);
        return 0;
    case 'd':
        KEYPAD_PROC_LOG("[gpio:dir]%d,%d", line, value);
        /* Non-zero makes the line an output that starts at 0; a following "s" command can raise
           it. Zero makes it an input. */
        if (value)
            gpio_direction_output(line, 0);
        else
            gpio_direction_input(line);
        return 0;
    }
    /* The letters are lower case only; others end here. */
    return -EINVAL;
}

static int act_key_test(const char *text)
{
    int code, state, extra;

    /* The third conversion exists to catch surplus input: "20 1" yields 2 and passes, "20 1 1"
       yields 3 and is refused. */
    if (sscanf(text, "%d %d %d", &code, &state, &extra) != 2)
        return -EINVAL;
    KEYPAD_TRACE("key test:%d %s...", code, state ? "down" : "up");
    /* Uses the same report call as the matrix interrupt but leaves that code's record of held keys
       alone, so a test press needs its own release: "20 1", then "20 0". */
    keypad_report_key((unsigned int)code, state != 0);
    return 0;
}

/* Exactly one number, 0 or more. */
static int keypad_one_value(const char *text, int *value)
{
    int extra;

    /* "5" converts one number and passes; "5 6" converts two and fails, as does "-1". The value is
       tested only after a conversion has stored it. */
    return sscanf(text, "%d %d", value, &extra) == 1 && *value >= 0;
}

static int act_compat_watchdog(const char *text)
{
    int value;

    if (!keypad_one_value(text, &value))
        return -EINVAL;
    KEYPAD_PROC_LOG("watchdog=%d", value);
    /* A protocol without this operation yields an error that is not passed on; the write still
       succeeds. */
    keypad_compat_watchdog(value);
    return 0;
}

static int act_compat_led(const char *text)
{
    int value;

    if (!keypad_one_value(text, &value))
        return -EINVAL;
    KEYPAD_PROC_LOG("led=%d", value);
    /* Goes to the current protocol, past the LED word that the led entry shows and sets. */
    keypad_compat_led(value);
    return 0;
}

/* Handlers tying the parsers above to their entries. ver and hook_sta share write_taken, having no
   action of their own. */
KEYPAD_PROC_WRITE(write_taken, drvkit_proc_taken)
KEYPAD_PROC_WRITE(write_dbg, act_dbg)
KEYPAD_PROC_WRITE(write_reg, act_reg)
KEYPAD_PROC_WRITE(write_led, act_led)
KEYPAD_PROC_WRITE(write_led_flick, act_led_flick)
KEYPAD_PROC_WRITE(write_bklight, act_bklight)
KEYPAD_PROC_WRITE(write_bklight_pwm, act_bklight_pwm)
KEYPAD_PROC_WRITE(write_watchdog, act_watchdog)
KEYPAD_PROC_WRITE(write_hookscan, act_hookscan)
KEYPAD_PROC_WRITE(write_holtek_hw, act_holtek_hw)
KEYPAD_PROC_WRITE(write_holtek_sw, act_holtek_sw)
KEYPAD_PROC_WRITE(write_holtek_msg, act_holtek_msg)
KEYPAD_PROC_WRITE(write_gpio, act_gpio)
KEYPAD_PROC_WRITE(write_key_test, act_key_test)
KEYPAD_PROC_WRITE(write_compat_watchdog, act_compat_watchdog)
KEYPAD_PROC_WRITE(write_compat_led, act_compat_led)

static const struct drvkit_proc_entry keypad_entries[] = {
    { "ver", read_ver, write_taken },
    { "dbg", read_dbg, write_dbg },
    { "reg", read_reg, write_reg },
    { "led", read_led, write_led },
    { "led_flick", read_led_flick, write_led_flick },
    { "lcd_bklight", read_bklight, write_bklight },
    { "lcd_bklight_pwm", read_bklight_pwm, write_bklight_pwm },
    { "watchdog", read_watchdog, write_watchdog },
    { "hookscan", read_hookscan, write_hookscan },
    { "holtek_hw", read_holtek_hw, write_holtek_hw },
    { "holtek_sw", read_holtek_sw, write_holtek_sw },
    { "holtek_msg", NULL, write_holtek_msg },
    { "gpio", NULL, write_gpio },
    { "key_test", NULL, write_key_test },
    { "hook_sta", read_hook_sta, write_taken },
};

/* Under /proc/keypad/compat. */
static const struct drvkit_proc_entry keypad_compat_entries[] = {
    { "watchdog", NULL, write_compat_watchdog },
    { "led", NULL, write_compat_led },
    { "fsk", read_fsk, NULL },
};

/* These stay NULL for directories that were not made, which is how the exit knows what to remove. */
static struct proc_dir_entry *keypad_dir;
static struct proc_dir_entry *keypad_compat_dir;
static struct proc_dir_entry *keypad_pstn_dir;
/* One slot for each row of the table, in the same order; table and array must go to make and
   remove together. */
static struct proc_dir_entry *keypad_made[ARRAY_SIZE(keypad_entries)];
static struct proc_dir_entry *keypad_compat_made[ARRAY_SIZE(keypad_compat_entries)];

void keypad_procfs_init(void)
{
    keypad_dir = proc_mkdir("keypad", NULL);
    /* With a NULL parent, proc_mkdir would put compat directly under /proc, so it is tried only
       inside an existing keypad directory. */
    if (keypad_dir)
        keypad_compat_dir = proc_mkdir("compat", keypad_dir);
    keypad_pstn_dir = proc_mkdir("pstn", NULL);
    drvkit_proc_make(keypad_dir, keypad_entries, ARRAY_SIZE(keypad_entries), keypad_made);
    drvkit_proc_make(keypad_compat_dir, keypad_compat_entries, ARRAY_SIZE(keypad_compat_entries),
                     keypad_compat_made);
}

void keypad_procfs_exit(void)
{
    /* Entries go before the directories that hold them, and compat before its parent keypad. */
    drvkit_proc_remove(keypad_compat_dir, keypad_compat_entries, ARRAY_SIZE(keypad_compat_entries),
                       keypad_compat_made);
    drvkit_proc_remove(keypad_dir, keypad_entries, ARRAY_SIZE(keypad_entries), keypad_made);
    if (keypad_pstn_dir)
        remove_proc_entry("pstn", NULL);
    if (keypad_compat_dir)
        remove_proc_entry("compat", keypad_dir);
    if (keypad_dir)
        remove_proc_entry("keypad", NULL);
    /* Forgets the directories, so that a further call does not remove them twice. */
    keypad_pstn_dir = keypad_compat_dir = keypad_dir = NULL;
}
