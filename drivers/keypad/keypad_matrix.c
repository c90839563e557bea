/* The key matrix: controller set-up and the interrupt that reports every key that changed. */
#include <linux/bitmap.h>
#include <linux/bitops.h>
#include <linux/errno.h>
#include <linux/interrupt.h>
#include <mach/chipcHw.h>
#include <mach/gpiomux.h>

#include "keypad_input.h"
#include "keypad_log.h"
#include "keypad_matrix.h"
#include "keypad_regs.h"

/* Turns the controller's snapshot of the matrix into press and release reports. Init claims the
   interrupt, then the pins, then starts the clock and the controller; from there the handler does
   the work, comparing the keys with the state kept in keypad_keys and passing the differences to
   keypad_report_key. keypad_pins remembers which pins were obtained, so that exit gives back just
   those. */
#define KEYPAD_CTRL_BASE 0xF800D000UL
#define KEYPAD_STATUS_WORDS 5
#define KEYPAD_PRESCALE 0x14
#define KEYPAD_DEBOUNCE 0x18
#define KEYPAD_CONTROL 0x1C
#define KEYPAD_CTRL_ENABLE 0x01
#define KEYPAD_CTRL_INTERRUPT 0x02
#define KEYPAD_CTRL_BIT3 0x08
#define KEYPAD_CTRL_BIT4 0x10
#define KEYPAD_DEBOUNCE_VALUE 200
#define KEYPAD_SCAN_DIVIDER 81000
#define KEYPAD_CLOCK_BIT 0x8000
#define KEYPAD_FIRST_PIN 43
#define KEYPAD_LAST_PIN 58
#define KEYPAD_PINS (KEYPAD_LAST_PIN - KEYPAD_FIRST_PIN + 1)
#define KEYPAD_ROW_MASK 0x1FF

/* One bit for each key, at 7 × row + column, set while the key is held. */
static DECLARE_BITMAP(keypad_keys, KEYPAD_MATRIX_ROWS * KEYPAD_MATRIX_COLUMNS);
/* The pins that took the keypad function (another owner keeps the others). */
static DECLARE_BITMAP(keypad_pins, KEYPAD_PINS);
static int keypad_matrix_dev;

static unsigned long keypad_ctrl(unsigned offset)
{
    return KEYPAD_CTRL_BASE + offset;
}

static irqreturn_t keypad_matrix_irq(int irq, void *dev_id)
{
    u32 columns[2 * KEYPAD_STATUS_WORDS];
    int w, i, j;

    (void)irq;
    (void)dev_id;
    /* The controller's interrupt stays off while the status is read and reported; the last step
       turns it on again. */
    keypad_reg_update(keypad_ctrl(KEYPAD_CONTROL), KEYPAD_CTRL_INTERRUPT, 0);
    /* Each word holds two columns, the high half first. */
    for (w = 0; w < KEYPAD_STATUS_WORDS; w++) {
        u32 status = keypad_reg_read(keypad_ctrl(4 * w));

        columns[2 * w] = (status >> 16) & KEYPAD_ROW_MASK;
        columns[2 * w + 1] = status & KEYPAD_ROW_MASK;
    }
    for (i = 0; i < KEYPAD_MATRIX_ROWS; i++) {
        for (j = 0; j < KEYPAD_MATRIX_COLUMNS; j++) {
            /* Row 2, column 3 is bit 7 × 2 + 3 = 17 here, but key 8 × 2 + 3 + 1 = 20 in the
               report. */
            int bit = KEYPAD_MATRIX_COLUMNS * i + j;
            /* A pressed key reads as 0. Of the ten columns unpacked above, the first seven are
               used. */
            int pressed = !((columns[j] >> i) & 1);

            if (pressed == test_bit(bit, keypad_keys))
                continue;
            change_bit(bit, keypad_keys);
            keypad_report_key(8 * i + j + 1, pressed);
        }
    }
    keypad_reg_update(keypad_ctrl(KEYPAD_CONTROL), 0, KEYPAD_CTRL_INTERRUPT);
    return IRQ_HANDLED;
}

int keypad_matrix_init(void)
{
    unsigned pin;
    u32 prescale;

    /* Every key counts as released at first, so one already held is reported as pressed at the
       first interrupt. */
    bitmap_zero(keypad_keys, KEYPAD_MATRIX_ROWS * KEYPAD_MATRIX_COLUMNS);
    bitmap_zero(keypad_pins, KEYPAD_PINS);
    if (request_irq(KEYPAD_MATRIX_IRQ, keypad_matrix_irq, 0, "Kestrel-keyboard", &keypad_matrix_dev)) {
        KEYPAD_ERR("Cannot request keypad IRQ %d", KEYPAD_MATRIX_IRQ);
        return -EFAULT;
    }
    /* request_irq leaves the line enabled; it is held off until pins, clock and controller are
       set. */
    disable_irq(KEYPAD_MATRIX_IRQ);
    for (pin = KEYPAD_FIRST_PIN; pin <= KEYPAD_LAST_PIN; pin++) {
        if (gpiomux_request(pin, gpiomux_group_keypad, "Keypad") == gpiomux_rc_SUCCESS)
            set_bit(pin - KEYPAD_FIRST_PIN, keypad_pins);
        else
            KEYPAD_ERR("GPIO to keypad failed,pin=%d", pin);
    }
    keypad_reg_update(KEYPAD_CHIPC_CLOCK2, 0, KEYPAD_CLOCK_BIT);
    keypad_reg_update(keypad_ctrl(KEYPAD_CONTROL), KEYPAD_CTRL_ENABLE | KEYPAD_CTRL_BIT3, KEYPAD_CTRL_BIT4);
    keypad_reg_write(keypad_ctrl(KEYPAD_DEBOUNCE), KEYPAD_DEBOUNCE_VALUE);
    /* A clock of 8,100,000 Hz gives 100 - 1 = 99; the register gets the low 16 bits. */
    prescale = chipcHw_getClockFrequency(chipcHw_CLOCK_KEYPAD) / KEYPAD_SCAN_DIVIDER - 1;
    keypad_reg_write(keypad_ctrl(KEYPAD_PRESCALE), prescale & 0xFFFF);
    keypad_reg_update(keypad_ctrl(KEYPAD_CONTROL), 0, KEYPAD_CTRL_ENABLE | KEYPAD_CTRL_INTERRUPT);
    enable_irq(KEYPAD_MATRIX_IRQ);
    return 0;
}

void keypad_matrix_exit(void)
{
    unsigned pin;

    /* The handler ends by setting KEYPAD_CTRL_INTERRUPT, so it must be gone before the controller
       is switched off. */
    disable_irq(KEYPAD_MATRIX_IRQ);
    free_irq(KEYPAD_MATRIX_IRQ, &keypad_matrix_dev);
    keypad_reg_update(keypad_ctrl(KEYPAD_CONTROL), KEYPAD_CTRL_INTERRUPT | KEYPAD_CTRL_ENABLE, 0);
    for (pin = KEYPAD_FIRST_PIN; pin <= KEYPAD_LAST_PIN; pin++)
        if (test_and_clear_bit(pin - KEYPAD_FIRST_PIN, keypad_pins))
            gpiomux_free(pin);
}
