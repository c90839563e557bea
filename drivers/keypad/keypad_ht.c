/* The keypad microcontroller's link: line set-up, bit timing from the clock frequency, and
 * transfers bracketed by chip select under the link lock. */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/gpio.h>
#include <linux/mutex.h>

#include "keypad_ht.h"
#include "keypad_log.h"

/* Drives a serial link by setting GPIO levels and busy-waiting between them. Initialisation
   derives the delays, claims the lines and prepares the mutex, and must come before any transfer.
   Send and receive share one frame: ht_select takes the mutex, asserts chip select and clocks out
   the command, the data bits follow, and ht_release ends the frame and drops the mutex. Each
   ht_select therefore needs its ht_release. */
#define HT_CS_IDLE 1
#define HT_CLK_IDLE 1
#define HT_SDA_IDLE 1
/* The data line carries the bit itself; a high level reads as 1. */
#define HT_TX_REF 1
#define HT_RX_REF 1

struct ht_hw {
    struct mutex lock;
    int initialised;
    int freq;
    int half;
    int quarter;
    int extra_high;
    int extra_low;
};

static struct ht_hw ht = { .freq = HT_FREQ_HZ };

static const struct {
    unsigned gpio;
    const char *label;
    int idle;
} ht_lines[] = {
    { HT_CS_GPIO, "ht_cs", HT_CS_IDLE },
    { HT_CLK_GPIO, "ht_clk", HT_CLK_IDLE },
    /* Data out and in share the line: requested once, switched between output and input. */
    { HT_SDA_GPIO, "ht_sdao", HT_SDA_IDLE },
};

int ht_hw_set_freq(int hz)
{
    int period, shortest = ht.extra_high + ht.extra_low + 2 * HT_CLK_HOLD_MIN_US;

    /* The zero test comes first to protect the division. With both extras at 0 the shortest period
       is 120 us, so 8333 Hz passes and 8334 Hz, cut to 119 us, is refused with the old timing
       kept. */
    if (hz <= 0 || 1000000 / hz < shortest) {
        KEYPAD_ERR("unsuported clock freq=%d,max freq=%d", hz, 1000000 / shortest);
        return -EFAULT;
    }
    period = 1000000 / hz;
    ht.freq = hz;
    /* At 6000 Hz the period is 166 us, which gives a half of 83 and a quarter of 41. */
    ht.half = (period - ht.extra_high - ht.extra_low) / 2;
    ht.quarter = (period - ht.extra_high - ht.extra_low) / 4;
    KEYPAD_TRACE("ht hw freq=%dHz,clk_hold=%d,sda_hold=%d", hz, ht.half, ht.quarter);
    return 0;
}

int ht_hw_half_period(void)
{
    return ht.half;
}

static void ht_free_lines(int count)
{
    /* Takes the number of lines obtained and frees them backwards: a failure at index 2 frees 1,
       then 0. */
    while (count-- > 0)
        gpio_free(ht_lines[count].gpio);
}

int ht_hw_init(void)
{
    int i, rc;

    rc = ht_hw_set_freq(HT_FREQ_HZ);
    if (rc)
        return rc;
    for (i = 0; i < (int)ARRAY_SIZE(ht_lines); i++) {
        rc = gpio_request(ht_lines[i].gpio, ht_lines[i].label);
        if (rc) {
            ht_free_lines(i);
            return rc;
        }
        gpio_direction_output(ht_lines[i].gpio, 0);
    }
    for (i = 0; i < (int)ARRAY_SIZE(ht_lines); i++)
        gpio_set_value(ht_lines[i].gpio, ht_lines[i].idle);
    /* One select pulse brings the microcontroller's receiver to the start of a frame. */
    gpio_set_value(HT_CS_GPIO, !HT_CS_IDLE);
    udelay(HT_CS_SETUP_US);
    gpio_set_value(HT_CS_GPIO, HT_CS_IDLE);
    udelay(HT_CS_HOLD_US);
    mutex_init(&ht.lock);
    /* Set last, because transfers test this flag before they take the mutex. */
    ht.initialised = 1;
    return 0;
}

void ht_hw_exit(void)
{
    /* Lines are held only after a complete set-up, so a failed set-up or a second exit frees
       nothing. */
    if (!ht.initialised)
        return;
    ht.initialised = 0;
    ht_free_lines(ARRAY_SIZE(ht_lines));
}

/* The bit is put on the line half a period before the clock falls and stays until the clock is
   high again, so it is steady across both edges. */
static void ht_bit_out(int bit)
{
    gpio_set_value(HT_SDA_GPIO, bit == HT_TX_REF ? 1 : 0);
    udelay(ht.half);
    gpio_set_value(HT_CLK_GPIO, !HT_CLK_IDLE);
    udelay(ht.extra_high + ht.half);
    gpio_set_value(HT_CLK_GPIO, HT_CLK_IDLE);
    udelay(ht.extra_low);
}

static int ht_bit_in(void)
{
    int level;

    gpio_set_value(HT_CLK_GPIO, !HT_CLK_IDLE);
    udelay(ht.half);
    /* Sampled at the end of the low half, which gives the other side half a period to set its bit. */
    level = gpio_get_value(HT_SDA_GPIO);
    gpio_set_value(HT_CLK_GPIO, HT_CLK_IDLE);
    udelay(ht.half);
    return level == HT_RX_REF ? 1 : 0;
}

/* Takes the lock, selects and clocks out the command. */
static void ht_select(int cmd, int cmd_bits)
{
    int k;

    /* May sleep, so transfers cannot be started from atomic context. */
    mutex_lock(&ht.lock);
    gpio_direction_output(HT_SDA_GPIO, HT_SDA_IDLE);
    gpio_set_value(HT_CS_GPIO, !HT_CS_IDLE);
    udelay(HT_CS_SETUP_US);
    /* Highest bit first: command 5 in 3 bits goes out as 1, 0, 1. */
    for (k = cmd_bits - 1; k >= 0; k--)
        ht_bit_out(((unsigned int)cmd >> k) & 1);
}

/* Leaves the data line at its idle level, releases and unlocks. */
static void ht_release(void)
{
    udelay(ht.half);
    gpio_direction_output(HT_SDA_GPIO, HT_SDA_IDLE);
    gpio_set_value(HT_CS_GPIO, HT_CS_IDLE);
    udelay(HT_CS_HOLD_US);
    mutex_unlock(&ht.lock);
}

/* A NULL buffer is accepted with zero data bits, which makes a transfer of the command alone. */
static int ht_bad_params(int cmd_bits, int bits, const void *buf)
{
    return cmd_bits < 1 || cmd_bits > HT_CMD_BITS_MAX || bits < 0 || (bits > 0 && !buf);
}

int ht_hw_send(int cmd, int cmd_bits, const u8 *data, int data_bits)
{
    int k;

    if (ht_bad_params(cmd_bits, data_bits, data)) {
        KEYPAD_ERR("invalid send param,%d,%d,%p.", cmd_bits, data_bits, data);
        return -1;
    }
    if (!ht.initialised) {
        KEYPAD_ERR("hw NOT init!");
        return -EFAULT;
    }
    ht_select(cmd, cmd_bits);
    /* The last byte goes first: 12 bits start at bit 3 of byte 1 and end at bit 0 of byte 0. */
    for (k = data_bits - 1; k >= 0; k--)
        ht_bit_out((data[k / 8] >> (k % 8)) & 1);
    ht_release();
    return 0;
}

int ht_hw_recv(int cmd, int cmd_bits, u8 *buf, int bits)
{
    int k;

    if (ht_bad_params(cmd_bits, bits, buf)) {
        KEYPAD_ERR("invalid recv param,%d,%d,%p.", cmd_bits, bits, buf);
        return -1;
    }
    if (!ht.initialised) {
        KEYPAD_ERR("hw NOT init!");
        return -EFAULT;
    }
    ht_select(cmd, cmd_bits);
    /* The line must stop being driven here before the microcontroller answers on it. */
    gpio_direction_input(HT_SDA_GPIO);
    udelay(ht.half);
    /* Only the received bits are written: after 12 bits, the upper four of buf[1] keep what the
       caller had there. */
    for (k = bits - 1; k >= 0; k--) {
        if (ht_bit_in())
            buf[k / 8] |= (u8)(1u << (k % 8));
        else
            buf[k / 8] &= (u8)~(1u << (k % 8));
    }
    ht_release();
    return 0;
}
