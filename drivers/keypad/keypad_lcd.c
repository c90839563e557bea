/* The display backlight: the PWM duty field by level on board 28, GPIO 41 on boards 29 and 36. */
#include <linux/errno.h>
#include <linux/gpio.h>
#include <mach/gpiomux.h>
#include <mach/phone_board.h>

#include "keypad_lcd.h"
#include "keypad_log.h"
#include "keypad_regs.h"

/* Controls the display backlight on the boards that have one. keypad_lcd_kind chooses by the board
   number in phone_hwversion[6], and each public function asks it afresh. No level is stored here:
   it lives in the PWM duty field or on the GPIO, and keypad_lcd_get works it out from there.
   keypad_lcd_init has to succeed before a level is set, since it prepares the pin and the PWM. On
   other boards init, set and get return -EFAULT. */
#define KEYPAD_BOARD_PWM 28
#define KEYPAD_BOARD_GPIO_A 29
#define KEYPAD_BOARD_GPIO_B 36

#define KEYPAD_PWM_REG 0xF8002040UL
#define KEYPAD_PWM_ENABLE 0x01
#define KEYPAD_PWM_MODE 0x06
#define KEYPAD_PWM_DUTY_SHIFT 3
#define KEYPAD_PWM_DUTY_MASK (0x1F << KEYPAD_PWM_DUTY_SHIFT)
#define KEYPAD_PWM_DARK 31
#define KEYPAD_PWM_PIN 35
/* The mux registers hold four bits for each pin: pin 35 in the register for 32 to 39 gives (35 -
   32) * 4 = 12. GPIO 41 in the one for 40 to 47 gives the shift of 4 below. */
#define KEYPAD_PWM_PIN_SHIFT 12
#define KEYPAD_PIN_FUNCTION_MASK 0xF
#define KEYPAD_PWM_CLOCK1_BIT 0x20000
#define KEYPAD_PWM_CLOCK2_BIT 0x10000
#define KEYPAD_BKLIGHT_PIN_SHIFT 4

enum keypad_lcd_kind { KEYPAD_LCD_NONE, KEYPAD_LCD_PWM, KEYPAD_LCD_GPIO };

static enum keypad_lcd_kind keypad_lcd_kind(void)
{
    switch (phone_hwversion[6]) {
    case KEYPAD_BOARD_PWM:
        return KEYPAD_LCD_PWM;
    case KEYPAD_BOARD_GPIO_A:
    case KEYPAD_BOARD_GPIO_B:
        return KEYPAD_LCD_GPIO;
    }
    return KEYPAD_LCD_NONE;
}

/* Level bands and their duty fields (a larger field is darker). */
static const struct {
    int top;
    u32 field;
} keypad_pwm_levels[] = {
    { 0, 31 }, { 10, 29 }, { 20, 28 }, { 30, 27 }, { 40, 25 }, { 50, 22 },
    { 60, 19 }, { 70, 16 }, { 80, 13 }, { 90, 10 },
};
#define KEYPAD_PWM_BRIGHTEST 6

static u32 keypad_pwm_field(int level)
{
    unsigned i;

    /* The first band whose top reaches the level wins, so the table must stay sorted by top. Level
       45 stops at 50 and gives 22, levels above 90 run off the end to the brightest field, and a
       negative level takes the first row. */
    for (i = 0; i < ARRAY_SIZE(keypad_pwm_levels); i++)
        if (level <= keypad_pwm_levels[i].top)
            return keypad_pwm_levels[i].field;
    return KEYPAD_PWM_BRIGHTEST;
}

static int keypad_pwm_level(u32 field)
{
    int level;

    /* These three fields are one step apart for ten levels: 28 gives (30 - 28) * 10 = 20. */
    if (field >= 27 && field <= 29)
        return (30 - (int)field) * 10;
    if (field < 10 || field > 25)
        return 100;
    /* From 25 down to 10 the fields are three apart: 22 gives (9 / 3 + 2) * 10 = 50. The result is
       the top of the band, so a level set to 45 reads back as 50. */
    level = ((31 - (int)field) / 3 + 2) * 10;
    return level > 100 ? 100 : level < 0 ? 0 : level;
}

static int keypad_pwm_init(void)
{
    u32 mux = (keypad_reg_read(KEYPAD_PINMUX_32_39) >> KEYPAD_PWM_PIN_SHIFT) & KEYPAD_PIN_FUNCTION_MASK;
    int rc;

    if (mux == gpiomux_group_pwm) {
        KEYPAD_TRACE("PWM: gpio mux_no chipcHw_REG_GPIO_MUX_MISC");
    } else {
        rc = gpiomux_request(KEYPAD_PWM_PIN, gpiomux_group_pwm, "LCD Backlight");
        if (rc != gpiomux_rc_SUCCESS) {
            KEYPAD_ERR("PWM: gpiomux_request failed with err=%d pin=%u", rc, KEYPAD_PWM_PIN);
            return rc;
        }
    }
    keypad_reg_update(KEYPAD_CHIPC_CLOCK2, 0, KEYPAD_PWM_CLOCK2_BIT);
    keypad_reg_update(KEYPAD_CHIPC_CLOCK1, 0, KEYPAD_PWM_CLOCK1_BIT);
    keypad_reg_update(KEYPAD_PWM_REG, 0, KEYPAD_PWM_MODE);
    /* The duty goes to its darkest value before the enable bit is set, so the display does not
       flash at start. */
    keypad_reg_update(KEYPAD_PWM_REG, KEYPAD_PWM_DUTY_MASK, KEYPAD_PWM_DARK << KEYPAD_PWM_DUTY_SHIFT);
    keypad_reg_update(KEYPAD_PWM_REG, 0, KEYPAD_PWM_ENABLE);
    return 0;
}

static int keypad_gpio_init(void)
{
    u32 pin_function = KEYPAD_PIN_FUNCTION_MASK << KEYPAD_BKLIGHT_PIN_SHIFT;
    int rc;

    if (keypad_reg_read(KEYPAD_PINMUX_40_47) & pin_function)
        keypad_reg_update(KEYPAD_PINMUX_40_47, pin_function, 0);
    rc = gpio_request(KEYPAD_BKLIGHT_GPIO, "bklight_gpio");
    if (rc)
        return rc;
    /* The line is active low, so this 0 leaves the backlight lit after init, whereas the PWM board
       starts dark. */
    return gpio_direction_output(KEYPAD_BKLIGHT_GPIO, 0);
}

int keypad_lcd_present(void)
{
    return keypad_lcd_kind() != KEYPAD_LCD_NONE;
}

int keypad_lcd_init(void)
{
    switch (keypad_lcd_kind()) {
    case KEYPAD_LCD_PWM:
        return keypad_pwm_init();
    case KEYPAD_LCD_GPIO:
        return keypad_gpio_init();
    case KEYPAD_LCD_NONE:
        break;
    }
    KEYPAD_ERR("bklight_init");
    return -EFAULT;
}

void keypad_lcd_exit(void)
{
    switch (keypad_lcd_kind()) {
    case KEYPAD_LCD_PWM:
        keypad_reg_update(KEYPAD_PWM_REG, KEYPAD_PWM_ENABLE, 0);
        gpiomux_free(KEYPAD_PWM_PIN);
        break;
    case KEYPAD_LCD_GPIO:
        gpio_free(KEYPAD_BKLIGHT_GPIO);
        break;
    case KEYPAD_LCD_NONE:
        break;
    }
}

int keypad_lcd_set(int level)
{
    switch (keypad_lcd_kind()) {
    case KEYPAD_LCD_PWM:
        keypad_reg_update(KEYPAD_PWM_REG, KEYPAD_PWM_DUTY_MASK,
                          keypad_pwm_field(level) << KEYPAD_PWM_DUTY_SHIFT);
        return 0;
    case KEYPAD_LCD_GPIO:
        /* The GPIO has only on and off: any non-zero level drives it low, and keypad_lcd_get then
           reports 1, not the level that was set. */
        gpio_set_value(KEYPAD_BKLIGHT_GPIO, level ? 0 : 1);
        return 0;
    case KEYPAD_LCD_NONE:
        break;
    }
    KEYPAD_ERR("bklight_set");
    return -EFAULT;
}

int keypad_lcd_get(int *level)
{
    switch (keypad_lcd_kind()) {
    case KEYPAD_LCD_PWM:
        *level = keypad_pwm_level((keypad_reg_read(KEYPAD_PWM_REG) & KEYPAD_PWM_DUTY_MASK) >>
                                  KEYPAD_PWM_DUTY_SHIFT);
        return 0;
    case KEYPAD_LCD_GPIO:
        *level = gpio_get_value(KEYPAD_BKLIGHT_GPIO) ? 0 : 1;
        return 0;
    case KEYPAD_LCD_NONE:
        break;
    }
    KEYPAD_ERR("bklight_get");
    return -EFAULT;
}
