/* Switch layer of the Ethernet driver: register access, ports, PHYs, bring-up, VLAN and address
 * tables, mirroring, and the phone/PC port policies on top. */
#include <linux/bitmap.h>
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/io.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/types.h>
#include <mach/cap.h>
#include <mach/chipcHw.h>
#include <mach/phone_board.h>

#include "netport_bcm111xx.h"
#include "netport_log.h"
#include "netport_netdrv.h"

/* ------------------------------------------------------------------------------------------------
 * Register access
 */

#define ETHHW_SWITCH_VA 0xF3400000UL
/* The chip block sits 0xA0000 above the switch registers, at 0xF34A0000, and is addressed by plain
   byte offsets instead of page and offset. */
#define ETHHW_CHIP_VA (ETHHW_SWITCH_VA + 0xA0000UL)
#define ETHHW_CHIPC_VA 0xF8000000UL

/* A page spans 2048 bytes and each offset 8, so a page holds offsets 0 to 0xFF. Page 0x05, offset
   0x80 is 0x2800 + 0x400 above the base: 0xF3402C00. A larger offset would land in the next page. */
#define ETHHW_REG(page, offset) \
    (ETHHW_SWITCH_VA + ((unsigned long)(page) << 11) + ((unsigned long)(offset) << 3))
#define ETHHW_CHIP(offset) (ETHHW_CHIP_VA + (offset))
#define ETHHW_CHIPC(offset) (ETHHW_CHIPC_VA + (offset))

/* Word of the last read of the chip-control block, done before every register read. */
static volatile uint32_t dummy;
/* Link changes seen and not yet asked for, one bit per port. */
static uint16_t linkStatChg;

/* Table, MDIO and policy sequences; register writes are masked in addition. */
static DEFINE_MUTEX(ethHw_mutex);

/* Evaluates the call, arguments included, with the mutex held and yields its result. The mutex
   does not nest and may sleep: code running under it has to call the functions with leading
   underscores, not their public wrappers, and none of this may run in atomic context. */
#define ETHHW_SERIALISED(call) \
    ({ \
        int rc_; \
        mutex_lock(&ethHw_mutex); \
        rc_ = (call); \
        mutex_unlock(&ethHw_mutex); \
        rc_; \
    })

static inline void __iomem *ethHw_io(ethHw_reg_t reg)
{
    return (void __iomem *)reg;
}

/* The dummy read and the register read run masked: `dummy` is shared by all callers. */
static uint32_t ethHw_read32(ethHw_reg_t reg)
{
    unsigned long flags;
    uint32_t value;

    local_irq_save(flags);
    dummy = readl(ethHw_io(ETHHW_CHIPC_VA));
    value = readl(ethHw_io(reg));
    local_irq_restore(flags);
    return value;
}

/* A write needs no read of the chip-control block first; only reads are preceded by one. */
static void ethHw_write32(ethHw_reg_t reg, uint32_t value)
{
    unsigned long flags;

    local_irq_save(flags);
    writel(value, ethHw_io(reg));
    local_irq_restore(flags);
}

/* Clears before it sets, so a bit named in both masks ends up set. Interrupts stay off from the
   read to the write, so a handler on this processor cannot change the register in between and have
   its change overwritten. Returns the value written. */
static uint32_t ethHw_modify32(ethHw_reg_t reg, uint32_t clear, uint32_t set)
{
    unsigned long flags;
    uint32_t value;

    local_irq_save(flags);
    dummy = readl(ethHw_io(ETHHW_CHIPC_VA));
    value = (readl(ethHw_io(reg)) & ~clear) | set;
    writel(value, ethHw_io(reg));
    local_irq_restore(flags);
    return value;
}

static uint32_t ethHw_field(ethHw_reg_t reg, unsigned int shift, uint32_t mask)
{
    return (ethHw_read32(reg) >> shift) & mask;
}

/* The value is masked before shifting, so an oversized one cannot spill into neighbouring fields.
   Shift 5, mask 7 and value 3 clear 0xE0 and set 0x60. */
static void ethHw_setField(ethHw_reg_t reg, unsigned int shift, uint32_t mask, uint32_t value)
{
    ethHw_modify32(reg, mask << shift, (value & mask) << shift);
}

/* The low word is at the register address and the high word 4 bytes above. Both halves are read in
   one masked stretch after a single dummy read. */
void ethHw_get64(ethHw_reg_t reg, uint64_t *destination)
{
    unsigned long flags;
    uint32_t low, high;

    local_irq_save(flags);
    dummy = readl(ethHw_io(ETHHW_CHIPC_VA));
    low = readl(ethHw_io(reg));
    high = readl(ethHw_io(reg + 4));
    local_irq_restore(flags);
    *destination = ((uint64_t)high << 32) | low;
}

/* Writes the low word, then the high word, with interrupts off so that no handler on this
   processor sees or changes a half-written pair. */
void ethHw_set64_byVal(ethHw_reg_t reg, uint32_t low, uint32_t high)
{
    unsigned long flags;

    local_irq_save(flags);
    writel(low, ethHw_io(reg));
    writel(high, ethHw_io(reg + 4));
    local_irq_restore(flags);
}

void ethHw_set64_byRef(ethHw_reg_t reg, const uint64_t *source)
{
    ethHw_set64_byVal(reg, (uint32_t)*source, (uint32_t)(*source >> 32));
}

/* Reads until the bits of `mask` are all clear (or, with `set`, any is set); -9 after `reads`. */
static int ethHw_poll(ethHw_reg_t reg, uint32_t mask, int set, int reads)
{
    int i;

    /* There is no delay between the reads, so the limit is a number of register reads, not a time.
       Any bit of the mask still set counts as set: waiting for clear needs all of them gone. */
    for (i = 0; i < reads; i++)
        if (((ethHw_read32(reg) & mask) != 0) == (set != 0))
            return ETHHW_RC_SUCCESS;
    return ETHHW_RC_TIMEOUT;
}

static int ethHw_portValid(int port)
{
    return port == ETHHW_PORT_PC || port == ETHHW_PORT_NET || port == ETHHW_PORT_IMP;
}

/* The two outside ports only. Spanning-tree state and ingress rate limits use this check, which
   leaves out the IMP. */
static int ethHw_extPortValid(int port)
{
    return port == ETHHW_PORT_PC || port == ETHHW_PORT_NET;
}

/* The first address byte becomes the most significant: 01:80:C2:00:00:0E gives 0x0180C200000E. The
   table registers and ethHw_macVidWord depend on this order. */
static uint64_t ethHw_macNumber(const uint8_t mac[6])
{
    uint64_t number = 0;
    int i;

    for (i = 0; i < 6; i++)
        number = (number << 8) | mac[i];
    return number;
}

/* Inverse of ethHw_macNumber. It takes the low 48 bits only, so a combined VLAN and address word
   can be passed without masking off the VLAN. */
static void ethHw_macFromNumber(uint64_t number, uint8_t mac[6])
{
    int i;

    for (i = 5; i >= 0; i--, number >>= 8)
        mac[i] = (uint8_t)number;
}

/* ------------------------------------------------------------------------------------------------
 * Port and IMP control, port status
 */

#define ETHHW_CTRL_PAGE 0x00
#define ETHHW_PORT_RX_DISABLE 0x01
#define ETHHW_PORT_TX_DISABLE 0x02
#define ETHHW_STP_SHIFT 5
#define ETHHW_STP_MASK 0x7
#define ETHHW_STP_MIN 1
#define ETHHW_STP_MAX 5

#define ETHHW_IMP_PAGE 0x02
#define ETHHW_IMP_CTRL 0x00
#define ETHHW_IMP_MODE_SHIFT 6
#define ETHHW_IMP_ON 0x2
#define ETHHW_IMP_SPEED ETHHW_CHIP(0x90)

#define ETHHW_STATUS_PAGE 0x01
#define ETHHW_LINK_STATUS 0x00
#define ETHHW_LINK_CHANGE 0x02
#define ETHHW_PORT_SPEED 0x04
#define ETHHW_PORT_DUPLEX 0x08

int ethHw_macEnableSet(int port, int txEnable, int rxEnable)
{
    /* The register holds disable bits while the arguments say enable, so both are inverted:
       transmit on and receive off write 0x01. */
    uint32_t disable = (txEnable ? 0 : ETHHW_PORT_TX_DISABLE) | (rxEnable ? 0 : ETHHW_PORT_RX_DISABLE);

    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    ethHw_modify32(ETHHW_REG(ETHHW_CTRL_PAGE, port), ETHHW_PORT_TX_DISABLE | ETHHW_PORT_RX_DISABLE,
                   disable);
    return ETHHW_RC_SUCCESS;
}

/* Both results are -1 when the port is refused, so a caller that ignores the return value can
   still tell that nothing was read. */
int ethHw_macEnableGet(int port, int *txEnable, int *rxEnable)
{
    uint32_t control;

    *txEnable = -1;
    *rxEnable = -1;
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    control = ethHw_read32(ETHHW_REG(ETHHW_CTRL_PAGE, port));
    *txEnable = !(control & ETHHW_PORT_TX_DISABLE);
    *rxEnable = !(control & ETHHW_PORT_RX_DISABLE);
    return ETHHW_RC_SUCCESS;
}

/* Common to both ways of setting the spanning-tree state. The range check applies to the caller's
   state, 1 to 5, while `stored` is what goes into bits 7 to 5 of the port's control register. */
static int ethHw_stpWrite(int port, int state, int stored)
{
    if (!ethHw_extPortValid(port))
        return ETHHW_RC_PORT;
    if (state < ETHHW_STP_MIN || state > ETHHW_STP_MAX)
        return ETHHW_RC_RANGE;
    ethHw_setField(ETHHW_REG(ETHHW_CTRL_PAGE, port), ETHHW_STP_SHIFT, ETHHW_STP_MASK, stored);
    return ETHHW_RC_SUCCESS;
}

static int ethHw_stpRead(int port, int *stored)
{
    *stored = -1;
    if (!ethHw_extPortValid(port))
        return ETHHW_RC_PORT;
    *stored = ethHw_field(ETHHW_REG(ETHHW_CTRL_PAGE, port), ETHHW_STP_SHIFT, ETHHW_STP_MASK);
    return ETHHW_RC_SUCCESS;
}

int ethHw_stpStateSet(int port, int state)
{
    return ethHw_stpWrite(port, state, state);
}

int ethHw_stpStateGet(int port, int *state)
{
    return ethHw_stpRead(port, state);
}

/* The group form stores the state plus one. */
int ethHw_stgStpSet(int group, int port, int state)
{
    /* The range is checked on the state before the one is added, so 1 to 5 are stored as 2 to 6.
       The group is not looked at: all groups share the port's one field. */
    return ethHw_stpWrite(port, state, state + 1);
}

int ethHw_stgStpGet(int group, int port, int *state)
{
    int rc = ethHw_stpRead(port, state);

    /* The one is taken off only after a successful read; on a refused port the -1 from
       ethHw_stpRead stays as it is. */
    if (rc == ETHHW_RC_SUCCESS)
        *state -= 1;
    return rc;
}

int ethHw_impEnableSet(int enable)
{
    /* Writes the whole two-bit mode at bits 7 and 6: on is 0x80, off is 0. Bit 7 alone tells the
       two apart, which is why ethHw_impEnableGet reads just that bit. */
    ethHw_setField(ETHHW_REG(ETHHW_IMP_PAGE, ETHHW_IMP_CTRL), ETHHW_IMP_MODE_SHIFT, 0x3,
                   enable ? ETHHW_IMP_ON : 0);
    return ETHHW_RC_SUCCESS;
}

int ethHw_impEnableGet(int *enable)
{
    *enable = ethHw_field(ETHHW_REG(ETHHW_IMP_PAGE, ETHHW_IMP_CTRL), 7, 1);
    return ETHHW_RC_SUCCESS;
}

/* Speed codes in both directions. A speed not listed is written as 0, and a code not listed, 0
   included, reads back as -1. */
static const struct {
    int speed;
    uint32_t code;
} ethHw_impSpeedCodes[] = { { 1000, 0x4 }, { 100, 0x1 }, { 10, 0x2 } };

static uint32_t ethHw_impSpeedCode(int speed)
{
    unsigned int i;

    for (i = 0; i < ARRAY_SIZE(ethHw_impSpeedCodes); i++)
        if (ethHw_impSpeedCodes[i].speed == speed)
            return ethHw_impSpeedCodes[i].code;
    return 0;
}

static int ethHw_impSpeedOf(uint32_t code)
{
    unsigned int i;

    for (i = 0; i < ARRAY_SIZE(ethHw_impSpeedCodes); i++)
        if (ethHw_impSpeedCodes[i].code == code)
            return ethHw_impSpeedCodes[i].speed;
    return -1;
}

int ethHw_impSpeedSet(int speedA, int speedB)
{
    /* Speed A takes the low four bits and speed B the next four: 1000 and 100 give 0x14. Unknown
       speeds are not refused; they write code 0 in their half. */
    ethHw_modify32(ETHHW_IMP_SPEED, 0xFF, ethHw_impSpeedCode(speedA) | (ethHw_impSpeedCode(speedB) << 4));
    return ETHHW_RC_SUCCESS;
}

int ethHw_impSpeedGet(int *speedA, int *speedB)
{
    uint32_t codes = ethHw_read32(ETHHW_IMP_SPEED);

    *speedA = ethHw_impSpeedOf(codes & 0xF);
    *speedB = ethHw_impSpeedOf((codes >> 4) & 0xF);
    return ETHHW_RC_SUCCESS;
}

/* Accepts the call and changes nothing; it is there for callers that expect the operation. */
int ethHw_portSpeedSet(void)
{
    return ETHHW_RC_SUCCESS;
}

int ethHw_Exit(void)
{
    return ETHHW_RC_SUCCESS;
}

/* Returns the port's link bit, 0 or 1, or the port error code, so callers have to tell the error
   apart from a link state. */
int ethHw_portLinkStatus(int port)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    return ethHw_field(ETHHW_REG(ETHHW_STATUS_PAGE, ETHHW_LINK_STATUS), port, 1);
}

/* The change register clears when read: its bits stay latched here until their port asks. */
int ethHw_portLinkStatusChange(int port)
{
    unsigned long flags;
    int changed;

    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    local_irq_save(flags);
    /* One read brings the change bits of all ports and clears them in the hardware. They are
       merged into linkStatChg first, so asking for one port does not lose a change on another.
       Interrupts stay off so that the merge and the clearing of this port's bit cannot be split. */
    linkStatChg |= (uint16_t)ethHw_read32(ETHHW_REG(ETHHW_STATUS_PAGE, ETHHW_LINK_CHANGE));
    changed = (linkStatChg >> port) & 1;
    linkStatChg &= (uint16_t)~(1u << port);
    local_irq_restore(flags);
    return changed;
}

int ethHw_portSpeed(int port)
{
    uint32_t code;

    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    /* Two bits per port, so port 1 is read from bits 3 and 2. Codes 2 and 3 both mean 1000, 1
       means 100 and 0 means 10. */
    code = ethHw_field(ETHHW_REG(ETHHW_STATUS_PAGE, ETHHW_PORT_SPEED), 2 * port, 0x3);
    if (code & 0x2)
        return 1000;
    return (code & 0x1) ? 100 : 10;
}

int ethHw_DuplexGet(int port)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    return ethHw_field(ETHHW_REG(ETHHW_STATUS_PAGE, ETHHW_PORT_DUPLEX), port, 1);
}

/* ------------------------------------------------------------------------------------------------
 * PHY power and access
 */

#define ETHHW_CHIP_STATUS ETHHW_CHIP(0x00)
#define ETHHW_SWITCH_READY (1u << 23)
/* Two power bits per PHY: bits 13 and 15 for PHY 0, bits 14 and 16 for PHY 1. */
#define ETHHW_PHY_POWER_BITS(phy) ((1u << (13 + (phy))) | (1u << (15 + (phy))))

#define ETHHW_MDIO_ADDRESS ETHHW_CHIP(0x08)
#define ETHHW_MDIO_WRITE_DATA ETHHW_CHIP(0x10)
#define ETHHW_MDIO_READ_DATA ETHHW_CHIP(0x18)
#define ETHHW_MDIO_COMMAND ETHHW_CHIP(0x20)
#define ETHHW_MDIO_BUSY 0x08
#define ETHHW_MDIO_READ 0x0E
#define ETHHW_MDIO_WRITE 0x0D
#define ETHHW_MDIO_ALT 0x10
#define ETHHW_MDIO_POLLS 10001
#define ETHHW_PHY_BUS_BASE 0x10
#define ETHHW_PHY_BUS_BASE80 0x80
#define ETHHW_PHY_REG_MAX 31

/* PHY registers: clause 22 control, and the ones the bring-up adjusts. */
#define PHY_CONTROL 0
#define PHY_CONTROL_SPEED1000 0x0040
#define PHY_CONTROL_DUPLEX 0x0100
#define PHY_CONTROL_RESTART_AN 0x0200
#define PHY_CONTROL_AN_ENABLE 0x1000
#define PHY_CONTROL_SPEED100 0x2000
#define PHY_GIGABIT_CONTROL 9
#define PHY_GIGABIT_ADVERTISE 0x0300
#define PHY_REG14 14
#define PHY_REG21 21
#define PHY_REG23 23
#define PHY_SHADOW 24
#define PHY_AUX_STATUS 25

static int ethHw_phyValid(int phy)
{
    return phy == 0 || phy == 1;
}

int ethHw_phyPowerdownSet(int phy, int down)
{
    if (!ethHw_phyValid(phy))
        return ETHHW_RC_PORT;
    /* Both bits of the PHY change together. ethHw_phyPowerdownGet reports power-down only when
       both are set, so a single set bit reads as powered. */
    ethHw_modify32(ETHHW_CHIP_STATUS, ETHHW_PHY_POWER_BITS(phy), down ? ETHHW_PHY_POWER_BITS(phy) : 0);
    return ETHHW_RC_SUCCESS;
}

int ethHw_phyPowerdownGet(int phy, int *down)
{
    if (!ethHw_phyValid(phy))
        return ETHHW_RC_PORT;
    *down = (ethHw_read32(ETHHW_CHIP_STATUS) & ETHHW_PHY_POWER_BITS(phy)) == ETHHW_PHY_POWER_BITS(phy);
    return ETHHW_RC_SUCCESS;
}

/* One MDIO transaction; a register outside 0..31 would reach into the PHY address field. */
static int ethHw_mdio(int phy, uint32_t flags, int reg, int write, int *value)
{
    uint32_t phyAddr, command;

    if (!ethHw_phyValid(phy))
        return ETHHW_RC_PORT;
    if (reg < 0 || reg > ETHHW_PHY_REG_MAX)
        return ETHHW_RC_RANGE;
    /* The PHY's bus address is 0x10 or 0x11, or 0x80 and 0x81 with the PHY80 flag. The address
       word puts it above the register number: PHY 1, register 25 gives (0x11 << 8) | (25 << 1) =
       0x1132. */
    phyAddr = phy + ((flags & ETHHW_MII_FLAG_PHY80) ? ETHHW_PHY_BUS_BASE80 : ETHHW_PHY_BUS_BASE);
    command = (write ? ETHHW_MDIO_WRITE : ETHHW_MDIO_READ) |
              ((flags & ETHHW_MII_FLAG_ALTCMD) ? ETHHW_MDIO_ALT : 0);
    ethHw_write32(ETHHW_MDIO_ADDRESS, (phyAddr << 8) | ((uint32_t)reg << 1));
    if (write)
        ethHw_write32(ETHHW_MDIO_WRITE_DATA, (uint32_t)*value & 0xFFFF);
    /* Address and data must be in place before the command, because writing it starts the
       transaction. Both commands contain the busy bit 0x08, and the poll waits for that bit to
       clear. */
    ethHw_write32(ETHHW_MDIO_COMMAND, command);
    if (ethHw_poll(ETHHW_MDIO_COMMAND, ETHHW_MDIO_BUSY, 0, ETHHW_MDIO_POLLS))
        return ETHHW_RC_TIMEOUT;
    /* The result is taken only after the busy bit has cleared. On a time-out *value is not
       touched, which keeps the -1 that __ethHw_miiGet put there. */
    if (!write)
        *value = ethHw_read32(ETHHW_MDIO_READ_DATA) & 0xFFFF;
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_miiGet(int phy, uint32_t flags, int reg, int *value)
{
    *value = -1;
    return ethHw_mdio(phy, flags, reg, 0, value);
}

static int __ethHw_miiSet(int phy, uint32_t flags, int reg, int value)
{
    return ethHw_mdio(phy, flags, reg, 1, &value);
}

/* Read, clear and set bits, write back: one sequence under the driver mutex. */
static int __ethHw_miiModify(int phy, int reg, int clear, int set)
{
    int value, rc = __ethHw_miiGet(phy, 0, reg, &value);

    if (rc)
        return rc;
    /* A bit in both `clear` and `set` ends up set. If the first read fails nothing is written, so
       a bad read value never reaches the PHY. */
    return __ethHw_miiSet(phy, 0, reg, (value & ~clear) | set);
}

static int __ethHw_portNegoGet(int phy)
{
    int control, rc = __ethHw_miiGet(phy, 0, PHY_CONTROL, &control);

    /* Gives 1 while the restart bit is still set, 0 once it is clear, or the error code of the
       read. */
    return rc ? rc : (control & PHY_CONTROL_RESTART_AN) != 0;
}

static int __ethHw_portNegoSet(int phy, int restart)
{
    int control, rc = __ethHw_miiGet(phy, 0, PHY_CONTROL, &control);

    /* With `restart` 0 the call only reads the register and reports whether that worked; it does
       not clear a pending restart. */
    if (rc || !restart)
        return rc;
    return __ethHw_miiSet(phy, 0, PHY_CONTROL, control | PHY_CONTROL_RESTART_AN);
}

/* Speed and duplex by the auxiliary status code, bits 10..8 of register 25. */
static const struct {
    int speed;
    int duplex;
} ethHw_auxModes[8] = {
    { 10, 0 }, { 10, 0 }, { 10, 1 }, { 100, 0 }, { 100, 0 }, { 100, 1 }, { 1000, 0 }, { 1000, 1 },
};

/* With auto-negotiation off the mode is decoded from the control register, where both speed bits
   set at once has no meaning and gives speed -1. With it on, the agreed mode comes from the
   auxiliary status: a value of 0x0500 selects entry 5, 100 with full duplex. */
static int __ethHw_linkModeGet(int phy, int *autoNego, int *speed, int *duplex)
{
    int control, aux, rc = __ethHw_miiGet(phy, 0, PHY_CONTROL, &control);

    if (rc)
        return rc;
    *autoNego = (control & PHY_CONTROL_AN_ENABLE) != 0;
    if (!*autoNego) {
        int speed1000 = (control & PHY_CONTROL_SPEED1000) != 0;
        int speed100 = (control & PHY_CONTROL_SPEED100) != 0;

        *speed = speed1000 ? (speed100 ? -1 : 1000) : (speed100 ? 100 : 10);
        *duplex = (control & PHY_CONTROL_DUPLEX) != 0;
        return ETHHW_RC_SUCCESS;
    }
    /* A failure of this second read is reported as BCM111XX_IF_RC_FAIL, not as the code of the
       MDIO step; *autoNego has already been written by then. */
    if (__ethHw_miiGet(phy, 0, PHY_AUX_STATUS, &aux))
        return BCM111XX_IF_RC_FAIL;
    *speed = ethHw_auxModes[(aux >> 8) & 0x7].speed;
    *duplex = ethHw_auxModes[(aux >> 8) & 0x7].duplex;
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_linkModeSet(int phy, int autoNego, int speed, int duplex)
{
    /* Negotiation is restarted on every call, also when a fixed mode is chosen. Only the value 1
       switches on auto-negotiation or full duplex, and any speed other than 100 or 1000 leaves
       both speed bits clear, which means 10. A fixed 100 with full duplex sets 0x2300. */
    int set = PHY_CONTROL_RESTART_AN;

    if (autoNego == 1)
        set |= PHY_CONTROL_AN_ENABLE;
    if (speed == 100)
        set |= PHY_CONTROL_SPEED100;
    else if (speed == 1000)
        set |= PHY_CONTROL_SPEED1000;
    if (duplex == 1)
        set |= PHY_CONTROL_DUPLEX;
    return __ethHw_miiModify(phy, PHY_CONTROL,
                             PHY_CONTROL_SPEED100 | PHY_CONTROL_AN_ENABLE | PHY_CONTROL_DUPLEX |
                                 PHY_CONTROL_SPEED1000,
                             set);
}

#define PHY_SHADOW_LOOPBACK_SELECT 0x4007
#define PHY_SHADOW_LOOPBACK 0x8000

/* Register 24 is a window: the first write selects what the following read returns. Both have to
   happen under one hold of the mutex, or another caller could select something else in between. */
static int __ethHw_loopbackRead(int phy, int *shadow)
{
    int rc = __ethHw_miiSet(phy, 0, PHY_SHADOW, PHY_SHADOW_LOOPBACK_SELECT);

    return rc ? rc : __ethHw_miiGet(phy, 0, PHY_SHADOW, shadow);
}

static int __ethHw_LoopbackGet(int phy)
{
    int shadow, rc = __ethHw_loopbackRead(phy, &shadow);

    return rc ? rc : (shadow & PHY_SHADOW_LOOPBACK) != 0;
}

static int __ethHw_LoopbackSet(int phy, int on)
{
    int shadow, rc = __ethHw_loopbackRead(phy, &shadow);

    if (rc)
        return rc;
    /* Changes only the loopback bit of the value just read, so the other settings behind the
       window are written back as they were. */
    shadow = on ? shadow | PHY_SHADOW_LOOPBACK : shadow & ~PHY_SHADOW_LOOPBACK;
    return __ethHw_miiSet(phy, 0, PHY_SHADOW, shadow);
}

/* The public PHY operations from here on hold the driver mutex for the whole sequence, including
   read-modify-write ones. Code already inside the mutex must use the forms with leading
   underscores, or it would wait for itself. */
int ethHw_miiGet(int phy, uint32_t flags, int reg, int *value)
{
    return ETHHW_SERIALISED(__ethHw_miiGet(phy, flags, reg, value));
}

int ethHw_miiSet(int phy, uint32_t flags, int reg, int value)
{
    return ETHHW_SERIALISED(__ethHw_miiSet(phy, flags, reg, value));
}

int ethHw_portNegoGet(int phy)
{
    return ETHHW_SERIALISED(__ethHw_portNegoGet(phy));
}

int ethHw_portNegoSet(int phy, int restart)
{
    return ETHHW_SERIALISED(__ethHw_portNegoSet(phy, restart));
}

int ethHw_linkModeGet(int phy, int *autoNego, int *speed, int *duplex)
{
    return ETHHW_SERIALISED(__ethHw_linkModeGet(phy, autoNego, speed, duplex));
}

int ethHw_linkModeSet(int phy, int autoNego, int speed, int duplex)
{
    return ETHHW_SERIALISED(__ethHw_linkModeSet(phy, autoNego, speed, duplex));
}

int ethHw_LoopbackGet(int phy)
{
    return ETHHW_SERIALISED(__ethHw_LoopbackGet(phy));
}

int ethHw_LoopbackSet(int phy, int on)
{
    return ETHHW_SERIALISED(__ethHw_LoopbackSet(phy, on));
}

/* ------------------------------------------------------------------------------------------------
 * VLAN table and 802.1Q
 */

#define ETHHW_VLAN_IDS 4096
#define ETHHW_VLAN_TABLE_PAGE 0x05
#define ETHHW_VLAN_TABLE_CONTROL ETHHW_REG(ETHHW_VLAN_TABLE_PAGE, 0x80)
#define ETHHW_VLAN_TABLE_INDEX ETHHW_REG(ETHHW_VLAN_TABLE_PAGE, 0x81)
#define ETHHW_VLAN_TABLE_ENTRY ETHHW_REG(ETHHW_VLAN_TABLE_PAGE, 0x83)
#define ETHHW_VLAN_START 0x80
#define ETHHW_VLAN_CMD_WRITE 0
#define ETHHW_VLAN_CMD_READ 1
#define ETHHW_VLAN_CMD_CLEAR 2
#define ETHHW_VLAN_POLLS 10001
/* A table entry holds the member ports in bits 0 to 8 and the untagged ports in bits 9 to 17.
   Ports 0 and 1 as members with port 0 untagged make 0x203. */
#define ETHHW_VLAN_UNTAGGED_SHIFT 9
#define ETHHW_VLAN_MEMBERS_READ 0x13F

#define ETHHW_Q_PAGE 0x34
#define ETHHW_Q_REG(offset) ETHHW_REG(ETHHW_Q_PAGE, offset)
#define ETHHW_Q_EVENT_CONTROL ETHHW_Q_REG(0x40)
#define ETHHW_Q_EVENT_DATA ETHHW_Q_REG(0x44)
#define ETHHW_Q_EVENT_BUSY 0x01
#define ETHHW_Q_EVENT_FINAL 0x04
#define ETHHW_Q_EVENT_POLLS 10002
#define ETHHW_Q_EVENT_PROBE 0x5500
#define ETHHW_TAG_VID_MASK 0xFFF
#define ETHHW_TAG_PRIORITY_SHIFT 13
#define ETHHW_PRIORITY_MAX 7

/* 802.1Q mode selectors: register offset of page 0x34, bits, and their value when on. */
static const struct {
    uint8_t offset;
    uint8_t mask;
    uint8_t on;
} ethHw_vlanModes[] = {
    { 0x00, 0x80, 0x80 }, /* 0: 802.1Q */
    { 0x00, 0x08, 0x08 },
    { 0x05, 0x20, 0x20 },
    { 0x05, 0x10, 0x10 },
    { 0x05, 0x0C, 0x08 }, /* 4: needs the event table */
    { 0x06, 0x04, 0x04 },
    { 0x06, 0x40, 0x40 },
};
#define ETHHW_VLAN_MODE_8021Q 0
#define ETHHW_VLAN_MODE_EVENT 4

/* One bit per VLAN id that has been created. This is the driver's own record, not read from the
   switch, and the port-map operations refuse an id whose bit is clear. */
static DECLARE_BITMAP(vidList, ETHHW_VLAN_IDS);
/* VLAN last configured per side: slot 0 the PC port, slot 2 the IMP (slot 1 unused). */
static int pvid_buf[3] = { ETHHW_VLAN_PUBLIC, ETHHW_VLAN_PUBLIC, ETHHW_VLAN_PUBLIC };
/* Whether the phone side and the PC side currently have a VLAN of their own, and the mode last
   given for the PC. They decide together when 802.1Q may be switched off and who belongs to the
   public VLAN. */
static int wan_vlan;
static int pc_vlan;
static int pc_vlan_mode;

static int ethHw_vidValid(int vid)
{
    return vid >= 0 && vid <= ETHHW_VLAN_MAX;
}

/* Default tag registers: offsets 0x10 and 0x12 for ports 0 and 1, and 0x20 for the IMP. The VLAN
   id takes the low 12 bits and the priority bits 13 to 15. */
static ethHw_reg_t ethHw_defaultTagReg(int port)
{
    return ETHHW_Q_REG(port == ETHHW_PORT_IMP ? 0x20 : 0x10 + 2 * port);
}

static int ethHw_vlanCommand(int vid, uint32_t command)
{
    /* The index must be written before the control register, whose start bit launches the command.
       The switch clears that bit when it is done, which the poll waits for. */
    ethHw_write32(ETHHW_VLAN_TABLE_INDEX, (uint32_t)vid);
    ethHw_write32(ETHHW_VLAN_TABLE_CONTROL, ETHHW_VLAN_START | command);
    return ethHw_poll(ETHHW_VLAN_TABLE_CONTROL, ETHHW_VLAN_START, 0, ETHHW_VLAN_POLLS);
}

/* *entry is written only on success, so callers have to check the result before using it. */
static int ethHw_vlanEntryRead(int vid, uint32_t *entry)
{
    int rc = ethHw_vlanCommand(vid, ETHHW_VLAN_CMD_READ);

    if (rc == ETHHW_RC_SUCCESS)
        *entry = ethHw_read32(ETHHW_VLAN_TABLE_ENTRY);
    return rc;
}

/* The entry data goes in first, because the write command takes it from this register. */
static int ethHw_vlanEntryWrite(int vid, uint32_t entry)
{
    ethHw_write32(ETHHW_VLAN_TABLE_ENTRY, entry);
    return ethHw_vlanCommand(vid, ETHHW_VLAN_CMD_WRITE);
}

/* Checks of the port-map operations: vid, then the maps (ports 0, 1 and 8 only), then creation. */
static int ethHw_vlanMapCheck(int vid, unsigned int ports)
{
    if (!ethHw_vidValid(vid))
        return ETHHW_RC_RANGE;
    if (ports & ~ETHHW_PORTMAP_ALL)
        return ETHHW_RC_PORT;
    if (!test_bit(vid, vidList))
        return ETHHW_RC_NOT_CREATED;
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_vlanCreate(int vid)
{
    if (!ethHw_vidValid(vid))
        return ETHHW_RC_RANGE;
    /* Creating only marks the id in vidList; the hardware entry is not touched until ports are
       added. A second creation is answered with ETHHW_RC_CREATED. */
    if (test_and_set_bit(vid, vidList))
        return ETHHW_RC_CREATED;
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_vlanDestroy(int vid)
{
    uint32_t entry;
    int rc;

    if (!ethHw_vidValid(vid))
        return ETHHW_RC_RANGE;
    /* The id is forgotten before the hardware is touched, so after a time-out it has to be created
       again before ports can be added. The entry read here serves only to see that the table
       answers; the entry is then overwritten with 0. */
    if (!test_and_clear_bit(vid, vidList))
        return ETHHW_RC_NOT_CREATED;
    rc = ethHw_vlanEntryRead(vid, &entry);
    return rc ? rc : ethHw_vlanEntryWrite(vid, 0);
}

static int __ethHw_vlanDestroyAll(void)
{
    /* Forgets all ids and clears the hardware table with one command, instead of writing 4096
       entries. */
    bitmap_zero(vidList, ETHHW_VLAN_IDS);
    return ethHw_vlanCommand(0, ETHHW_VLAN_CMD_CLEAR);
}

static int __ethHw_vlanPortAdd(int vid, unsigned int members, unsigned int untagged)
{
    uint32_t entry;
    int rc = ethHw_vlanMapCheck(vid, members | untagged);

    if (rc == ETHHW_RC_SUCCESS)
        rc = ethHw_vlanEntryRead(vid, &entry);
    if (rc)
        return rc;
    /* Bits are only ever added: ports already in the entry stay, and an untagged port does not
       become tagged this way. Replacing a port map therefore takes destroy, create and add, as the
       policy code does. */
    entry |= members | (untagged << ETHHW_VLAN_UNTAGGED_SHIFT);
    return ethHw_vlanEntryWrite(vid, entry);
}

static int __ethHw_vlanPortRemove(int vid, unsigned int ports)
{
    uint32_t entry;
    int rc = ethHw_vlanMapCheck(vid, ports);

    if (rc == ETHHW_RC_SUCCESS)
        rc = ethHw_vlanEntryRead(vid, &entry);
    if (rc)
        return rc;
    /* Takes the ports out of both halves of the entry. Removing port 0 clears 0x201, so 0x203
       becomes 0x002. */
    entry &= ~(ports | (ports << ETHHW_VLAN_UNTAGGED_SHIFT));
    return ethHw_vlanEntryWrite(vid, entry);
}

static int __ethHw_vlanPortGet(int vid, int *members, int *untagged)
{
    uint32_t entry;
    int rc;

    *members = -1;
    *untagged = -1;
    /* The empty map passes the port check, which leaves the tests of the id and of its creation.
       Until the entry has been read both results stay at -1. */
    rc = ethHw_vlanMapCheck(vid, 0);
    if (rc == ETHHW_RC_SUCCESS)
        rc = ethHw_vlanEntryRead(vid, &entry);
    if (rc)
        return rc;
    *members = entry & ETHHW_VLAN_MEMBERS_READ;
    *untagged = (entry >> ETHHW_VLAN_UNTAGGED_SHIFT) & 0x1FF;
    return ETHHW_RC_SUCCESS;
}

int ethHw_portUntaggedVlanSet(int port, int vid)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    if (!ethHw_vidValid(vid))
        return ETHHW_RC_RANGE;
    /* Replaces only the 12 id bits; the priority in the same register stays. Id 100 with priority
       5 makes the register's low 16 bits 0xA064. */
    ethHw_setField(ethHw_defaultTagReg(port), 0, ETHHW_TAG_VID_MASK, vid);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portUntaggedVlanGet(int port, int *vid)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    *vid = ethHw_field(ethHw_defaultTagReg(port), 0, ETHHW_TAG_VID_MASK);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portUntaggedPrioritySet(int port, int priority)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    if (priority < 0 || priority > ETHHW_PRIORITY_MAX)
        return ETHHW_RC_RANGE;
    /* Bits 13 to 15 only, so the port's default VLAN id is kept. */
    ethHw_setField(ethHw_defaultTagReg(port), ETHHW_TAG_PRIORITY_SHIFT, 0x7, priority);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portUntaggedPriorityGet(int port, int *priority)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    *priority = ethHw_field(ethHw_defaultTagReg(port), ETHHW_TAG_PRIORITY_SHIFT, 0x7);
    return ETHHW_RC_SUCCESS;
}

/* Selector 4 needs the event table: its control register keeps a probe value only when present. */
static int __ethHw_vlanModeSet(int selector, int on)
{
    if (selector < 0 || selector >= (int)ARRAY_SIZE(ethHw_vlanModes))
        return ETHHW_RC_SELECTOR;
    if (selector == ETHHW_VLAN_MODE_EVENT) {
        /* A switch without the event table reads back 0 after this write, and the selector is then
           refused. The probe overwrites the event control register on each call, whether switching
           on or off. */
        ethHw_write32(ETHHW_Q_EVENT_CONTROL, ETHHW_Q_EVENT_PROBE);
        if (ethHw_read32(ETHHW_Q_EVENT_CONTROL) == 0)
            return ETHHW_RC_SELECTOR;
    }
    ethHw_modify32(ETHHW_Q_REG(ethHw_vlanModes[selector].offset), ethHw_vlanModes[selector].mask,
                   on ? ethHw_vlanModes[selector].on : 0);
    return ETHHW_RC_SUCCESS;
}

/* Sets bits of an 802.1Q page register; the interface's open sets offset 0x06 bit 0. */
int ethHw_vlanRegBitsSet(int offset, uint32_t bits)
{
    /* The limit keeps the access inside the 802.1Q page: offset 0x100 would already be the first
       register of the page after it. */
    if (offset < 0 || offset > 0xFF)
        return ETHHW_RC_RANGE;
    ethHw_modify32(ETHHW_Q_REG(offset), 0, bits);
    return ETHHW_RC_SUCCESS;
}

/* The mode counts as on when any bit of its mask is set. For selector 4, whose mask has two bits,
   a value other than the one written for "on" therefore also reads as 1. */
int ethHw_vlanModeGet(int selector, int *on)
{
    if (selector < 0 || selector >= (int)ARRAY_SIZE(ethHw_vlanModes))
        return ETHHW_RC_SELECTOR;
    *on = (ethHw_read32(ETHHW_Q_REG(ethHw_vlanModes[selector].offset)) &
           ethHw_vlanModes[selector].mask) != 0;
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_vlanEvtClear(void)
{
    static const int ports[] = { ETHHW_PORT_PC, ETHHW_PORT_NET, ETHHW_PORT_IMP };
    int index, rc = ETHHW_RC_SUCCESS;
    unsigned int i;

    /* Clears the entries with indexes 128 to 255 for each of the three ports, 384 in all. The
       control word holds the index in its second byte and port * 16 + 3 in the first: index 128
       for port 8 is 0x8083. A time-out is remembered but the remaining entries are still cleared. */
    for (index = 128; index < 256; index++) {
        for (i = 0; i < ARRAY_SIZE(ports); i++) {
            ethHw_write32(ETHHW_Q_EVENT_DATA, 0);
            ethHw_write32(ETHHW_Q_EVENT_CONTROL, ((uint32_t)index << 8) | (ports[i] * 16 + 3));
            if (ethHw_poll(ETHHW_Q_EVENT_CONTROL, ETHHW_Q_EVENT_BUSY, 0, ETHHW_Q_EVENT_POLLS))
                rc = ETHHW_RC_TIMEOUT;
        }
    }
    /* The closing command is finished when its own bit 0x04 clears. If the first round of reads
       runs out, one more round of the same length follows. */
    ethHw_write32(ETHHW_Q_EVENT_CONTROL, ETHHW_Q_EVENT_FINAL);
    if (ethHw_poll(ETHHW_Q_EVENT_CONTROL, ETHHW_Q_EVENT_FINAL, 0, ETHHW_Q_EVENT_POLLS))
        return ethHw_poll(ETHHW_Q_EVENT_CONTROL, ETHHW_Q_EVENT_FINAL, 0, ETHHW_Q_EVENT_POLLS);
    return rc;
}

/* Every VLAN created with ports 0 and 1 tagged, default tags 4095, 802.1Q off; the phone/PC
 * model returns to its load state with the table. A table time-out ends it with -9. */
static int __ethHw_vlanInit(void)
{
    static const int ports[] = { ETHHW_PORT_PC, ETHHW_PORT_NET, ETHHW_PORT_IMP };
    int vid, rc, first = ETHHW_RC_SUCCESS;
    unsigned int i;

    /* The modes are switched off before the table is cleared, so tags are not acted on while the
       entries are empty. Results are ignored here: selector 4 answers with an error on a switch
       without the event table, and that must not stop the start-up. */
    __ethHw_vlanModeSet(ETHHW_VLAN_MODE_8021Q, 0);
    __ethHw_vlanModeSet(1, 0);
    __ethHw_vlanModeSet(ETHHW_VLAN_MODE_EVENT, 0);
    ethHw_modify32(ETHHW_Q_REG(0x00), 0, 0x60);
    ethHw_modify32(ETHHW_Q_REG(0x01), 0x6C, 0x0C);
    ethHw_modify32(ETHHW_Q_REG(0x02), 0x64, 0x60);
    ethHw_write32(ETHHW_Q_REG(0x03), 0);
    __ethHw_vlanModeSet(2, 0);
    __ethHw_vlanModeSet(3, 0);
    ethHw_modify32(ETHHW_Q_REG(0x05), 0xC0, 0x40);
    ethHw_modify32(ETHHW_Q_REG(0x06), 0x4C, 0x08);
    ethHw_write32(ETHHW_Q_REG(0x0A), 0);

    for (i = 0; i < ARRAY_SIZE(ports); i++) {
        ethHw_portUntaggedVlanSet(ports[i], ETHHW_VLAN_PUBLIC);
        ethHw_portUntaggedPrioritySet(ports[i], 0);
    }

    /* A time-out here ends the initialisation, because the loop below would meet the same table
       4096 times. */
    rc = __ethHw_vlanDestroyAll();
    if (rc)
        return rc;
    /* A time-out of the event table is kept in `first` and returned at the end; the VLAN table is
       filled all the same. */
    first = __ethHw_vlanEvtClear();
    /* Each id takes one table read and one table write. The read is part of __ethHw_vlanPortAdd
       and finds the entry cleared above, so every entry ends up as 0x003: ports 0 and 1, both
       tagged. */
    for (vid = 0; vid < ETHHW_VLAN_IDS; vid++) {
        __ethHw_vlanCreate(vid);
        rc = __ethHw_vlanPortAdd(vid, BIT(ETHHW_PORT_PC) | BIT(ETHHW_PORT_NET), 0);
        if (rc)
            return rc;
    }
    /* Selector 5 is bit 0x04 of offset 0x06, which the 0x4C cleared above had switched off; it is
       switched on only after every entry is in place. */
    __ethHw_vlanModeSet(5, 1);

    /* The recorded policy has to match the fresh table: no side has a VLAN, and the last VLAN of
       each side is the public one. */
    for (i = 0; i < ARRAY_SIZE(pvid_buf); i++)
        pvid_buf[i] = ETHHW_VLAN_PUBLIC;
    wan_vlan = 0;
    pc_vlan = 0;
    pc_vlan_mode = 0;
    return first;
}

/* The wrappers from here to ethHw_vlanInit hold the mutex around the index, data and command
   registers of the table. Two callers mixing their writes there would act on each other's entry. */
int ethHw_vlanCreate(int vid)
{
    return ETHHW_SERIALISED(__ethHw_vlanCreate(vid));
}

int ethHw_vlanDestroy(int vid)
{
    return ETHHW_SERIALISED(__ethHw_vlanDestroy(vid));
}

int ethHw_vlanDestroyAll(void)
{
    return ETHHW_SERIALISED(__ethHw_vlanDestroyAll());
}

int ethHw_vlanPortAdd(int vid, unsigned int members, unsigned int untagged)
{
    return ETHHW_SERIALISED(__ethHw_vlanPortAdd(vid, members, untagged));
}

int ethHw_vlanPortRemove(int vid, unsigned int ports)
{
    return ETHHW_SERIALISED(__ethHw_vlanPortRemove(vid, ports));
}

int ethHw_vlanPortGet(int vid, int *members, int *untagged)
{
    return ETHHW_SERIALISED(__ethHw_vlanPortGet(vid, members, untagged));
}

int ethHw_vlanModeSet(int selector, int on)
{
    return ETHHW_SERIALISED(__ethHw_vlanModeSet(selector, on));
}

int ethHw_vlanEvtClear(void)
{
    return ETHHW_SERIALISED(__ethHw_vlanEvtClear());
}

/* Holds the mutex through the whole table fill, so other serialised operations wait until all 4096
   entries are written. */
int ethHw_vlanInit(void)
{
    return ETHHW_SERIALISED(__ethHw_vlanInit());
}

/* ------------------------------------------------------------------------------------------------
 * Address table
 */

#define ETHHW_ARL_PAGE 0x05
#define ETHHW_ARL_CONTROL ETHHW_REG(ETHHW_ARL_PAGE, 0x00)
#define ETHHW_ARL_MAC_INDEX ETHHW_REG(ETHHW_ARL_PAGE, 0x02)
#define ETHHW_ARL_VID_INDEX ETHHW_REG(ETHHW_ARL_PAGE, 0x08)
/* Four bins, 0x10 apart: bin 0 has its address word at 0x10 and its data at 0x18, bin 3 at 0x40
   and 0x48. The search results further down use the same spacing from 0x60. */
#define ETHHW_ARL_BIN_MAC_VID(bin) ETHHW_REG(ETHHW_ARL_PAGE, 0x10 + 0x10 * (bin))
#define ETHHW_ARL_BIN_DATA(bin) ETHHW_REG(ETHHW_ARL_PAGE, 0x18 + 0x10 * (bin))
#define ETHHW_ARL_BINS 4
#define ETHHW_ARL_START 0x80
#define ETHHW_ARL_READ 0x01
#define ETHHW_ARL_POLLS 101
#define ETHHW_ARL_SEARCH_CONTROL ETHHW_REG(ETHHW_ARL_PAGE, 0x50)
#define ETHHW_ARL_SEARCH_MAC_VID(result) ETHHW_REG(ETHHW_ARL_PAGE, 0x60 + 0x10 * (result))
#define ETHHW_ARL_SEARCH_DATA(result) ETHHW_REG(ETHHW_ARL_PAGE, 0x68 + 0x10 * (result))
#define ETHHW_ARL_SEARCH_START 0x80
#define ETHHW_ARL_SEARCH_VALID 0x01

/* Layout of a bin's data word: port or port map in bits 0 to 8, priority in 11 to 13, then one bit
   each for age, static and valid. A valid static entry for port 8 written by __ethHw_arlWrite is
   0x1C008. */
#define ETHHW_ARL_PORT_MASK 0x1FF
#define ETHHW_ARL_PRIORITY_SHIFT 11
#define ETHHW_ARL_AGE (1u << 14)
#define ETHHW_ARL_STATIC (1u << 15)
#define ETHHW_ARL_VALID (1u << 16)

#define ETHHW_AGE_REG ETHHW_REG(0x02, 0x06)
#define ETHHW_AGE_MAX 0xFFFFF
#define ETHHW_AGE_ON (1u << 20)

/* The VLAN id sits above the 48 address bits. VLAN 100 with 01:80:C2:00:00:03 gives
   0x00640180C2000003, the form in which the bins are compared and written. */
static uint64_t ethHw_macVidWord(const uint8_t mac[6], int vid)
{
    return ((uint64_t)(uint16_t)vid << 48) | ethHw_macNumber(mac);
}

static int ethHw_arlAccess(const uint8_t mac[6], int vid, uint32_t command)
{
    uint64_t number = ethHw_macNumber(mac);

    /* Address and VLAN choose the set of bins, so they are written before the start command.
       Command 0 writes the bins back and ETHHW_ARL_READ loads them. */
    ethHw_set64_byVal(ETHHW_ARL_MAC_INDEX, (uint32_t)number, (uint32_t)(number >> 32));
    ethHw_write32(ETHHW_ARL_VID_INDEX, (uint32_t)vid);
    ethHw_write32(ETHHW_ARL_CONTROL, ETHHW_ARL_START | command);
    return ethHw_poll(ETHHW_ARL_CONTROL, ETHHW_ARL_START, 0, ETHHW_ARL_POLLS);
}

/* The bin already holding the address and VLAN, else the first bin not valid; -1 when full. */
static int ethHw_arlBinFor(uint64_t macVid)
{
    int bin, free = -1;

    for (bin = 0; bin < ETHHW_ARL_BINS; bin++) {
        uint64_t held;
        uint32_t data = ethHw_read32(ETHHW_ARL_BIN_DATA(bin));

        ethHw_get64(ETHHW_ARL_BIN_MAC_VID(bin), &held);
        /* The first free bin is only noted and the scan goes on, because a later bin may already
           hold this address. Stopping here would store the same address and VLAN twice. */
        if (!(data & ETHHW_ARL_VALID)) {
            if (free < 0)
                free = bin;
        } else if (held == macVid) {
            return bin;
        }
    }
    return free;
}

/* Loads the four bins for this address, changes one of them and writes the set back, all under the
   mutex held by the caller. An update reuses the bin that holds the address; a new entry needs a
   free bin, and with none left the answer is ETHHW_RC_FULL. With `valid` 0 the same path removes
   an entry. */
static int __ethHw_arlWrite(const uint8_t mac[6], int vid, int port, int priority, int valid,
                            int isStatic)
{
    uint64_t macVid = ethHw_macVidWord(mac, vid);
    uint32_t data;
    int bin, rc = ethHw_arlAccess(mac, vid, ETHHW_ARL_READ);

    if (rc)
        return rc;
    bin = ethHw_arlBinFor(macVid);
    if (bin < 0)
        return ETHHW_RC_FULL;
    /* Port and priority are masked to their fields, so an oversized value cannot set the flag bits
       above them. The age bit is set for every entry, removed ones included. */
    data = ((uint32_t)port & ETHHW_ARL_PORT_MASK) | ETHHW_ARL_AGE |
           (((uint32_t)priority & 0x7) << ETHHW_ARL_PRIORITY_SHIFT) |
           (valid ? ETHHW_ARL_VALID : 0) | (isStatic ? ETHHW_ARL_STATIC : 0);
    ethHw_write32(ETHHW_ARL_BIN_DATA(bin), data);
    ethHw_set64_byRef(ETHHW_ARL_BIN_MAC_VID(bin), &macVid);
    /* Until this write-back the table itself is unchanged; only the bin registers hold the new
       entry. */
    return ethHw_arlAccess(mac, vid, 0);
}

/* Leaves port, priority and flags at 0. The caller has to set ETHHW_L2_VALID before
   ethHw_l2AddrAdd, or the entry is written as not valid. */
void ethHw_l2Addr_t_init(ethHw_l2Addr_t *entry, const uint8_t mac[6], uint16_t vid)
{
    memset(entry, 0, sizeof(*entry));
    memcpy(entry->mac, mac, sizeof(entry->mac));
    entry->vid = vid;
}

int ethHw_l2AddrAdd(const ethHw_l2Addr_t *entry)
{
    /* The lowest bit of the first byte marks a group address. For those `port` is a map with one
       bit per port, otherwise it is a single port number, so each kind gets its own check. */
    if (entry->mac[0] & 0x01) {
        if (entry->port & ~(uint32_t)ETHHW_PORTMAP_ALL)
            return ETHHW_RC_PORT;
    } else if (!ethHw_portValid((int)entry->port)) {
        return ETHHW_RC_PORT;
    }
    return ETHHW_SERIALISED(__ethHw_arlWrite(entry->mac, entry->vid, (int)entry->port,
                                             (int)entry->priority, entry->flags & ETHHW_L2_VALID,
                                             entry->flags & ETHHW_L2_STATIC));
}

/* The port is not checked here, because whether it is a number or a map depends on the address.
   bcm111xx_if_set_8021x passes a map, ethHw_AddArlStatic passes the caller's value. */
int ethHw_arlEntrySet(const uint8_t mac[6], int vid, int port, int priority, int valid, int isStatic)
{
    return ETHHW_SERIALISED(__ethHw_arlWrite(mac, vid, port, priority, valid, isStatic));
}

int ethHw_AddArlStatic(const uint8_t mac[6], int vid, int port)
{
    return ethHw_arlEntrySet(mac, vid, port, 0, 1, 1);
}

/* Writes the entry back as not valid, which frees its bin. Removing an address that is not in the
   table succeeds if a bin is free and gives ETHHW_RC_FULL if all four belong to others. */
int ethHw_l2AddrDelete(const uint8_t mac[6], int vid)
{
    return ethHw_arlEntrySet(mac, vid, 0, 0, 0, 0);
}

/* Starts a walk through the address table; the results are then fetched two at a time with
   ethHw_l2SearchNext. */
static int __ethHw_l2SearchStart(void)
{
    ethHw_modify32(ETHHW_ARL_SEARCH_CONTROL, 0, ETHHW_ARL_SEARCH_START);
    return ETHHW_RC_SUCCESS;
}

static void ethHw_l2FromResult(uint64_t macVid, uint32_t data, ethHw_l2Addr_t *entry)
{
    memset(entry, 0, sizeof(*entry));
    /* A result that is not valid leaves the entry all zero, so callers tell a real one by
       ETHHW_L2_VALID in its flags. */
    if (!(data & ETHHW_ARL_VALID))
        return;
    entry->flags = ETHHW_L2_VALID | ((data & ETHHW_ARL_STATIC) ? ETHHW_L2_STATIC : 0);
    /* The address conversion takes the low 48 bits and the shift below takes the VLAN from the top
       16, so one word serves both. */
    ethHw_macFromNumber(macVid, entry->mac);
    entry->vid = (uint16_t)(macVid >> 48);
    entry->port = data & ETHHW_ARL_PORT_MASK;
    entry->priority = (data >> ETHHW_ARL_PRIORITY_SHIFT) & 0x7;
}

static int __ethHw_l2SearchNext(ethHw_l2Addr_t *first, ethHw_l2Addr_t *second)
{
    ethHw_l2Addr_t *results[2] = { first, second };
    int i;

    /* Nothing ready within 101 reads is answered with a time-out and neither entry is written.
       After a success each entry still has to be checked by itself, as one of the two may be
       empty. */
    if (ethHw_poll(ETHHW_ARL_SEARCH_CONTROL, ETHHW_ARL_SEARCH_VALID, 1, ETHHW_ARL_POLLS))
        return ETHHW_RC_TIMEOUT;
    for (i = 0; i < 2; i++) {
        uint64_t macVid;
        uint32_t data;

        ethHw_get64(ETHHW_ARL_SEARCH_MAC_VID(i), &macVid);
        data = ethHw_read32(ETHHW_ARL_SEARCH_DATA(i));
        ethHw_l2FromResult(macVid, data, results[i]);
    }
    return ETHHW_RC_SUCCESS;
}

int ethHw_l2SearchStart(void)
{
    return ETHHW_SERIALISED(__ethHw_l2SearchStart());
}

int ethHw_l2SearchNext(ethHw_l2Addr_t *first, ethHw_l2Addr_t *second)
{
    return ETHHW_SERIALISED(__ethHw_l2SearchNext(first, second));
}

int ethHw_l2AgeTimerSet(int ageTime)
{
    if (ageTime < 0 || ageTime > ETHHW_AGE_MAX)
        return ETHHW_RC_RANGE;
    /* A time of 0 clears the enable bit as well and stops ageing. A time of 300 writes 0x10012C,
       the enable bit 20 over the value. */
    ethHw_modify32(ETHHW_AGE_REG, ETHHW_AGE_ON | ETHHW_AGE_MAX,
                   ageTime ? (uint32_t)ageTime | ETHHW_AGE_ON : 0);
    return ETHHW_RC_SUCCESS;
}

/* Removes the enable bit from the value. Ageing switched off by ethHw_l2AgeTimerSet reads as 0,
   since that also cleared the time. */
int ethHw_l2AgeTimerGet(int *ageTime)
{
    *ageTime = (int)(ethHw_read32(ETHHW_AGE_REG) & ~ETHHW_AGE_ON);
    return ETHHW_RC_SUCCESS;
}

/* ------------------------------------------------------------------------------------------------
 * Multiport entries
 */

#define ETHHW_MPORT_PAGE 0x04
#define ETHHW_MPORT_CONTROL ETHHW_REG(ETHHW_MPORT_PAGE, 0x0E)
/* Entry 0 has its address at offset 0x10 and its port vector at 0x18; each further entry lies 0x10
   higher, so entry 1 is at 0x20 and 0x28. */
#define ETHHW_MPORT_ADDRESS(n) ETHHW_REG(ETHHW_MPORT_PAGE, 0x10 * ((n) + 1))
#define ETHHW_MPORT_VECTOR(n) ETHHW_REG(ETHHW_MPORT_PAGE, 0x18 + 0x10 * (n))
#define ETHHW_MPORT_USED 0x2

/* Two control bits per entry: entry 2 uses bits 5 and 4. Any non-zero value counts as in use, not
   just the 2 that this driver writes. */
static int ethHw_mportUsed(uint32_t control, int number)
{
    return (control >> (2 * number)) & 0x3;
}

void ethHw_l2CacheAddr_tInit(ethHw_l2CacheAddr_t *entry)
{
    memset(entry, 0, sizeof(*entry));
}

static int __ethHw_l2CacheSet(int number, const ethHw_l2CacheAddr_t *entry, int *used)
{
    uint64_t address;

    if (number >= ETHHW_L2CACHE_ENTRIES)
        return ETHHW_RC_RANGE;
    /* A negative number asks for the first free entry, found in one reading of the control
       register; *used tells the caller which it was, or is -1 when none is free. A given number is
       used as it is and overwrites what was there. */
    if (number < 0) {
        uint32_t control = ethHw_read32(ETHHW_MPORT_CONTROL);

        for (number = 0; number < ETHHW_L2CACHE_ENTRIES; number++)
            if (!ethHw_mportUsed(control, number))
                break;
        if (number == ETHHW_L2CACHE_ENTRIES) {
            *used = -1;
            return ETHHW_RC_FULL;
        }
    }
    ethHw_setField(ETHHW_MPORT_CONTROL, 2 * number, 0x3, ETHHW_MPORT_USED);
    address = ethHw_macNumber(entry->mac);
    ethHw_set64_byRef(ETHHW_MPORT_ADDRESS(number), &address);
    ethHw_write32(ETHHW_MPORT_VECTOR(number), entry->portmap);
    *used = number;
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_l2CacheGet(int number, ethHw_l2CacheAddr_t *entry)
{
    uint64_t address;

    if (number < 0 || number >= ETHHW_L2CACHE_ENTRIES)
        return ETHHW_RC_RANGE;
    /* An entry not in use is reported as ETHHW_RC_EMPTY and the caller's structure is left alone. */
    if (!ethHw_mportUsed(ethHw_read32(ETHHW_MPORT_CONTROL), number))
        return ETHHW_RC_EMPTY;
    ethHw_get64(ETHHW_MPORT_ADDRESS(number), &address);
    ethHw_macFromNumber(address, entry->mac);
    entry->portmap = ethHw_read32(ETHHW_MPORT_VECTOR(number));
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_l2CacheDelete(int number)
{
    if (number < 0 || number >= ETHHW_L2CACHE_ENTRIES)
        return ETHHW_RC_RANGE;
    /* The entry is marked unused before its address and vector are cleared, so the switch is not
       left matching a half-cleared address. */
    ethHw_setField(ETHHW_MPORT_CONTROL, 2 * number, 0x3, 0);
    ethHw_set64_byVal(ETHHW_MPORT_ADDRESS(number), 0, 0);
    ethHw_write32(ETHHW_MPORT_VECTOR(number), 0);
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_l2CacheDeleteAll(void)
{
    int number;

    /* Each number is in range, so the single deletions cannot fail and their results are not
       looked at. */
    for (number = 0; number < ETHHW_L2CACHE_ENTRIES; number++)
        __ethHw_l2CacheDelete(number);
    return ETHHW_RC_SUCCESS;
}

static int __ethHw_l2CacheSizeGet(int *count)
{
    uint32_t control = ethHw_read32(ETHHW_MPORT_CONTROL);
    int number;

    *count = 0;
    for (number = 0; number < ETHHW_L2CACHE_ENTRIES; number++)
        if (ethHw_mportUsed(control, number))
            (*count)++;
    return ETHHW_RC_SUCCESS;
}

/* Link-local group addresses delivered to every port, the CPU included. */
static const uint8_t ethHw_linkLocal0E[6] = { 0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E };
static const uint8_t ethHw_linkLocal03[6] = { 0x01, 0x80, 0xC2, 0x00, 0x00, 0x03 };

static int __ethHW_mutiCastFwInt(void)
{
    ethHw_l2CacheAddr_t entry;
    int used;

    /* All entries are removed first, then numbers 1 and 2 are filled; the others, 0 included, stay
       free for ethHw_l2CacheSet with a negative number. The same structure is used twice and only
       the address changes between the calls. */
    __ethHw_l2CacheDeleteAll();
    ethHw_l2CacheAddr_tInit(&entry);
    entry.portmap = ETHHW_PORTMAP_ALL;
    memcpy(entry.mac, ethHw_linkLocal0E, sizeof(entry.mac));
    __ethHw_l2CacheSet(1, &entry, &used);
    memcpy(entry.mac, ethHw_linkLocal03, sizeof(entry.mac));
    __ethHw_l2CacheSet(2, &entry, &used);
    return ETHHW_RC_SUCCESS;
}

int ethHw_l2CacheSet(int number, const ethHw_l2CacheAddr_t *entry, int *used)
{
    return ETHHW_SERIALISED(__ethHw_l2CacheSet(number, entry, used));
}

int ethHw_l2CacheGet(int number, ethHw_l2CacheAddr_t *entry)
{
    return ETHHW_SERIALISED(__ethHw_l2CacheGet(number, entry));
}

int ethHw_l2CacheDelete(int number)
{
    return ETHHW_SERIALISED(__ethHw_l2CacheDelete(number));
}

int ethHw_l2CacheDeleteAll(void)
{
    return ETHHW_SERIALISED(__ethHw_l2CacheDeleteAll());
}

/* Initialising means removing every entry; the link-local ones are put in by ethHW_mutiCastFwInt. */
int ethHw_l2CacheInit(void)
{
    return ETHHW_SERIALISED(__ethHw_l2CacheDeleteAll());
}

int ethHw_l2CacheSizeGet(int *count)
{
    return ETHHW_SERIALISED(__ethHw_l2CacheSizeGet(count));
}

int ethHW_mutiCastFwInt(void)
{
    return ETHHW_SERIALISED(__ethHW_mutiCastFwInt());
}

/* ------------------------------------------------------------------------------------------------
 * Mirroring
 */

#define ETHHW_MIRROR_PAGE 0x02
/* One capture register for the whole switch: the port that receives the copies in bits 0 to 3 and
   the main switch in bit 15. There is one capture port only, so everything mirrored at a time goes
   to the same place. */
#define ETHHW_MIRROR_CAPTURE ETHHW_REG(ETHHW_MIRROR_PAGE, 0x10)
#define ETHHW_MIRROR_ON (1u << 15)
#define ETHHW_MIRROR_PORT_MASK 0xF
/* In each direction's control register the low bits select the mirrored ports, bit 13 switches the
   divider on and bits 14 and 15 hold the filter. */
#define ETHHW_MIRROR_DIV_ON (1u << 13)
#define ETHHW_MIRROR_FILTER_SHIFT 14
#define ETHHW_MIRROR_FILTER_MAX 2

/* Control, divider and MAC address register of each direction. */
static const struct {
    uint8_t control;
    uint8_t divider;
    uint8_t mac;
} ethHw_mirrorRegs[2] = { { 0x12, 0x14, 0x16 }, { 0x1C, 0x1E, 0x20 } };

/* Direction 0 is ingress and 1 is egress, and it indexes ethHw_mirrorRegs, so it must be checked
   before any lookup there. */
static int ethHw_directionValid(int direction)
{
    return direction == 0 || direction == 1;
}

static ethHw_reg_t ethHw_mirrorControl(int direction)
{
    return ETHHW_REG(ETHHW_MIRROR_PAGE, ethHw_mirrorRegs[direction].control);
}

int ethHw_MirrorModeSet(int on)
{
    /* Unlike the other switches here, only 0 and 1 are accepted; another non-zero value is refused
       instead of being taken as on. */
    if (on != 0 && on != 1)
        return ETHHW_RC_RANGE;
    ethHw_modify32(ETHHW_MIRROR_CAPTURE, ETHHW_MIRROR_ON, on ? ETHHW_MIRROR_ON : 0);
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorModeGet(int *on)
{
    *on = (ethHw_read32(ETHHW_MIRROR_CAPTURE) & ETHHW_MIRROR_ON) != 0;
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorToSet(int port)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    ethHw_setField(ETHHW_MIRROR_CAPTURE, 0, ETHHW_MIRROR_PORT_MASK, port);
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorToGet(int *port)
{
    *port = ethHw_field(ETHHW_MIRROR_CAPTURE, 0, ETHHW_MIRROR_PORT_MASK);
    return ETHHW_RC_SUCCESS;
}

/* One bit per port, so several ports can be mirrored in a direction at the same time and each is
   switched without touching the others. */
static int ethHw_mirrorPortSet(int direction, int port, int on)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    ethHw_setField(ethHw_mirrorControl(direction), port, 1, on ? 1 : 0);
    return ETHHW_RC_SUCCESS;
}

static int ethHw_mirrorPortGet(int direction, int port, int *on)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    *on = ethHw_field(ethHw_mirrorControl(direction), port, 1);
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorIngressSet(int port, int on)
{
    return ethHw_mirrorPortSet(0, port, on);
}

int ethHw_MirrorIngressGet(int port, int *on)
{
    return ethHw_mirrorPortGet(0, port, on);
}

int ethHw_MirrorEgressSet(int port, int on)
{
    return ethHw_mirrorPortSet(1, port, on);
}

int ethHw_MirrorEgressGet(int port, int *on)
{
    return ethHw_mirrorPortGet(1, port, on);
}

int ethHw_MirrorFilterSet(int direction, int filter)
{
    /* The field has room for 3, but only 0 to 2 are accepted. */
    if (!ethHw_directionValid(direction) || filter < 0 || filter > ETHHW_MIRROR_FILTER_MAX)
        return ETHHW_RC_RANGE;
    ethHw_setField(ethHw_mirrorControl(direction), ETHHW_MIRROR_FILTER_SHIFT, 0x3, filter);
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorFilterGet(int direction, int *filter)
{
    if (!ethHw_directionValid(direction))
        return ETHHW_RC_RANGE;
    *filter = ethHw_field(ethHw_mirrorControl(direction), ETHHW_MIRROR_FILTER_SHIFT, 0x3);
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorDivSet(int direction, int on, int divider)
{
    if (!ethHw_directionValid(direction))
        return ETHHW_RC_RANGE;
    /* The divider register is written only when the divider is switched on, so switching it off
       keeps the earlier value there. */
    ethHw_modify32(ethHw_mirrorControl(direction), ETHHW_MIRROR_DIV_ON, on ? ETHHW_MIRROR_DIV_ON : 0);
    if (on)
        ethHw_write32(ETHHW_REG(ETHHW_MIRROR_PAGE, ethHw_mirrorRegs[direction].divider),
                      (uint32_t)divider);
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorDivGet(int direction, int *on, int *divider)
{
    if (!ethHw_directionValid(direction))
        return ETHHW_RC_RANGE;
    *on = (ethHw_read32(ethHw_mirrorControl(direction)) & ETHHW_MIRROR_DIV_ON) != 0;
    /* *divider is left as the caller had it while the divider is off. */
    if (*on)
        *divider = (int)ethHw_read32(ETHHW_REG(ETHHW_MIRROR_PAGE, ethHw_mirrorRegs[direction].divider));
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorMacSet(int direction, const uint8_t mac[6])
{
    uint64_t address;

    if (!ethHw_directionValid(direction))
        return ETHHW_RC_RANGE;
    /* The address register has the byte order of ethHw_macNumber, and ethHw_MirrorMacGet turns it
       back with the matching conversion. */
    address = ethHw_macNumber(mac);
    ethHw_set64_byRef(ETHHW_REG(ETHHW_MIRROR_PAGE, ethHw_mirrorRegs[direction].mac), &address);
    return ETHHW_RC_SUCCESS;
}

int ethHw_MirrorMacGet(int direction, uint8_t mac[6])
{
    uint64_t address;

    if (!ethHw_directionValid(direction))
        return ETHHW_RC_RANGE;
    ethHw_get64(ETHHW_REG(ETHHW_MIRROR_PAGE, ethHw_mirrorRegs[direction].mac), &address);
    ethHw_macFromNumber(address, mac);
    return ETHHW_RC_SUCCESS;
}

/* Resets filters and dividers and makes the PC port the capture port. The per-port selections, the
   address registers and the main switch are not changed. */
int ethHw_MirrorInit(void)
{
    ethHw_MirrorFilterSet(0, 0);
    ethHw_MirrorFilterSet(1, 0);
    ethHw_MirrorDivSet(0, 0, 0);
    ethHw_MirrorDivSet(1, 0, 0);
    ethHw_MirrorToSet(ETHHW_PORT_PC);
    return ETHHW_RC_SUCCESS;
}

/* Mirrors `port` both ways to `capture` (on), or stops mirroring it and switches mirroring off
 * unless the capture port is `keepFor`. One masked sequence: the interface's promiscuous
 * switch may run where sleeping is not allowed. */
static int ethHw_mirrorPort(int on, int port, int capture, int keepFor)
{
    unsigned long flags;
    int current;

    local_irq_save(flags);
    if (on) {
        /* The capture port and both directions are chosen before the main switch goes on, so no
           copies go to an earlier capture port. */
        ethHw_MirrorToSet(capture);
        ethHw_MirrorIngressSet(port, 1);
        ethHw_MirrorEgressSet(port, 1);
        ethHw_MirrorModeSet(1);
    } else {
        ethHw_MirrorIngressSet(port, 0);
        ethHw_MirrorEgressSet(port, 0);
        ethHw_MirrorToGet(&current);
        /* Two users share the one capture port: span to PC captures at the PC port, promiscuous
           mode at the IMP. Each passes the other's port as `keepFor`. If span is stopped while the
           capture port is the IMP, promiscuous mode has taken over and mirroring stays on. */
        if (current != keepFor)
            ethHw_MirrorModeSet(0);
    }
    local_irq_restore(flags);
    return ETHHW_RC_SUCCESS;
}

int ethHw_SpantoPCSet(int on)
{
    /* Copies the traffic of the IMP, the CPU's port, to the PC port. Starting this while
       promiscuous mode is on moves the capture port over to the PC. */
    return ethHw_mirrorPort(on, ETHHW_PORT_IMP, ETHHW_PORT_PC, ETHHW_PORT_IMP);
}

int ethHw_PromiscMode(int on)
{
    /* Copies the traffic of the network port to the IMP, in both directions. It takes no mutex, as
       the mirror registers are changed with interrupts off. */
    return ethHw_mirrorPort(on, ETHHW_PORT_NET, ETHHW_PORT_IMP, ETHHW_PORT_PC);
}

/* ------------------------------------------------------------------------------------------------
 * Bring-up
 */

#define ETHHW_CHIPC_SWITCH_RESET ETHHW_CHIPC(0x8004)
#define ETHHW_CHIPC_SWITCH_RESET_VALUE 0x200
#define ETHHW_CHIPC_CLOCK_ENABLE ETHHW_CHIPC(0x0C)
#define ETHHW_CHIPC_CLOCK_ENABLE_BIT (1u << 16)
#define ETHHW_CHIPC_CLOCK_SELECT ETHHW_CHIPC(0x5C)
#define ETHHW_CHIPC_CLOCK_SELECT_BIT (1u << 8)
#define ETHHW_SWITCH_CLOCK_HZ 100000000
#define ETHHW_READY_WAIT_US 1000
#define ETHHW_READY_POLLS 102

uint32_t refreshCountList[ETHHW_REFRESH_COUNTS];

/* Three ranges with growing steps: index 28 gives 1792, 29 gives 2048, 127 gives 102400 and 128
   gives 106496. The values rise throughout, which the bisection in ethHw_tableIndex needs. The
   list is all zero until this has run. */
void ethHw_generate_refresh_count_list(void)
{
    int i;

    for (i = 0; i < ETHHW_REFRESH_COUNTS; i++) {
        if (i <= 28)
            refreshCountList[i] = 64 * i;
        else if (i <= 127)
            refreshCountList[i] = 2048 + 1024 * (i - 29);
        else
            refreshCountList[i] = 106496 + 8192 * (i - 128);
    }
}

static int __ethHw_chipConfigPhy(int phy)
{
    /* A port the phone does not have gets its PHY powered down. The register steps below still run
       for it and their result counts like that of a fitted port. */
    if (cap_isPresent(CAP_ETH_PORT, phy) != CAP_PRESENT)
        ethHw_phyPowerdownSet(phy, 1);
    if (cap_isPresent(CAP_ETH_PHY_SHADOW, phy) == CAP_PRESENT) {
        int rc = __ethHw_miiSet(phy, 0, PHY_REG23, 0x0F08);

        return rc ? rc : __ethHw_miiModify(phy, PHY_REG21, 0x0200, 0);
    }
    /* Clears both 1000 Mbit/s advertisement bits of register 9, so this PHY no longer offers
       gigabit to its partner. */
    return __ethHw_miiModify(phy, PHY_GIGABIT_CONTROL, PHY_GIGABIT_ADVERTISE, 0);
}

static int __ethHw_chipConfig(void)
{
    /* Both PHYs are configured even if the first one fails; the error of PHY 0 is then the one
       returned. */
    int rc0 = __ethHw_chipConfigPhy(0);
    int rc1 = __ethHw_chipConfigPhy(1);

    return rc0 ? rc0 : rc1;
}

int ethHw_chipConfig(void)
{
    return ETHHW_SERIALISED(__ethHw_chipConfig());
}

/* Reports the first time-out of the PHY and VLAN steps; every step runs regardless. */
int ethHw_Init(void)
{
    int rc, vlanRc;

    ethHw_write32(ETHHW_CHIPC_SWITCH_RESET, ETHHW_CHIPC_SWITCH_RESET_VALUE);
    /* The switch clock is set up only if it is not running yet: select bit, frequency, then the
       enable bit last, so it does not run at an unset frequency. */
    if (!(ethHw_read32(ETHHW_CHIPC_CLOCK_ENABLE) & ETHHW_CHIPC_CLOCK_ENABLE_BIT)) {
        ethHw_modify32(ETHHW_CHIPC_CLOCK_SELECT, 0, ETHHW_CHIPC_CLOCK_SELECT_BIT);
        chipcHw_setClockFrequency(chipcHw_CLOCK_SWITCH, ETHHW_SWITCH_CLOCK_HZ);
        ethHw_modify32(ETHHW_CHIPC_CLOCK_ENABLE, 0, ETHHW_CHIPC_CLOCK_ENABLE_BIT);
    }
    udelay(ETHHW_READY_WAIT_US);
    /* If the switch does not report ready, nothing after this point is done: PHYs, VLAN table,
       mirroring and multiport entries stay unconfigured. */
    if (ethHw_poll(ETHHW_CHIP_STATUS, ETHHW_SWITCH_READY, 1, ETHHW_READY_POLLS))
        return ETHHW_RC_TIMEOUT;
    linkStatChg = 0;

    /* Uses the public form, which takes the mutex itself. ethHw_Init must therefore be called
       without the mutex and from a context that may sleep. */
    rc = ethHw_chipConfig();
    ethHw_modify32(ETHHW_REG(ETHHW_CTRL_PAGE, 0x0B), 0, 0x03);
    ethHw_modify32(ETHHW_REG(ETHHW_CTRL_PAGE, 0x08), 0x10, 0x0C);

    /* Needed before any ingress rate is set or read, since both look values up in this list. */
    ethHw_generate_refresh_count_list();
    vlanRc = ethHw_vlanInit();
    /* The VLAN result is reported only if the PHY step succeeded, which keeps the earlier of two
       errors. */
    if (rc == ETHHW_RC_SUCCESS)
        rc = vlanRc;
    ethHw_MirrorInit();
    ethHW_mutiCastFwInt();
    return rc;
}

/* When register 14 reads 0 set its bit 2; then shadow 7 of register 24 gets 0x8017 set. */
static int __ethHw_phyStart(int phy)
{
    int value, rc = __ethHw_miiGet(phy, 0, PHY_REG14, &value);

    if (rc == ETHHW_RC_SUCCESS && value == 0)
        rc = __ethHw_miiSet(phy, 0, PHY_REG14, value | 0x4);
    /* 0x7007 is the select write, so the read inside __ethHw_miiModify returns the selected
       shadow. If the select fails the modification is skipped, as it would hit whichever shadow
       was chosen before. */
    if (rc == ETHHW_RC_SUCCESS)
        rc = __ethHw_miiSet(phy, 0, PHY_SHADOW, 0x7007);
    if (rc == ETHHW_RC_SUCCESS)
        rc = __ethHw_miiModify(phy, PHY_SHADOW, 0, 0x8017);
    return rc;
}

/* Brings the switch up and leaves the link to the CPU closed: the IMP has transmit, receive and
   its mode off, while both outside ports are put in spanning-tree state 5. A failed ethHw_Init is
   logged and the remaining steps still run; the return value is 0 either way. */
int netdev_ethStart(netdev_eth_t *block)
{
    int rc = ethHw_Init();

    if (rc)
        NETPORT_ERR("Ethernet initialization failed (rc=%i)", rc);
    else
        NETPORT_WARN("Ethernet initialization successful (rc=%i)", rc);

    ethHw_macEnableSet(ETHHW_PORT_IMP, 0, 0);
    ethHw_stpStateSet(ETHHW_PORT_PC, 5);
    ethHw_stpStateSet(ETHHW_PORT_NET, 5);

    block->monitorPort = ETHHW_PORT_NET;
    block->netPhy = 1;
    block->pcPhy = 0;
    /* The results of the PHY steps are not used. The PHY numbers have to be stored in the block
       first, because they are read back from it here. */
    ETHHW_SERIALISED(__ethHw_phyStart(block->netPhy));
    ETHHW_SERIALISED(__ethHw_phyStart(block->pcPhy));

    ethHw_impEnableSet(0);
    memset(block->work, 0, sizeof(block->work));
    return 0;
}

/* ------------------------------------------------------------------------------------------------
 * QoS, ingress rate limiting, pause, port LEDs
 */

#define ETHHW_QOS_PAGE 0x30
#define ETHHW_QOS_REG(offset) ETHHW_REG(ETHHW_QOS_PAGE, offset)
#define ETHHW_QOS_CONTROL ETHHW_QOS_REG(0x00)
#define ETHHW_QOS_LAYER_WRITTEN 0x80
#define ETHHW_QOS_LAYER_SHIFT 2
#define ETHHW_QOS_LAYER_MAX 3
#define ETHHW_QOS_8021P_ENABLE ETHHW_QOS_REG(0x04)
#define ETHHW_QOS_DSCP_ENABLE ETHHW_QOS_REG(0x06)
/* 16 code points of 3 bits in each of four 48-bit registers. */
#define ETHHW_QOS_DSCP_MAP(codePoint) ETHHW_QOS_REG(0x30 + 6 * ((codePoint) >> 4))
/* Code point 46 lies in the third register, at 0x30 + 12 = 0x3C, with its three bits starting at
   42. That is above bit 31, so the map has to be handled as a 64-bit value. */
#define ETHHW_QOS_DSCP_SHIFT(codePoint) (3 * ((codePoint) & 15))
#define ETHHW_QOS_QUEUE_MAP ETHHW_QOS_REG(0x62)
#define ETHHW_QOS_CLASS_MAX 7
#define ETHHW_QOS_QUEUE_MAX 3
#define ETHHW_QOS_CODE_POINT_MAX 63
#define ETHHW_DSCP_MODE_OFF 0
#define ETHHW_DSCP_MODE_ON 2
#define ETHHW_DSCP_GLOBAL (-1)

#define ETHHW_RATE_PAGE 0x41
#define ETHHW_RATE_KINDS ETHHW_REG(ETHHW_RATE_PAGE, 0x00)
/* The kinds of both outside ports share one register, 6 bits each: port 0 from bit 0 and port 1
   from bit 9. */
#define ETHHW_RATE_KINDS_SHIFT(port) (9 * (port))
#define ETHHW_RATE_KINDS_MASK 0x3F
#define ETHHW_RATE_REG(port) ETHHW_REG(ETHHW_RATE_PAGE, 0x10 + 4 * (port))
/* Each outside port has its own register, yet the fields also move with the port: refresh index at
   bit 0 or 11, bucket index at bit 8 or 19, enable at bit 22 or 23. */
#define ETHHW_RATE_REFRESH_SHIFT(port) (11 * (port))
#define ETHHW_RATE_REFRESH_MASK 0xFF
#define ETHHW_RATE_BUCKET_SHIFT(port) (11 * (port) + 8)
#define ETHHW_RATE_BUCKET_MASK 0x7
#define ETHHW_RATE_ENABLE(port) (1u << (22 + (port)))

#define ETHHW_PAUSE_CONTROL ETHHW_REG(ETHHW_CTRL_PAGE, 0x28)
#define ETHHW_PAUSE_STATUS ETHHW_REG(ETHHW_STATUS_PAGE, 0x0A)
#define ETHHW_PAUSE_OVERRIDE (1u << 23)
#define ETHHW_PAUSE_RX_SHIFT 9

#define ETHHW_LED_REG(i) ETHHW_REG(ETHHW_CTRL_PAGE, 0x18 + 2 * (i))

/* Bucket sizes in rising order, as ethHw_tableIndex requires. There are eight, so each value of
   the 3-bit bucket field has an entry and ethHw_portRateIngressGet needs no check for it. */
static const uint32_t bucketSizeList[] = { 16, 20, 28, 40, 76, 140, 268, 500 };

/* Frame-kind masks of the rate limiter by selector. */
static const uint8_t ethHw_rateKindMasks[] = {
    0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x21, 0x12, 0x1A, 0x3F,
};

static int ethHw_inRange(int value, int max)
{
    /* Both ends belong to the range, so callers pass the highest valid index, such as the table
       size minus one. */
    return value >= 0 && value <= max;
}

/* Priority to class map: ports 0 and 1 at 0x10 and 0x14, the IMP at 0x28. */
static ethHw_reg_t ethHw_tcMapReg(int port)
{
    return ETHHW_QOS_REG(port == ETHHW_PORT_IMP ? 0x28 : 0x10 + 4 * port);
}

/* One enable bit per port in a shared register, switched without touching the other ports. */
int ethHw_cosqEnableSet(int port, int on)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    ethHw_setField(ETHHW_QOS_8021P_ENABLE, port, 1, on ? 1 : 0);
    return ETHHW_RC_SUCCESS;
}

int ethHw_cosqEnableGet(int port, int *on)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    *on = ethHw_field(ETHHW_QOS_8021P_ENABLE, port, 1);
    return ETHHW_RC_SUCCESS;
}

int ethHw_cosqMappingSet(int trafficClass, int queue)
{
    if (!ethHw_inRange(trafficClass, ETHHW_QOS_CLASS_MAX) || !ethHw_inRange(queue, ETHHW_QOS_QUEUE_MAX))
        return ETHHW_RC_RANGE;
    /* Two bits per class: class 5 uses bits 10 and 11. The mapping applies to the whole switch,
       not to one port. */
    ethHw_setField(ETHHW_QOS_QUEUE_MAP, 2 * trafficClass, 0x3, queue);
    return ETHHW_RC_SUCCESS;
}

int ethHw_cosqMappingGet(int trafficClass, int *queue)
{
    if (!ethHw_inRange(trafficClass, ETHHW_QOS_CLASS_MAX))
        return ETHHW_RC_RANGE;
    *queue = ethHw_field(ETHHW_QOS_QUEUE_MAP, 2 * trafficClass, 0x3);
    return ETHHW_RC_SUCCESS;
}

/* Bit 7 is set by every call, a layer out of range included. */
int ethHw_cosqIpMacLayerSet(int layer)
{
    ethHw_modify32(ETHHW_QOS_CONTROL, 0, ETHHW_QOS_LAYER_WRITTEN);
    if (!ethHw_inRange(layer, ETHHW_QOS_LAYER_MAX))
        return ETHHW_RC_SELECTOR;
    ethHw_setField(ETHHW_QOS_CONTROL, ETHHW_QOS_LAYER_SHIFT, 0x3, layer);
    return ETHHW_RC_SUCCESS;
}

int ethHw_cosqIpMacLayerGet(int *layer)
{
    *layer = ethHw_field(ETHHW_QOS_CONTROL, ETHHW_QOS_LAYER_SHIFT, 0x3);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portTcMapSet(int port, int priority, int trafficClass)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    if (!ethHw_inRange(priority, ETHHW_PRIORITY_MAX) ||
        !ethHw_inRange(trafficClass, ETHHW_QOS_CLASS_MAX))
        return ETHHW_RC_RANGE;
    /* Three bits per priority in the port's own register: priority 5 starts at bit 15, so class 6
       there is written as 0x30000. */
    ethHw_setField(ethHw_tcMapReg(port), 3 * priority, 0x7, trafficClass);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portTcMapGet(int port, int priority, int *trafficClass)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    if (!ethHw_inRange(priority, ETHHW_PRIORITY_MAX))
        return ETHHW_RC_RANGE;
    *trafficClass = ethHw_field(ethHw_tcMapReg(port), 3 * priority, 0x7);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portDscpMapModeSet(int port, int mode)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    /* Only 0 and 2 are modes here; 1 is refused. The register keeps a single bit per port, which
       ethHw_portDscpMapModeGet turns back into 0 or 2. */
    if (mode != ETHHW_DSCP_MODE_OFF && mode != ETHHW_DSCP_MODE_ON)
        return ETHHW_RC_RANGE;
    ethHw_setField(ETHHW_QOS_DSCP_ENABLE, port, 1, mode == ETHHW_DSCP_MODE_ON);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portDscpMapModeGet(int port, int *mode)
{
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    *mode = ethHw_field(ETHHW_QOS_DSCP_ENABLE, port, 1) ? ETHHW_DSCP_MODE_ON : ETHHW_DSCP_MODE_OFF;
    return ETHHW_RC_SUCCESS;
}

/* There is one code point map for the whole switch, so the port argument has to be -1, and a real
   port number is answered with ETHHW_RC_PORT. */
static int ethHw_dscpCheck(int port, int codePoint)
{
    if (port != ETHHW_DSCP_GLOBAL)
        return ETHHW_RC_PORT;
    if (!ethHw_inRange(codePoint, ETHHW_QOS_CODE_POINT_MAX))
        return ETHHW_RC_RANGE;
    return ETHHW_RC_SUCCESS;
}

/* Read, modify and write of the 48-bit register in one masked sequence. */
int ethHw_portDscpMapSet(int port, int codePoint, int unused, int trafficClass)
{
    unsigned int shift = ETHHW_QOS_DSCP_SHIFT(codePoint);
    unsigned long flags;
    uint64_t map;
    int rc = ethHw_dscpCheck(port, codePoint);

    if (rc)
        return rc;
    if (!ethHw_inRange(trafficClass, ETHHW_QOS_CLASS_MAX))
        return ETHHW_RC_RANGE;
    local_irq_save(flags);
    ethHw_get64(ETHHW_QOS_DSCP_MAP(codePoint), &map);
    /* The cast to 64 bits comes before the shift, as the field can start as high as bit 45. For
       code point 46 and class 5 the mask and value are moved up by 42. */
    map = (map & ~((uint64_t)0x7 << shift)) | ((uint64_t)trafficClass << shift);
    ethHw_set64_byRef(ETHHW_QOS_DSCP_MAP(codePoint), &map);
    local_irq_restore(flags);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portDscpMapGet(int port, int codePoint, int unused, int *trafficClass)
{
    uint64_t map;
    int rc = ethHw_dscpCheck(port, codePoint);

    if (rc)
        return rc;
    ethHw_get64(ETHHW_QOS_DSCP_MAP(codePoint), &map);
    *trafficClass = (int)((map >> ETHHW_QOS_DSCP_SHIFT(codePoint)) & 0x7);
    return ETHHW_RC_SUCCESS;
}

/* Index of the largest entry not above `value`: 0 below the first entry, the last at or above
 * it; found by bisection. */
static unsigned int ethHw_tableIndex(const uint32_t *table, unsigned int count, int value)
{
    unsigned int low = 0, high = count - 1;

    /* Negative values are caught first, because the comparisons after it are unsigned and would
       take them as very large. */
    if (value < 0 || (uint32_t)value <= table[0])
        return 0;
    if ((uint32_t)value >= table[high])
        return high;
    /* Through the loop table[low] is at most the value and table[high] is above it, so when the
       two meet `low` is the answer. For 300 in the bucket list that is index 6, the entry 268. */
    while (high - low > 1) {
        unsigned int middle = (low + high) / 2;

        if (table[middle] <= (uint32_t)value)
            low = middle;
        else
            high = middle;
    }
    return low;
}

/* Rate and bucket are rounded down to table entries and stored as indexes: rate 12800 becomes
   index 39, which is 12288, and bucket 500 becomes index 7. Rate 0 only clears the enable bit and
   keeps the stored indexes. A rate above 0 but below 64 gets index 0, whose entry is 0. */
int ethHw_portRateIngressSet(int port, int rate, int bucket)
{
    ethHw_reg_t reg = ETHHW_RATE_REG(port);

    if (!ethHw_extPortValid(port))
        return ETHHW_RC_PORT;
    if (rate == 0) {
        ethHw_modify32(reg, ETHHW_RATE_ENABLE(port), 0);
        return ETHHW_RC_SUCCESS;
    }
    ethHw_modify32(reg, 0, ETHHW_RATE_ENABLE(port));
    ethHw_setField(reg, ETHHW_RATE_BUCKET_SHIFT(port), ETHHW_RATE_BUCKET_MASK,
                   ethHw_tableIndex(bucketSizeList, ARRAY_SIZE(bucketSizeList), bucket));
    ethHw_setField(reg, ETHHW_RATE_REFRESH_SHIFT(port), ETHHW_RATE_REFRESH_MASK,
                   ethHw_tableIndex(refreshCountList, ETHHW_REFRESH_COUNTS, rate));
    return ETHHW_RC_SUCCESS;
}

/* The refresh field has room for indexes past the rate table: those read as out of range. */
int ethHw_portRateIngressGet(int port, int *rate, int *bucket)
{
    uint32_t value, refresh;

    *rate = 0;
    *bucket = -1;
    if (!ethHw_extPortValid(port))
        return ETHHW_RC_PORT;
    value = ethHw_read32(ETHHW_RATE_REG(port));
    /* A disabled limiter is a success with rate 0 and bucket -1, whatever indexes are still in the
       register. */
    if (!(value & ETHHW_RATE_ENABLE(port)))
        return ETHHW_RC_SUCCESS;
    refresh = (value >> ETHHW_RATE_REFRESH_SHIFT(port)) & ETHHW_RATE_REFRESH_MASK;
    if (refresh >= ETHHW_REFRESH_COUNTS)
        return ETHHW_RC_RANGE;
    *rate = (int)refreshCountList[refresh];
    *bucket = (int)bucketSizeList[(value >> ETHHW_RATE_BUCKET_SHIFT(port)) & ETHHW_RATE_BUCKET_MASK];
    return ETHHW_RC_SUCCESS;
}

int ethHw_portRateIngressControlSet(int port, int selector)
{
    if (!ethHw_extPortValid(port))
        return ETHHW_RC_PORT;
    if (!ethHw_inRange(selector, ARRAY_SIZE(ethHw_rateKindMasks) - 1))
        return ETHHW_RC_SELECTOR;
    /* The selector picks a ready-made mask: 9 selects all six kinds (0x3F), 8 selects 0x1A. */
    ethHw_setField(ETHHW_RATE_KINDS, ETHHW_RATE_KINDS_SHIFT(port), ETHHW_RATE_KINDS_MASK,
                   ethHw_rateKindMasks[selector]);
    return ETHHW_RC_SUCCESS;
}

int ethHw_portRateIngressControlGet(int port, int *selector)
{
    uint32_t mask;
    unsigned int i;

    if (!ethHw_extPortValid(port))
        return ETHHW_RC_PORT;
    mask = ethHw_field(ETHHW_RATE_KINDS, ETHHW_RATE_KINDS_SHIFT(port), ETHHW_RATE_KINDS_MASK);
    for (i = 0; i < ARRAY_SIZE(ethHw_rateKindMasks); i++) {
        if (ethHw_rateKindMasks[i] == mask) {
            *selector = (int)i;
            return ETHHW_RC_SUCCESS;
        }
    }
    /* Reached when the register holds a combination that is not in the table; *selector is then
       not written. */
    return ETHHW_RC_SELECTOR;
}

int ethHw_puaseSet(int port, int transmit, int receive)
{
    uint32_t tx = BIT(port), rx = BIT(ETHHW_PAUSE_RX_SHIFT + port);

    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    /* The override bit is set on every call, so negotiated pause settings no longer apply, even
       when both directions are switched off. Port 1 with both on writes 0x800402: override, bit 1
       for transmit, bit 10 for receive. */
    ethHw_modify32(ETHHW_PAUSE_CONTROL, tx | rx,
                   ETHHW_PAUSE_OVERRIDE | (transmit ? tx : 0) | (receive ? rx : 0));
    return ETHHW_RC_SUCCESS;
}

int ethHw_pauseGet(int port, int *transmit, int *receive)
{
    uint32_t status;

    *transmit = -1;
    *receive = -1;
    if (!ethHw_portValid(port))
        return ETHHW_RC_PORT;
    /* Read from the status page, not from the control register that ethHw_puaseSet writes.
       Transmit bits start at bit 0 and receive bits at bit 9. */
    status = ethHw_read32(ETHHW_PAUSE_STATUS);
    *transmit = (status >> port) & 1;
    *receive = (status >> (ETHHW_PAUSE_RX_SHIFT + port)) & 1;
    return ETHHW_RC_SUCCESS;
}

/* The two LED registers are at offsets 0x18 and 0x1A; ethHw_ledRegsSet accepts the pair in the
   same order, so a saved pair can be put back. */
int ethHw_ledRegsGet(uint16_t regs[2])
{
    int i;

    for (i = 0; i < 2; i++)
        regs[i] = (uint16_t)ethHw_read32(ETHHW_LED_REG(i));
    return ETHHW_RC_SUCCESS;
}

int ethHw_ledRegsSet(const uint16_t regs[2])
{
    int i;

    for (i = 0; i < 2; i++)
        ethHw_write32(ETHHW_LED_REG(i), regs[i]);
    return ETHHW_RC_SUCCESS;
}

/* ------------------------------------------------------------------------------------------------
 * Management counters: read without the dummy read and unmasked, a 64-bit one as one pair
 */

#define ETHHW_MIB_PAGE(port) (0x20 + (port))

/* Built from the counter list, with the offset and whether the counter has 64 bits. It is indexed
   by ethHw_mib_t, so the list must have the order of that type's values. */
static const struct {
    uint8_t offset;
    uint8_t wide;
} ethHw_mibs[ETHHW_MIB_COUNT] = {
#define ETHHW_MIB_ENTRY(name, offset, bits) { offset, (bits) == 64 },
    ETHHW_MIB_COUNTERS(ETHHW_MIB_ENTRY)
#undef ETHHW_MIB_ENTRY
};

int ethHw_mibIs64(ethHw_mib_t counter)
{
    return counter >= 0 && counter < ETHHW_MIB_COUNT && ethHw_mibs[counter].wide;
}

uint64_t ethHw_mibGet(int port, ethHw_mib_t counter)
{
    ethHw_reg_t reg;
    uint32_t low;

    /* A refused port or counter gives 0, which cannot be told from a counter that stands at 0. */
    if (!ethHw_portValid(port) || counter < 0 || counter >= ETHHW_MIB_COUNT)
        return 0;
    reg = ETHHW_REG(ETHHW_MIB_PAGE(port), ethHw_mibs[counter].offset);
    /* The low word is read first and the high word, 4 bytes above, only for wide counters.
       Interrupts are not masked between the two. */
    low = readl(ethHw_io(reg));
    if (!ethHw_mibs[counter].wide)
        return low;
    return ((uint64_t)readl(ethHw_io(reg + 4)) << 32) | low;
}

/* Makes one function per counter, named after it and returning 32 or 64 bits as the list says. The
   cast to 32 bits loses nothing, because ethHw_mibGet returns just the low word for those
   counters. */
#define ETHHW_MIB_DEFINE(name, offset, bits) \
    uint##bits##_t ethHw_mib##name(int port) \
    { \
        return (uint##bits##_t)ethHw_mibGet(port, ETHHW_MIB_##name); \
    }
ETHHW_MIB_COUNTERS(ETHHW_MIB_DEFINE)
#undef ETHHW_MIB_DEFINE

/* ------------------------------------------------------------------------------------------------
 * Phone and PC VLAN policies
 */

/* The side's switch port and its pvid_buf slot. */
static int bcm111xx_if_swPort(int port)
{
    return port == 0 ? ETHHW_PORT_IMP : ETHHW_PORT_PC;
}

static int bcm111xx_if_slot(int swPort)
{
    return swPort == ETHHW_PORT_IMP ? 2 : 0;
}

/* Rebuilds the entry of one VLAN with the port `p` joined or taken out. It reads the current maps,
   destroys and recreates the VLAN, then adds the changed maps, because adding alone can never
   clear a bit. The VLAN has to exist beforehand, or the first read answers ETHHW_RC_NOT_CREATED. */
static int __bcm111xx_if_set_vlan_mem(int p, int vid, int add)
{
    int members, untagged, rc;

    if (!ethHw_portValid(p) || !ethHw_vidValid(vid) || (add != 0 && add != 1))
        return BCM111XX_IF_RC_FAIL;
    rc = __ethHw_vlanPortGet(vid, &members, &untagged);
    if (rc == ETHHW_RC_SUCCESS)
        rc = __ethHw_vlanDestroy(vid);
    if (rc == ETHHW_RC_SUCCESS)
        rc = __ethHw_vlanCreate(vid);
    if (rc)
        return rc;

    if (add) {
        /* The network port joins too, since the VLAN has to reach the outside. For the IMP,
           use_vlantype chooses whether frames to it go untagged. For the PC port frames leave
           untagged there and tagged on the network side: from members 0x003 and no untagged port,
           the untagged map becomes 0x001. */
        members |= BIT(ETHHW_PORT_NET) | BIT(p);
        if (p == ETHHW_PORT_IMP) {
            if (use_vlantype)
                untagged |= BIT(ETHHW_PORT_IMP);
            else
                untagged &= ~BIT(ETHHW_PORT_IMP);
        } else {
            untagged = (untagged | BIT(p)) & ~BIT(ETHHW_PORT_NET);
        }
    } else if (p == ETHHW_PORT_IMP) {
        /* The IMP loses its membership, whereas the PC port in the branch below stays a member and
           only becomes tagged again, together with the network port. That is the state
           __ethHw_vlanInit gives every VLAN. */
        members &= ~BIT(ETHHW_PORT_IMP);
        untagged |= BIT(ETHHW_PORT_IMP);
    } else {
        untagged &= ~(BIT(p) | BIT(ETHHW_PORT_NET));
    }
    NETPORT_TRACE("ethHw_vlanPortAdd: vid=%d pbmp=0x%02x ubmp=0x%02x", vid, members, untagged);
    return __ethHw_vlanPortAdd(vid, members, untagged);
}

/* Rebuilds the public VLAN for one side. Mode 0 is for a side with its own VLAN, mode 1 returns
   the side to the public VLAN with its default tag, and mode 2 makes it a member but keeps the
   default tag. The network port gets the public default tag and stays an untagged member in every
   mode. */
static int __bcm111xx_if_set_publicvlan(int p, int mode)
{
    int members, untagged, rc;

    if ((p != ETHHW_PORT_PC && p != ETHHW_PORT_IMP) || mode < 0 || mode > 2)
        return BCM111XX_IF_RC_FAIL;
    if (ethHw_portUntaggedVlanSet(ETHHW_PORT_NET, ETHHW_VLAN_PUBLIC))
        return BCM111XX_IF_RC_FAIL;
    rc = __ethHw_vlanPortGet(ETHHW_VLAN_PUBLIC, &members, &untagged);
    if (rc == ETHHW_RC_SUCCESS)
        rc = __ethHw_vlanDestroy(ETHHW_VLAN_PUBLIC);
    if (rc == ETHHW_RC_SUCCESS)
        rc = __ethHw_vlanCreate(ETHHW_VLAN_PUBLIC);
    if (rc)
        return rc;

    switch (mode) {
    case 1:
        /* The side's VLAN is off: its recorded VLAN id (pvid_buf) stays for the reader. */
        if (ethHw_portUntaggedVlanSet(p, ETHHW_VLAN_PUBLIC))
            return BCM111XX_IF_RC_FAIL;
        /* fall through */
    case 2:
        members |= BIT(ETHHW_PORT_NET) | BIT(p);
        untagged |= BIT(ETHHW_PORT_NET) | BIT(p);
        break;
    default:
        /* The IMP always leaves the public VLAN here, the PC port only when its VLAN mode is not
           0. */
        if (p == ETHHW_PORT_IMP || pc_vlan_mode != 0)
            members &= ~BIT(p);
        untagged |= BIT(ETHHW_PORT_NET) | BIT(p);
        members |= BIT(ETHHW_PORT_NET);
        break;
    }
    return __ethHw_vlanPortAdd(ETHHW_VLAN_PUBLIC, members, untagged);
}

/* Moves one side from its last VLAN to `vid`: leave the old VLAN, set the default tag, join the
   new one, then adjust the address table, the 802.1Q mode and the public VLAN. Port 0 is the
   phone, reached through the IMP, and port 1 is the PC. An error ends the sequence and the steps
   already done stay in force. */
static int __bcm111xx_if_set_vlan(int port, int enable, int vid, int priority, int vlan_mode)
{
    int sw = bcm111xx_if_swPort(port), slot = bcm111xx_if_slot(sw), rc;
    uint8_t mac[6];

    /* Uses the recorded id, so this must come before pvid_buf is overwritten below. */
    rc = __bcm111xx_if_set_vlan_mem(sw, pvid_buf[slot], 0);
    if (rc)
        return rc;
    if (port == 1)
        pc_vlan_mode = vlan_mode;
    /* Only the PC with a VLAN mode other than 0 gets the new id as its default tag, which puts its
       untagged frames into that VLAN. In all other cases the default tag is the public VLAN; the
       priority is set either way. */
    if (port == 1 && enable && vlan_mode != 0) {
        if (ethHw_portUntaggedVlanSet(sw, vid) || ethHw_portUntaggedPrioritySet(sw, priority))
            return BCM111XX_IF_RC_FAIL;
    } else if (ethHw_portUntaggedVlanSet(sw, ETHHW_VLAN_PUBLIC) ||
               ethHw_portUntaggedPrioritySet(sw, priority)) {
        return BCM111XX_IF_RC_FAIL;
    }
    /* Recorded when disabling as well, so __bcm111xx_if_get_vlan returns the id last passed, and
       the next change starts by leaving that one. */
    pvid_buf[slot] = vid;
    rc = __bcm111xx_if_set_vlan_mem(sw, vid, enable);
    if (rc)
        return rc;

    netdrv_mac_from_text(phone_macaddr, mac);
    if (port == 0) {
        if (enable) {
            wan_vlan = 1;
            __ethHw_vlanModeSet(ETHHW_VLAN_MODE_8021Q, 1);
            /* The phone's own address follows its VLAN: a static entry towards the IMP in the new
               VLAN, and the one in the public VLAN removed. Disabling does the reverse. */
            __ethHw_arlWrite(mac, vid, ETHHW_PORT_IMP, 0, 1, 1);
            __ethHw_arlWrite(mac, ETHHW_VLAN_PUBLIC, 0, 0, 0, 0);
            /* With 802.1Q now on, a PC without its own VLAN needs the public VLAN and its default
               tag to keep reaching the network. */
            if (!pc_vlan) {
                rc = __bcm111xx_if_set_publicvlan(ETHHW_PORT_PC, 1);
                if (rc)
                    return rc;
            }
        } else {
            wan_vlan = 0;
            __ethHw_arlWrite(mac, vid, 0, 0, 0, 0);
            __ethHw_arlWrite(mac, ETHHW_VLAN_PUBLIC, ETHHW_PORT_IMP, 0, 1, 1);
            /* 802.1Q goes off only when neither side has a VLAN left. */
            if (!pc_vlan)
                __ethHw_vlanModeSet(ETHHW_VLAN_MODE_8021Q, 0);
        }
        /* Enabling gives mode 0, which takes the IMP out of the public VLAN; disabling gives mode
           1, which brings it back with the public default tag. */
        return __bcm111xx_if_set_publicvlan(ETHHW_PORT_IMP, 1 - enable);
    }

    if (enable) {
        pc_vlan = 1;
        __ethHw_vlanModeSet(ETHHW_VLAN_MODE_8021Q, 1);
        /* The phone has no VLAN of its own, so now that tags count its address entry and the IMP
           have to be in the public VLAN. */
        if (!wan_vlan) {
            __ethHw_arlWrite(mac, ETHHW_VLAN_PUBLIC, ETHHW_PORT_IMP, 0, 1, 1);
            rc = __bcm111xx_if_set_publicvlan(ETHHW_PORT_IMP, 1);
            if (rc)
                return rc;
        }
    } else {
        pc_vlan = 0;
        if (!wan_vlan) {
            __ethHw_arlWrite(mac, ETHHW_VLAN_PUBLIC, ETHHW_PORT_IMP, 0, 1, 1);
            __ethHw_vlanModeSet(ETHHW_VLAN_MODE_8021Q, 0);
        }
    }
    /* Mode 2 for enabling and disabling alike: the PC port is an untagged member of the public
       VLAN, and the default tag chosen above is not overwritten. */
    return __bcm111xx_if_set_publicvlan(ETHHW_PORT_PC, 2);
}

int bcm111xx_if_set_vlan(int port, int enable, int vid, int priority, int cfi, int vlan_mode)
{
    /* All arguments are checked before the mutex is taken, and nothing has been changed when a
       call is refused. The port limit also protects the slot lookup. `cfi` is only traced and has
       no effect. */
    if ((enable != 0 && enable != 1) || !ethHw_vidValid(vid) || priority < 0 ||
        priority > ETHHW_PRIORITY_MAX || (port != 0 && port != 1) || vlan_mode < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("set port[%d] vid=%d, pri=%d, cfi=%d.", port, vid, priority, cfi);
    return ETHHW_SERIALISED(__bcm111xx_if_set_vlan(port, enable, vid, priority, vlan_mode));
}

/* The id is the one last configured, also while the VLAN is off, so *enable has to be looked at
   with it. The priority is read from the port's default tag. `cfi` always reads as 0, and the
   phone side reports VLAN mode 0. */
static int __bcm111xx_if_get_vlan(int port, int *enable, int *vid, int *priority, int *cfi,
                                  int *vlan_mode)
{
    int sw = bcm111xx_if_swPort(port);

    *vid = pvid_buf[bcm111xx_if_slot(sw)];
    if (ethHw_portUntaggedPriorityGet(sw, priority))
        return BCM111XX_IF_RC_FAIL;
    *cfi = 0;
    *vlan_mode = port == 1 ? pc_vlan_mode : 0;
    *enable = port == 1 ? pc_vlan : wan_vlan;
    return ETHHW_RC_SUCCESS;
}

int bcm111xx_if_get_vlan(int port, int *enable, int *vid, int *priority, int *cfi, int *vlan_mode)
{
    if (port != 0 && port != 1)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("get port[%d] pvid.", port);
    return ETHHW_SERIALISED(__bcm111xx_if_get_vlan(port, enable, vid, priority, cfi, vlan_mode));
}

int bcm111xx_if_set_vlan_mem(int swPort, int vid, int add)
{
    return ETHHW_SERIALISED(__bcm111xx_if_set_vlan_mem(swPort, vid, add));
}

int bcm111xx_if_set_publicvlan(int swPort, int mode)
{
    return ETHHW_SERIALISED(__bcm111xx_if_set_publicvlan(swPort, mode));
}

/* ------------------------------------------------------------------------------------------------
 * Span to PC and 802.1X pass-through
 */

int bcm111xx_if_set_span2pc(int on)
{
    return ethHw_SpantoPCSet(on);
}

/* The 802.1X group address goes to the CPU too while pass-through is enabled. */
int bcm111xx_if_set_8021x(int port, int enable)
{
    NETPORT_TRACE("set 8021x enable=%d.", enable);
    /* The address is a group address, so the port argument is a map. The entry is static and in
       VLAN 0, and enabling or disabling rewrites the same entry with or without the IMP's bit. */
    return ethHw_arlEntrySet(ethHw_linkLocal03, 0,
                             enable ? ETHHW_PORTMAP_ALL : BIT(ETHHW_PORT_PC) | BIT(ETHHW_PORT_NET), 0,
                             1, 1);
}

/* The setting cannot be read back: the answer is a failure in every case. */
int bcm111xx_if_get_8021x(void)
{
    return BCM111XX_IF_RC_FAIL;
}

/* ------------------------------------------------------------------------------------------------
 * QoS, storm protection and flow control policies
 */

#define BCM111XX_IF_STEP(call) \
    do { \
        if ((call) != ETHHW_RC_SUCCESS) \
            return BCM111XX_IF_RC_FAIL; \
    } while (0)

/* Here port 0 is the network port and 1 the PC port, while in bcm111xx_if_swPort, which differs
   only by a capital letter, 0 is the IMP. The VLAN policies use that one, the QoS, storm and flow
   control policies this one. */
int bcm111xx_if_swport(int port)
{
    if (port == 0)
        return ETHHW_PORT_NET;
    return port == 1 ? ETHHW_PORT_PC : -1;
}

/* What each QoS mode switches on the side's switch port; layer -1 leaves the layer. */
static const struct {
    int on8021p;
    int dscpMode;
    int layer;
} bcm111xx_if_qosModes[] = {
    { 0, ETHHW_DSCP_MODE_OFF, -1 },
    { 1, ETHHW_DSCP_MODE_OFF, 0 },
    { 0, ETHHW_DSCP_MODE_ON, 1 },
    { 1, ETHHW_DSCP_MODE_ON, 3 },
};

/* Priority p is class p on every port, class c goes to queue c / 2, code point d is class d / 8;
 * then the mode's switches, which the IMP follows for the network side. */
static int __bcm111xx_if_set_qos(int p, int mode)
{
    static const int ports[] = { ETHHW_PORT_PC, ETHHW_PORT_NET, ETHHW_PORT_IMP };
    int priority, codePoint;
    unsigned int i;

    /* Every call writes the full maps again, so the result does not depend on earlier settings.
       Priority 5 becomes class 5 and queue 2; code point 46 becomes class 5 as well. A step that
       fails returns from the function at once and leaves the earlier ones in place. */
    for (priority = 0; priority <= ETHHW_PRIORITY_MAX; priority++) {
        for (i = 0; i < ARRAY_SIZE(ports); i++)
            BCM111XX_IF_STEP(ethHw_portTcMapSet(ports[i], priority, priority));
        BCM111XX_IF_STEP(ethHw_cosqMappingSet(priority, priority / 2));
    }
    for (codePoint = 0; codePoint <= ETHHW_QOS_CODE_POINT_MAX; codePoint++)
        BCM111XX_IF_STEP(ethHw_portDscpMapSet(ETHHW_DSCP_GLOBAL, codePoint, 0, codePoint / 8));
    /* The layer is one field for the whole switch, so the mode set last on either port decides it.
       Mode 0 leaves it alone. */
    if (bcm111xx_if_qosModes[mode].layer >= 0)
        BCM111XX_IF_STEP(ethHw_cosqIpMacLayerSet(bcm111xx_if_qosModes[mode].layer));
    BCM111XX_IF_STEP(ethHw_cosqEnableSet(p, bcm111xx_if_qosModes[mode].on8021p));
    BCM111XX_IF_STEP(ethHw_portDscpMapModeSet(p, bcm111xx_if_qosModes[mode].dscpMode));
    if (p == ETHHW_PORT_NET) {
        BCM111XX_IF_STEP(ethHw_cosqEnableSet(ETHHW_PORT_IMP, bcm111xx_if_qosModes[mode].on8021p));
        BCM111XX_IF_STEP(ethHw_portDscpMapModeSet(ETHHW_PORT_IMP, bcm111xx_if_qosModes[mode].dscpMode));
    }
    return ETHHW_RC_SUCCESS;
}

int bcm111xx_if_set_qos(int port, int mode)
{
    int p = bcm111xx_if_swport(port);

    NETPORT_TRACE("get port[%d] qos:%d.", port, mode);
    /* The mode indexes bcm111xx_if_qosModes, so it is checked here before the serialised part uses
       it. */
    if (p < 0 || !ethHw_inRange(mode, ARRAY_SIZE(bcm111xx_if_qosModes) - 1))
        return BCM111XX_IF_RC_FAIL;
    return ETHHW_SERIALISED(__bcm111xx_if_set_qos(p, mode));
}

static int __bcm111xx_if_get_qos(int p)
{
    /* Inverse of the layers in bcm111xx_if_qosModes: layer 0 means mode 1, layer 1 mode 2, layer 3
       mode 3. Layer 2 belongs to no mode and gives a failure. */
    static const int modeOfLayer[] = { 1, 2, BCM111XX_IF_RC_FAIL, 3 };
    int on8021p, dscpMode, layer;

    BCM111XX_IF_STEP(ethHw_cosqEnableGet(p, &on8021p));
    BCM111XX_IF_STEP(ethHw_portDscpMapModeGet(p, &dscpMode));
    /* With both switches off the mode is 0 whatever the layer says, since mode 0 does not write
       the layer. Otherwise the shared layer decides which mode is reported. */
    if (!on8021p && dscpMode == ETHHW_DSCP_MODE_OFF)
        return 0;
    ethHw_cosqIpMacLayerGet(&layer);
    return modeOfLayer[layer & ETHHW_QOS_LAYER_MAX];
}

int bcm111xx_if_get_qos(int port)
{
    int p = bcm111xx_if_swport(port);

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    return ETHHW_SERIALISED(__bcm111xx_if_get_qos(p));
}

/* Rate of storm protection levels 1 to 5: the link speed times these. */
static const int bcm111xx_if_bspFactors[] = { 128, 64, 32, 16, 8 };
#define BCM111XX_IF_BSP_LEVEL_MAX 5
/* The last entry of bucketSizeList, so every level uses the largest bucket. The selector below
   picks the frame-kind mask 0x1A. */
#define BCM111XX_IF_BSP_BUCKET 500
#define BCM111XX_IF_BSP_SELECTOR 8

static int bcm111xx_if_speedValid(int speed)
{
    return speed == 10 || speed == 100 || speed == 1000;
}

static int __bcm111xx_if_set_bsp(int p, int speed, int level)
{
    int rc;

    if (level == 0)
        return ethHw_portRateIngressSet(p, 0, 0);
    /* The level is 1 or higher here, so the subtraction stays inside the table. Level 1 at speed
       100 asks for 12800 and the limiter stores 12288. A higher level means a lower rate. */
    rc = ethHw_portRateIngressSet(p, speed * bcm111xx_if_bspFactors[level - 1], BCM111XX_IF_BSP_BUCKET);
    return rc ? rc : ethHw_portRateIngressControlSet(p, BCM111XX_IF_BSP_SELECTOR);
}

int bcm111xx_if_set_bsp(int port, int speed, int level)
{
    int p = bcm111xx_if_swport(port);

    NETPORT_TRACE("get port[%d] speed=%d bsp=%d.", port, speed, level);
    if (p < 0 || !bcm111xx_if_speedValid(speed) || !ethHw_inRange(level, BCM111XX_IF_BSP_LEVEL_MAX))
        return BCM111XX_IF_RC_FAIL;
    return ETHHW_SERIALISED(__bcm111xx_if_set_bsp(p, speed, level));
}

/* The rate table's entries that the levels give at 1000, 100 and 10 map back to the level. */
static int bcm111xx_if_bspLevelOf(int rate)
{
    static const int speeds[] = { 1000, 100, 10 };
    int level;
    unsigned int i;

    if (rate == 0)
        return 0;
    for (level = 1; level <= BCM111XX_IF_BSP_LEVEL_MAX; level++) {
        for (i = 0; i < ARRAY_SIZE(speeds); i++) {
            /* Looks up the entry that __bcm111xx_if_set_bsp would have stored, because the
               register gives the rounded rate: 12288 matches level 1 at 100. The rounded rates
               differ for all combinations of speed and level, so the first match is the right
               level. The speed is not reported. */
            unsigned int entry = ethHw_tableIndex(refreshCountList, ETHHW_REFRESH_COUNTS,
                                                  speeds[i] * bcm111xx_if_bspFactors[level - 1]);

            if (refreshCountList[entry] == (uint32_t)rate)
                return level;
        }
    }
    /* A rate that no level produces, for instance one set directly with ethHw_portRateIngressSet,
       has no level. */
    return BCM111XX_IF_RC_FAIL;
}

static int __bcm111xx_if_get_bsp(int p)
{
    int rate, bucket;

    BCM111XX_IF_STEP(ethHw_portRateIngressGet(p, &rate, &bucket));
    return bcm111xx_if_bspLevelOf(rate);
}

int bcm111xx_if_get_bsp(int port)
{
    int p = bcm111xx_if_swport(port);

    NETPORT_TRACE("get port[%d] bsp.", port);
    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    return ETHHW_SERIALISED(__bcm111xx_if_get_bsp(p));
}

/* Pause sent and honoured by each flow-control mode. */
static const struct {
    int transmit;
    int receive;
} bcm111xx_if_flowModes[] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } };

static int __bcm111xx_if_set_flowctrl(int mode)
{
    static const int ports[] = { ETHHW_PORT_PC, ETHHW_PORT_NET, ETHHW_PORT_IMP };
    unsigned int i;

    /* One mode applies to all three ports. An error ends the loop and the ports before it keep the
       new setting. */
    for (i = 0; i < ARRAY_SIZE(ports); i++) {
        int rc = ethHw_puaseSet(ports[i], bcm111xx_if_flowModes[mode].transmit,
                                bcm111xx_if_flowModes[mode].receive);

        if (rc)
            return rc;
    }
    return ETHHW_RC_SUCCESS;
}

int bcm111xx_if_set_flowctrl(int mode)
{
    NETPORT_TRACE("set flowctrl path:%d.", mode);
    if (!ethHw_inRange(mode, ARRAY_SIZE(bcm111xx_if_flowModes) - 1))
        return BCM111XX_IF_RC_FAIL;
    return ETHHW_SERIALISED(__bcm111xx_if_set_flowctrl(mode));
}

static int __bcm111xx_if_get_flowctrl(int p)
{
    int transmit, receive;

    BCM111XX_IF_STEP(ethHw_pauseGet(p, &transmit, &receive));
    /* Matches the order of bcm111xx_if_flowModes: receive only is 1, transmit only is 2 and both
       are 3. The bits come from the status register through ethHw_pauseGet. */
    return 2 * transmit + receive;
}

int bcm111xx_if_get_flowctrl(int port)
{
    int p = bcm111xx_if_swport(port);

    NETPORT_TRACE("read port[%d] flowctrl.", port);
    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    return ETHHW_SERIALISED(__bcm111xx_if_get_flowctrl(p));
}
