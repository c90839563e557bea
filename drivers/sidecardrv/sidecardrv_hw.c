/* The expansion link: line set-up and levels, bit timing from the clock frequency, transfers
 * under the link lock, and the attention signal by interrupt or poll timer. */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/gpio.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/irqflags.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/timer.h>

#include "sidecardrv_hw.h"
#include "sidecardrv_log.h"
#include "sidecardrv_stats.h"

/* Per-pin interrupt enable and clear of the SoC's two GPIO banks. */
#define SCD_GPIO_BANK0 0xF8004000UL
#define SCD_GPIO_BANK1 0xF8004800UL
/* Offsets within a bank, where each pin has one bit. */
#define SCD_GPIO_IRQ_ENABLE 0x410
#define SCD_GPIO_IRQ_CLEAR 0x41C
/* Pin functions, four bits per pin, eight pins per word; 0 is GPIO. */
#define SCD_PINMUX_BASE 0xF8000118UL
#define SCD_PENDING_SETTLE_US 100

/* State of the single link. The lock is held from select to release and from claim to unclaim, and
   guards the timing values; the send and receive routines do not take it themselves. All times are
   in microseconds. */
struct sidecardrv_hw {
    struct mutex lock;
    int freq;
    int irq;
    /* NULL until an interrupt is requested; enabling, disabling and freeing do nothing while it
       is. */
    irq_handler_t handler;
    struct timer_list poll;
    int enabled; /* interrupt: 1 while enabled; polling: the last level, -1 before the first */
    struct sidecardrv_wiring lines;
    /* The inactive level of the select line; its opposite selects. The default of 0 makes the line
       active high. */
    int cs_idle;
    int cs_start;
    int cs_stop;
    int clk_idle;
    /* Extra delay after the active and the idle clock edge when sending; a frequency change
       subtracts both from the period. */
    int extra_high;
    int extra_low;
    int clk_hold;
    int half;
    int quarter;
    /* The bit value sent as a high level; with the default 0 a zero bit is high and a one bit low. */
    int tx_ref;
    /* The level read as a zero bit, and also the resting level of the attention signal. */
    int rx_ref;
    int claim_polling; /* the poll timer was armed when the link was claimed */
};

#define SCD_HW_DEFAULTS \
    { \
        .freq = SCD_FREQ_DEFAULT, \
        .irq = SCD_IRQ_DEFAULT, \
        .lines = { 28, 32, 14, 15, SCD_IRQ_DEFAULT }, \
        .cs_start = SCD_CS_START_US, \
        .cs_stop = SCD_CS_STOP_US, \
        .clk_hold = SCD_CLK_HOLD_US, \
        .half = 10, \
        .quarter = 10, \
        .rx_ref = 1, \
    }

/* Restored at exit, so wiring and timing chosen for one use do not carry over to the next. */
static const struct sidecardrv_hw scd_hw_defaults = SCD_HW_DEFAULTS;

static struct sidecardrv_hw scd_hw = SCD_HW_DEFAULTS;

/* The link that is in use: set by initialisation, forgotten at exit. */
static struct sidecardrv_hw *hw;

/* Boards whose data-out line is named by their identification byte. */
static const struct {
    int board;
    int sdao;
} scd_board_lines[] = {
    { 28, 14 },
    { 29, 14 },
    { 36, 14 },
};

static int scd_shared_data(const struct sidecardrv_hw *h)
{
    return h->lines.sdai == h->lines.sdao;
}

/* Pins 0 to 31 are in the first bank; pin 32 is bit 0 of the second. */
static unsigned long scd_bank(int pin)
{
    return pin < 32 ? SCD_GPIO_BANK0 : SCD_GPIO_BANK1;
}

/* Interrupts are off around the read and write because the attention handler's disabling changes
   the same enable register; an interleaved update would be lost. Set wins over clear for a bit in
   both masks. */
static void scd_bank_update(unsigned long reg, u32 clear, u32 set)
{
    unsigned long flags;

    local_irq_save(flags);
    writel((readl((void __iomem *)reg) & ~clear) | set, (void __iomem *)reg);
    local_irq_restore(flags);
}

/* This is the bank's own mask, separate from the kernel's disable depth for the interrupt; the two
   are kept in step by the callers. */
static void scd_line_irq_mask(int pin, int unmask)
{
    u32 bit = 1u << (pin % 32);

    scd_bank_update(scd_bank(pin) + SCD_GPIO_IRQ_ENABLE, bit, unmask ? bit : 0);
}

static void scd_line_irq_clear(int pin)
{
    unsigned long flags;

    local_irq_save(flags);
    writel(1u << (pin % 32), (void __iomem *)(scd_bank(pin) + SCD_GPIO_IRQ_CLEAR));
    local_irq_restore(flags);
}

static void scd_pin_to_gpio(int pin)
{
    /* Pin 14 is in the second word (14 / 8 = 1), at bits 24 to 27. */
    unsigned long reg = SCD_PINMUX_BASE + 4 * (pin / 8);

    scd_bank_update(reg, 0xFu << (4 * (pin % 8)), 0);
}

int sidecardrv_hw_set_wiring(const struct sidecardrv_wiring *wiring)
{
    /* Refused once the link is in use, because exit frees the lines by the numbers stored here. */
    if (hw)
        return -EBUSY;
    scd_hw.lines = *wiring;
    scd_hw.irq = wiring->irq;
    return 0;
}

/* Checks the period against the shortest allowed before storing anything, so a refused frequency
   leaves the old timing. With no extra delays, 20000 Hz gives a period of 50 and a half of 25. The
   caller holds the lock if the link is in use. */
static int scd_set_freq(struct sidecardrv_hw *h, int hz)
{
    int shortest = h->extra_high + h->extra_low + 2 * h->clk_hold;
    int span;

    /* A frequency of 0 or below has no period; without a shortest period any other is taken. */
    if (hz <= 0 || (shortest > 0 && 1000000 / hz < shortest)) {
        SCD_ERR("unsuported clock freq=%d,max freq=%d", hz, shortest > 0 ? 1000000 / shortest : 1000000);
        SCD_COUNT(hw_overrun);
        return -EFAULT;
    }
    span = 1000000 / hz - h->extra_high - h->extra_low;
    h->freq = hz;
    h->half = span / 2;
    h->quarter = span / 4;
    SCD_TRACE("sidecardrv hw freq=%dHz,clk_hold=%d,sda_hold=%d", hz, h->half, h->quarter);
    return 0;
}

/* Timing changes of a link in use wait for the transfer under way. */
int sidecardrv_hw_set_freq(int hz)
{
    int rc;

    /* The lock is not set up before initialisation; the value is kept and initialisation computes
       the timing from it again. */
    if (!hw)
        return scd_set_freq(&scd_hw, hz);
    mutex_lock(&hw->lock);
    rc = scd_set_freq(hw, hz);
    mutex_unlock(&hw->lock);
    return rc;
}

int sidecardrv_hw_get_freq(void)
{
    int hz;

    if (!hw)
        return -EFAULT;
    mutex_lock(&hw->lock);
    hz = hw->freq;
    mutex_unlock(&hw->lock);
    return hz;
}

int sidecardrv_hw_half_period(void)
{
    int half;

    if (!hw)
        return scd_hw.half;
    mutex_lock(&hw->lock);
    half = hw->half;
    mutex_unlock(&hw->lock);
    return half;
}

static int scd_cfg_valid(int us)
{
    return us >= 0 && us <= SCD_CFG_MAX_US;
}

int sidecardrv_hw_set_cfg(int cs_start, int cs_stop, int clk_hold)
{
    if (!hw)
        return -EFAULT;
    /* All three are checked before the first is stored, so a refused call changes nothing. */
    if (!scd_cfg_valid(cs_start) || !scd_cfg_valid(cs_stop) || !scd_cfg_valid(clk_hold))
        return -EINVAL;
    mutex_lock(&hw->lock);
    hw->cs_start = cs_start;
    hw->cs_stop = cs_stop;
    /* Enters only into the limit checked at the next frequency change; the current half period
       stays as it is. */
    hw->clk_hold = clk_hold;
    mutex_unlock(&hw->lock);
    return 0;
}

int sidecardrv_hw_get_cfg(int *cs_start, int *cs_stop, int *clk_hold)
{
    if (!hw)
        return -EFAULT;
    mutex_lock(&hw->lock);
    *cs_start = hw->cs_start;
    *cs_stop = hw->cs_stop;
    *clk_hold = hw->clk_hold;
    mutex_unlock(&hw->lock);
    return 0;
}

static void scd_poll(unsigned long data);

/* The data-in line must stay last: with a shared data line the count is one less and drops the
   final entry. */
static const struct {
    int line_of; /* offset of the line in the wiring */
    const char *label;
} scd_lines[] = {
    { offsetof(struct sidecardrv_wiring, cs), "sidecardrv_cs" },
    { offsetof(struct sidecardrv_wiring, clk), "sidecardrv_clk" },
    { offsetof(struct sidecardrv_wiring, sdao), "sidecardrv_sdao" },
    { offsetof(struct sidecardrv_wiring, sdai), "sidecardrv_sdai" },
};

static int scd_line(const struct sidecardrv_hw *h, int index)
{
    return *(const int *)((const char *)&h->lines + scd_lines[index].line_of);
}

/* The data-in line is requested only when it is a line of its own. */
static int scd_line_count(const struct sidecardrv_hw *h)
{
    return scd_shared_data(h) ? 3 : 4;
}

/* Frees from the last entry down. After a failed request the index of the failing line is the
   count, so just the lines already obtained are given back. */
static void scd_free_lines(struct sidecardrv_hw *h, int count)
{
    while (count-- > 0)
        gpio_free(scd_line(h, count));
}

/* Checks the timing, claims the lines, sets idle levels and only then publishes the link.
   Attention stays off until a handler is requested. */
int sidecardrv_hw_init(int board)
{
    struct sidecardrv_hw *h = &scd_hw;
    int i, rc;

    if (hw)
        return -EBUSY;
    /* A listed board overrides the data-out line of any wiring set earlier. */
    for (i = 0; i < (int)ARRAY_SIZE(scd_board_lines); i++)
        if (scd_board_lines[i].board == board)
            h->lines.sdao = scd_board_lines[i].sdao;
    rc = sidecardrv_hw_set_freq(h->freq);
    if (rc)
        return rc;
    scd_pin_to_gpio(h->lines.sdao);
    scd_pin_to_gpio(h->lines.sdai);
    for (i = 0; i < scd_line_count(h); i++) {
        rc = gpio_request(scd_line(h, i), scd_lines[i].label);
        if (rc) {
            scd_free_lines(h, i);
            return rc;
        }
        /* Compared by pin number, so a shared data line starts as an input although it is
           requested under the data-out entry. */
        if (scd_line(h, i) == h->lines.sdai)
            gpio_direction_input(h->lines.sdai);
        else
            gpio_direction_output(scd_line(h, i), 0);
    }
    gpio_set_value(h->lines.cs, h->cs_idle);
    gpio_set_value(h->lines.clk, h->clk_idle);
    if (!scd_shared_data(h))
        gpio_set_value(h->lines.sdao, 0);
    if (h->irq == SCD_IRQ_POLLING) {
        setup_timer(&h->poll, scd_poll, 0);
        /* Makes the first poll call the handler whatever the level is. */
        h->enabled = -1;
    } else {
        /* Requesting an interrupt leaves it enabled, so the flag starts that way too. */
        h->enabled = 1;
    }
    h->handler = NULL;
    mutex_init(&h->lock);
    /* Comes last, because the other functions take a non-NULL pointer to mean that the lock and
       the lines are ready. */
    hw = h;
    return 0;
}

/* Does not release the interrupt or the timer: sidecardrv_hw_free_irq has to run first, as it does
   nothing once the pointer is NULL. */
void sidecardrv_hw_exit(void)
{
    if (!hw)
        return;
    scd_free_lines(hw, scd_line_count(hw));
    hw = NULL;
    scd_hw = scd_hw_defaults;
}

/* The data line is set while the clock is idle and held through the active phase. One bit takes
   two halves plus both extra delays, which is the period of the chosen frequency. */
static void scd_bit_out(struct sidecardrv_hw *h, int bit)
{
    gpio_set_value(h->lines.sdao, bit == h->tx_ref ? 1 : 0);
    udelay(h->half);
    gpio_set_value(h->lines.clk, !h->clk_idle);
    udelay(h->extra_high);
    udelay(h->half);
    gpio_set_value(h->lines.clk, h->clk_idle);
    udelay(h->extra_low);
}

static int scd_bit_in(struct sidecardrv_hw *h)
{
    int level;

    gpio_set_value(h->lines.clk, !h->clk_idle);
    udelay(h->half);
    /* Sampled at the end of the active phase, after the line has had half a period to settle. */
    level = gpio_get_value(h->lines.sdai);
    gpio_set_value(h->lines.clk, h->clk_idle);
    udelay(h->half);
    return level == h->rx_ref ? 0 : 1;
}

static void scd_word_out(struct sidecardrv_hw *h, const struct sidecardrv_word *seg)
{
    int k;

    for (k = seg->tx_len - 1; k >= 0; k--)
        scd_bit_out(h, (seg->word >> k) & 1);
}

/* Highest bit first; bits of the word above the receive length keep their old content. */
static void scd_word_in(struct sidecardrv_hw *h, struct sidecardrv_word *seg)
{
    int k;

    for (k = seg->rx_len - 1; k >= 0; k--) {
        if (scd_bit_in(h))
            seg->word |= 1u << k;
        else
            seg->word &= ~(1u << k);
    }
}

static void scd_frame_out(struct sidecardrv_hw *h, const struct sidecardrv_frame *frame)
{
    int k;

    /* A shared line may still be an input from the last answer or level sample, so it is turned
       round before the first bit. */
    if (scd_shared_data(h))
        gpio_direction_output(h->lines.sdao, 0);
    scd_word_out(h, &frame->cmd);
    scd_word_out(h, &frame->addr);
    scd_word_out(h, &frame->check);
    for (k = frame->data.tx_len - 1; k >= 0; k--)
        scd_bit_out(h, (frame->data.buf[k / 8] >> (k % 8)) & 1);
}

/* Keeps the bit loops, which trust these lengths, within the word. */
static int scd_word_valid(const struct sidecardrv_word *seg)
{
    return seg->tx_len >= 0 && seg->tx_len <= SCD_WORD_BITS && seg->rx_len >= 0 &&
           seg->rx_len <= SCD_WORD_BITS;
}

static int scd_frame_valid(const struct sidecardrv_frame *frame)
{
    return scd_word_valid(&frame->cmd) && scd_word_valid(&frame->addr) &&
           scd_word_valid(&frame->check) && frame->data.tx_len >= 0 &&
           frame->data.tx_len <= 8 * SCD_FRAME_DATA_MAX && frame->data.rx_len >= 0 &&
           frame->data.rx_len <= 8 * SCD_FRAME_DATA_MAX;
}

/* Returns with the link lock held, so each call needs a sidecardrv_hw_release and neither may be
   used in interrupt context. Sends and receives belong between the two. */
void sidecardrv_hw_select(void)
{
    if (!hw)
        return;
    mutex_lock(&hw->lock);
    gpio_set_value(hw->lines.cs, !hw->cs_idle);
    udelay(hw->cs_start);
}

void sidecardrv_hw_release(void)
{
    if (!hw)
        return;
    udelay(hw->half);
    gpio_set_value(hw->lines.cs, hw->cs_idle);
    /* The pause is spent under the lock, so the next transfer cannot select the module too early. */
    udelay(hw->cs_stop);
    mutex_unlock(&hw->lock);
}

int sidecardrv_hw_send(struct sidecardrv_frame *frame)
{
    /* An empty command is refused here, whereas sidecardrv_hw_recv accepts one. */
    if (!frame || frame->cmd.tx_len == 0 || !scd_frame_valid(frame)) {
        SCD_ERR("invalid send param,cmd_tx_len=%d..", frame ? frame->cmd.tx_len : 0);
        SCD_COUNT(hw_tx_error);
        return -1;
    }
    if (!hw) {
        SCD_ERR("hw NOT init!");
        SCD_COUNT(hw_overrun);
        return -EFAULT;
    }
    scd_frame_out(hw, frame);
    return 0;
}

int sidecardrv_hw_recv(struct sidecardrv_frame *frame)
{
    int k;

    if (!hw) {
        SCD_ERR("hw NOT init!");
        SCD_COUNT(hw_overrun);
        return -EFAULT;
    }
    if (!frame || !scd_frame_valid(frame)) {
        SCD_ERR("invalid send param,cmd_tx_len=%d..", frame ? frame->cmd.tx_len : 0);
        SCD_COUNT(hw_tx_error);
        return -1;
    }
    scd_frame_out(hw, frame);
    /* The answer's own bits would otherwise raise the attention interrupt, which shares this line. */
    scd_line_irq_mask(hw->lines.sdai, 0);
    gpio_direction_input(hw->lines.sdai);
    udelay(hw->half);
    scd_word_in(hw, &frame->cmd);
    scd_word_in(hw, &frame->addr);
    scd_word_in(hw, &frame->check);
    for (k = frame->data.rx_len - 1; k >= 0; k--) {
        if (scd_bit_in(hw))
            frame->data.buf[k / 8] |= (u8)(1u << (k % 8));
        else
            frame->data.buf[k / 8] &= (u8)~(1u << (k % 8));
    }
    /* Edges latched during the answer are dropped before unmasking, or they would fire at once. */
    scd_line_irq_clear(hw->lines.sdai);
    scd_line_irq_mask(hw->lines.sdai, 1);
    return 0;
}

/* The level of the data-in line, sampled with its interrupt masked; -EFAULT before init. */
static int scd_sample(void)
{
    int level;

    if (!hw)
        return -EFAULT;
    scd_line_irq_mask(hw->lines.sdai, 0);
    gpio_direction_input(hw->lines.sdai);
    udelay(SCD_PENDING_SETTLE_US);
    level = gpio_get_value(hw->lines.sdai);
    scd_line_irq_clear(hw->lines.sdai);
    scd_line_irq_mask(hw->lines.sdai, 1);
    return level;
}

/* True when the line is away from its resting level. Before initialisation both this and
   sidecardrv_hw_present return 0, so one is not simply the negation of the other. */
int sidecardrv_hw_pending(void)
{
    int level = scd_sample();

    return level >= 0 && level != hw->rx_ref;
}

int sidecardrv_hw_present(void)
{
    int level = scd_sample();

    return level >= 0 && level == hw->rx_ref;
}

static unsigned long scd_poll_ticks(void)
{
    /* An interval of 1 or less, negative ones included, becomes 1 ms; the conversion rounds up, so
       the timer is at least one tick ahead. */
    return msecs_to_jiffies(use_irqinterval > 1 ? (unsigned int)use_irqinterval : 1);
}

static void scd_poll(unsigned long data)
{
    struct sidecardrv_hw *h = hw;
    int present;

    (void)data;
    if (!h)
        return;
    present = sidecardrv_hw_present();
    /* Called on the first poll and then on a change of level in either direction, unlike the
       interrupt, which reacts to falling edges. */
    if (h->handler && (h->enabled == -1 || present != h->enabled))
        h->handler(SCD_IRQ_POLLING, h);
    h->enabled = present;
    /* The timer fires once per arming, so each run starts the next. */
    mod_timer(&h->poll, jiffies + scd_poll_ticks());
}

int sidecardrv_hw_request_irq(int (*handler)(int irq, void *dev_id))
{
    if (!hw)
        return -EFAULT;
    /* Stored before the request, because an interrupt may arrive at once and its handler's call to
       disable the line is ignored while this is NULL. */
    hw->handler = handler;
    if (hw->irq == SCD_IRQ_POLLING) {
        SCD_TRACE("init sw irq,interval=%d...", use_irqinterval);
        mod_timer(&hw->poll, jiffies + scd_poll_ticks());
        return 0;
    }
    if (request_irq(hw->irq, handler, IRQF_TRIGGER_FALLING, use_devname, hw)) {
        SCD_ERR("failed to request_irq!");
        SCD_COUNT(hw_overrun);
        hw->handler = NULL;
        return -EIO;
    }
    return 0;
}

/* The enabled flag and the line's disable depth change together with local interrupts off: the
 * attention handler disables the interrupt while the task thread enables and disables it. */
void sidecardrv_hw_enable_irq(void)
{
    unsigned long flags;

    if (!hw || !hw->handler)
        return;
    if (hw->irq == SCD_IRQ_POLLING) {
        mod_timer(&hw->poll, jiffies + scd_poll_ticks());
        return;
    }
    local_irq_save(flags);
    /* The kernel counts disables, so enabling twice would unbalance the depth; the flag lets just
       one change through. */
    if (hw->enabled) {
        local_irq_restore(flags);
        SCD_COUNT(hw_duplicate);
        SCD_WARN("irq has enabled,%d", hw->irq);
        return;
    }
    hw->enabled = 1;
    /* Old edges are cleared first, then the bank and the kernel let new ones through. */
    scd_line_irq_clear(hw->lines.sdai);
    scd_line_irq_mask(hw->lines.sdai, 1);
    enable_irq(hw->irq);
    local_irq_restore(flags);
}

void sidecardrv_hw_disable_irq(void)
{
    unsigned long flags;

    if (!hw || !hw->handler)
        return;
    if (hw->irq == SCD_IRQ_POLLING) {
        /* Does not wait for a running poll, since the handler called from that poll may be the
           caller. */
        del_timer(&hw->poll);
        return;
    }
    local_irq_save(flags);
    if (!hw->enabled) {
        local_irq_restore(flags);
        SCD_COUNT(hw_duplicate);
        SCD_WARN("irq has disabled,%d", hw->irq);
        return;
    }
    hw->enabled = 0;
    scd_line_irq_mask(hw->lines.sdai, 0);
    gpio_direction_input(hw->lines.sdai);
    /* The waiting variant would deadlock when called from the interrupt's own handler. */
    disable_irq_nosync(hw->irq);
    local_irq_restore(flags);
    /* Outside a handler: a handler still running has finished on return. */
    if (!in_irq())
        synchronize_irq(hw->irq);
}

void sidecardrv_hw_free_irq(void)
{
    if (!hw || !hw->handler)
        return;
    if (hw->irq == SCD_IRQ_POLLING) {
        /* Waits for a running poll and copes with its rearming itself, so the handler is not
           called afterwards. */
        del_timer_sync(&hw->poll);
    } else {
        /* A line left disabled is enabled again before it goes. */
        if (!hw->enabled)
            enable_irq(hw->irq);
        free_irq(hw->irq, hw);
        /* Matches the state a later request starts from. */
        hw->enabled = 1;
    }
    hw->handler = NULL;
}

/* Hands the pins to a caller that drives them itself. On success the lock stays held, even without
   a handler, until sidecardrv_hw_unclaim. */
int sidecardrv_hw_claim(struct sidecardrv_wiring *lines)
{
    if (!hw)
        return -EFAULT;
    mutex_lock(&hw->lock);
    *lines = hw->lines;
    if (!hw->handler)
        return 0;
    if (hw->irq == SCD_IRQ_POLLING) {
        /* Remembered so that polling which was stopped before the claim stays stopped after it.
           The poll does not take the lock, so waiting for it here cannot deadlock. */
        hw->claim_polling = timer_pending(&hw->poll);
        del_timer_sync(&hw->poll);
    } else {
        /* Adds to the kernel's disable depth and leaves the enabled flag alone, so a line that was
           already disabled remains so after the unclaim. */
        disable_irq(hw->irq);
    }
    return 0;
}

/* Edges the claimant made on the data-in line while the bank held them back raise nothing. */
void sidecardrv_hw_unclaim(void)
{
    if (!hw)
        return;
    if (hw->handler && hw->irq == SCD_IRQ_POLLING) {
        if (hw->claim_polling)
            mod_timer(&hw->poll, jiffies + scd_poll_ticks());
    } else if (hw->handler) {
        scd_line_irq_clear(hw->lines.sdai);
        enable_irq(hw->irq);
    }
    /* Released last, so that attention is back in its former state before another transfer can
       begin. */
    mutex_unlock(&hw->lock);
}
