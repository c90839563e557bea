/* The LED word, its rows on the SoC's LED matrix, and the matrix set-up and shutdown. */
#include <linux/clk.h>
#include <linux/err.h>
#include <linux/errno.h>
#include <mach/cap.h>
#include <mach/gpiomux.h>
#include <mach/ledmHw.h>
#include <mach/phone_board.h>

#include "keypad_led.h"
#include "keypad_log.h"
#include "keypad_proto.h"
#include "keypad_regs.h"

/* Keeps a 32-bit word of LED states and shows it on two outputs. keypad_led_set changes the word,
   then keypad_led_write_out sends bit 0 through keypad_set_led and spreads the bits above it over
   the matrix rows. Reads come from the word, not from the hardware. keypad_led_init claims the
   pins, the clock and the matrix in that order and keypad_led_exit gives them back in reverse, so
   exit may only follow a successful init. */
#define LEDM_BASE 0xF8002000UL
#define LEDM_CONTROL (LEDM_BASE + 0x0)
#define LEDM_SECOND (LEDM_BASE + 0x4)
#define LEDM_THIRD (LEDM_BASE + 0x8)
#define LEDM_MODE_BITS (3u << 19)
#define LEDM_FIELD_SHIFT 8
#define LEDM_FIELD_MASK (0xFFu << LEDM_FIELD_SHIFT)
#define LEDM_FIELD 50
#define LEDM_SECOND_VALUE 4096
#define LEDM_CLOCK_BIT 0x10000
#define LEDM_COLUMNS 8
#define LEDM_ROW_BITS 6
#define LEDM_ROW_SHIFT 2

/* Row lines 16 to 21, then columns 2 to 7 of the column lines 0 to 7. */
static const unsigned ledm_pins[] = { 16, 17, 18, 19, 20, 21, 2, 3, 4, 5, 6, 7 };

/* Requests, /proc writes and the flicker work each write the whole word: the last one wins. */
static u32 keypad_led_word;
static struct clk *keypad_led_clk;

static u32 keypad_led_load(void)
{
    return __atomic_load_n(&keypad_led_word, __ATOMIC_RELAXED);
}

/* Boards whose matrix rows sit one row further up from row 2. */
static int keypad_led_rows_moved(void)
{
    int board = phone_hwversion[6], variant = phone_hwversion[5] & 0xF;

    return (board == 28 && variant > 1) || (board == 29 && variant != 0) || board == 36;
}

void keypad_led_rows(u32 word, u16 rows[KEYPAD_LED_ROWS])
{
    int r;

    /* Each row takes six bits, from bit 1 up, and puts them on columns 2 to 7. Bit 7 is the first
       of row 1: 0x80 >> 7 = 1, and the shift by 2 makes rows[1] 0x4. */
    for (r = 0; r < KEYPAD_LED_ROWS; r++)
        rows[r] = (u16)(((word >> (1 + LEDM_ROW_BITS * r)) & 0x3F) << LEDM_ROW_SHIFT);
    if (keypad_led_rows_moved()) {
        /* Copied from the top down, or row 3 would be overwritten before it had moved. The word's
           bits 25 to 30, meant for row 4, have no place on these boards. */
        rows[4] = rows[3];
        rows[3] = rows[2];
        rows[2] = 0;
    }
}

static int keypad_led_write_out(u32 word)
{
    u16 rows[KEYPAD_LED_ROWS];
    int rc = keypad_set_led(word & 1);

    keypad_led_rows(word, rows);
    /* The matrix is written even if keypad_set_led failed; the returned result tells only about
       bit 0. */
    ledmHw_Write(rows, KEYPAD_LED_ROWS);
    return rc;
}

int keypad_led_set(int index, u32 value)
{
    u32 word = keypad_led_load();

    /* A negative index replaces the whole word. Otherwise one bit changes, with the index taken
       modulo 32 to keep the shift in range: 33 means bit 1. */
    if (index < 0)
        word = value;
    else if (value)
        word |= 1u << (index & 31);
    else
        word &= ~(1u << (index & 31));
    /* Stored before the output, so keypad_led_get returns the requested state even after a failed
       write. */
    __atomic_store_n(&keypad_led_word, word, __ATOMIC_RELAXED);
    KEYPAD_TRACE("led val=0x%08x", word);
    return keypad_led_write_out(word);
}

u32 keypad_led_get(int index)
{
    u32 word = keypad_led_load();

    return index == -1 ? word : (word >> (index & 31)) & 1;
}

u32 keypad_led_exist(void)
{
    return KEYPAD_LED_EXIST;
}

int keypad_led_count(void)
{
    int count = 0;

    /* Counts the unbroken run of set bits from bit 0, so a mask of 0x17 would give 3. The limit is
       tested first because a shift by 32 is undefined. */
    while (count < 32 && (KEYPAD_LED_EXIST >> count) & 1)
        count++;
    return count;
}

static void keypad_led_free_pins(unsigned count)
{
    /* Frees the first count pins, last one first. If the request at index 3 fails, count is 3 and
       pins 18, 17 and 16 are freed. */
    while (count-- > 0)
        gpiomux_free(ledm_pins[count]);
}

int keypad_led_init(void)
{
    unsigned i;

    if (!cap_isPresent(CAP_LEDM, 0)) {
        KEYPAD_ERR("LEDM: Not supported");
        return -ENODEV;
    }
    for (i = 0; i < ARRAY_SIZE(ledm_pins); i++) {
        if (gpiomux_request(ledm_pins[i], gpiomux_group_ledmtx, "LEDM") != gpiomux_rc_SUCCESS) {
            KEYPAD_ERR("LEDM: Unable to request GPIO pin %u", ledm_pins[i]);
            keypad_led_free_pins(i);
            return -EFAULT;
        }
    }
    keypad_reg_update(KEYPAD_CHIPC_CLOCK2, 0, LEDM_CLOCK_BIT);
    keypad_led_clk = clk_get(NULL, "LED_PWM");
    if (IS_ERR(keypad_led_clk)) {
        KEYPAD_ERR("LEDM: Unable to find LED_PWM clock");
        goto fail_pins;
    }
    if (clk_enable(keypad_led_clk)) {
        KEYPAD_ERR("LEDM: Unable to enable LED_PWM clock");
        goto fail_clock;
    }
    keypad_reg_update(LEDM_CONTROL, LEDM_MODE_BITS | LEDM_FIELD_MASK, LEDM_FIELD << LEDM_FIELD_SHIFT);
    keypad_reg_write(LEDM_SECOND, LEDM_SECOND_VALUE);
    keypad_reg_write(LEDM_THIRD, 0);
    /* The word starts at 0; the microcontroller's LED on and the matrix dark go out without
     * changing it. */
    __atomic_store_n(&keypad_led_word, 0, __ATOMIC_RELAXED);
    keypad_led_write_out(1);
    if (ledmHw_Init(KEYPAD_LED_ROWS, LEDM_COLUMNS, 1, 1)) {
        KEYPAD_ERR("LEDML: ledmHw_Init failed");
        ledmHw_Exit();
        clk_disable(keypad_led_clk);
        goto fail_clock;
    }
    return 0;

/* The labels fall through, so fail_clock frees the pins too. A jump here needs the clock disabled
   already, as clk_put does not do that. */
fail_clock:
    clk_put(keypad_led_clk);
fail_pins:
    keypad_led_free_pins(ARRAY_SIZE(ledm_pins));
    return -EFAULT;
}

void keypad_led_exit(void)
{
    ledmHw_Exit();
    clk_disable(keypad_led_clk);
    clk_put(keypad_led_clk);
    keypad_led_free_pins(ARRAY_SIZE(ledm_pins));
}
