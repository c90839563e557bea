/* Ethernet driver: the private command request, and the port-level settings of the interface
 * layer on the ports' PHYs. */
#include <linux/errno.h>
#include <linux/if.h>
#include <linux/kernel.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "netport_bcm111xx.h"
#include "netport_cmd.h"
#include "netport_log.h"

/* ------------------------------------------------------------------------------------------------
 * Port-level settings: interface port 0 is PHY 1 (switch port 1), port 1 is PHY 0 (switch port 0)
 */

/* Link modes by number: auto-negotiation, speed, duplex. */
static const struct {
    /* The index of a row is the mode number that get_mode returns and set_mode takes, so rows must
       keep their order; row 3, { 0, 100, 1 }, is mode 3, forced 100 full. The settable modes must
       stay at the front, because set_mode checks a single upper bound. */
    int autoNego;
    int speed;
    int duplex;
} bcm111xx_if_modes[] = {
    { 1, 10, 0 },  { 0, 10, 1 },   { 0, 10, 0 },   { 0, 100, 1 },
    { 0, 100, 0 }, { 0, 1000, 1 }, { 0, 1000, 0 },
};
/* Modes that can be set: up to 100 half. */
#define BCM111XX_IF_MODES_SETTABLE 5

/* The result is inverted against the switch layer: a non-zero hardware status becomes 0 (up) and a
   zero status becomes 1 (down). Failure is a third answer, so callers must not treat the result as
   a boolean. */
int bcm111xx_if_get_link(int port)
{
    /* The interface port is translated first, and a negative answer ends the call before the
       hardware is touched. The getters and setters down to set_nego all follow this pattern. */
    int p = bcm111xx_if_swport(port), link;

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("read port[%d] link state.", port);
    link = ethHw_portLinkStatus(p);
    if (link < 0)
        return BCM111XX_IF_RC_FAIL;
    return link ? 0 : 1;
}

int bcm111xx_if_get_mode(int port)
{
    int p = bcm111xx_if_swport(port), autoNego, speed, duplex, mode;

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("read port[%d] link mode.", port);
    if (ethHw_linkModeGet(p, &autoNego, &speed, &duplex))
        return BCM111XX_IF_RC_FAIL;
    /* With auto-negotiation on, the answer is mode 0 whatever speed and duplex were read. */
    if (autoNego)
        return 0;
    /* Row 0 is skipped because its speed and duplex, 10 half, are also those of forced mode 2. A
       forced 100 half, speed 100 and duplex 0, matches row 4 and returns 4; a pair found in no row
       falls through to the failure code. */
    for (mode = 1; mode < (int)ARRAY_SIZE(bcm111xx_if_modes); mode++)
        if (bcm111xx_if_modes[mode].speed == speed && bcm111xx_if_modes[mode].duplex == duplex)
            return mode;
    return BCM111XX_IF_RC_FAIL;
}

int bcm111xx_if_set_mode(int port, int mode)
{
    int p = bcm111xx_if_swport(port);

    /* Both bounds are checked before `mode` indexes the table. Modes 5 and 6 can be reported by
       get_mode but are refused here. */
    if (p < 0 || mode < 0 || mode >= BCM111XX_IF_MODES_SETTABLE)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("set port[%d] link mode:%d.", port, mode);
    /* The row goes to the switch layer as it stands: mode 0 passes 1, 10, 0 and mode 4 passes 0,
       100, 0. */
    return ethHw_linkModeSet(p, bcm111xx_if_modes[mode].autoNego, bcm111xx_if_modes[mode].speed,
                             bcm111xx_if_modes[mode].duplex);
}

int bcm111xx_if_get_loop(int port)
{
    int p = bcm111xx_if_swport(port);

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("get port[%d] loop.", port);
    return ethHw_LoopbackGet(p);
}

int bcm111xx_if_set_loop(int port, int on)
{
    int p = bcm111xx_if_swport(port);

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("get port[%d] loop=%d.", port, on);
    return ethHw_LoopbackSet(p, on);
}

int bcm111xx_if_get_down(int port)
{
    int p = bcm111xx_if_swport(port), down, rc;

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("get port[%d] down.", port);
    rc = ethHw_phyPowerdownGet(p, &down);
    /* Error and state share the return value. `down` is used only when the read gave 0, since
       nothing sets it before the call. */
    return rc ? rc : down;
}

int bcm111xx_if_set_down(int port, int down)
{
    int p = bcm111xx_if_swport(port);

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("set port[%d] down.", port);
    return ethHw_phyPowerdownSet(p, down);
}

int bcm111xx_if_get_nego(int port)
{
    int p = bcm111xx_if_swport(port);

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("get port[%d] nego.", port);
    return ethHw_portNegoGet(p);
}

int bcm111xx_if_set_nego(int port, int restart)
{
    int p = bcm111xx_if_swport(port);

    if (p < 0)
        return BCM111XX_IF_RC_FAIL;
    NETPORT_TRACE("set port[%d] nego.", port);
    return ethHw_portNegoSet(p, restart);
}

/* `phy` goes to the switch layer untranslated, unlike the port of the functions above, so
   interface port 0 is reached here as PHY 1. */
int bcm111xx_if_mdio_read(int phy, int reg, int *value)
{
    NETPORT_TRACE("phy=%d, addr=%d.", phy, reg);
    return ethHw_miiGet(phy, 0, reg, value);
}

void bcm111xx_if_mdio_write(int phy, int reg, int value)
{
    NETPORT_TRACE("phy=%d, addr=%d, reg=%d.", phy, reg, value);
    ethHw_miiSet(phy, 0, reg, value);
}

int bcm111xx_if_get_fun_cap(void)
{
    return NETPORT_FUN_CAP;
}

/* One shared answer for the operations below: a trace line and the failure code, without any
   hardware access. */
static int bcm111xx_if_unsupported(void)
{
    NETPORT_TRACE("do not support.");
    return BCM111XX_IF_RC_FAIL;
}

int bcm111xx_if_set_pm(int port, int mode)
{
    return bcm111xx_if_unsupported();
}

int bcm111xx_if_get_pm(int port)
{
    return bcm111xx_if_unsupported();
}

int bcm111xx_if_hw_reset(void)
{
    return bcm111xx_if_unsupported();
}

int bcm111xx_if_sw_reset(void)
{
    return bcm111xx_if_unsupported();
}

int bcm111xx_if_set_router(int on)
{
    return bcm111xx_if_unsupported();
}

int bcm111xx_if_get_router(void)
{
    return bcm111xx_if_unsupported();
}

/* ------------------------------------------------------------------------------------------------
 * Commands
 */

static int netport_cmd_get_bsp(netport_cmd_t *c) { return bcm111xx_if_get_bsp(c->port); }
/* For the set commands `value` is an input; here `speed` goes along as a second one. */
static int netport_cmd_set_bsp(netport_cmd_t *c)
{
    return bcm111xx_if_set_bsp(c->port, c->speed, c->value);
}
static int netport_cmd_get_flowctrl(netport_cmd_t *c) { return bcm111xx_if_get_flowctrl(c->port); }
static int netport_cmd_set_flowctrl(netport_cmd_t *c) { return bcm111xx_if_set_flowctrl(c->value); }
static int netport_cmd_get_qos(netport_cmd_t *c) { return bcm111xx_if_get_qos(c->port); }
static int netport_cmd_set_qos(netport_cmd_t *c) { return bcm111xx_if_set_qos(c->port, c->value); }
/* Fills the command numbers that have no operation (6, 7 and 15), so every table entry can be
   called without a null test. */
static int netport_cmd_none(netport_cmd_t *c) { return BCM111XX_IF_RC_FAIL; }
/* Command 8 is accepted and answers 0 without doing anything. */
static int netport_cmd_nothing(netport_cmd_t *c) { return 0; }
static int netport_cmd_get_link(netport_cmd_t *c) { return bcm111xx_if_get_link(c->port); }
static int netport_cmd_get_mode(netport_cmd_t *c) { return bcm111xx_if_get_mode(c->port); }
static int netport_cmd_set_mode(netport_cmd_t *c) { return bcm111xx_if_set_mode(c->port, c->value); }
static int netport_cmd_set_8021x(netport_cmd_t *c) { return bcm111xx_if_set_8021x(c->port, c->value); }
static int netport_cmd_get_loop(netport_cmd_t *c) { return bcm111xx_if_get_loop(c->port); }
static int netport_cmd_set_loop(netport_cmd_t *c) { return bcm111xx_if_set_loop(c->port, c->value); }
static int netport_cmd_get_down(netport_cmd_t *c) { return bcm111xx_if_get_down(c->port); }
static int netport_cmd_set_down(netport_cmd_t *c) { return bcm111xx_if_set_down(c->port, c->value); }
static int netport_cmd_get_nego(netport_cmd_t *c) { return bcm111xx_if_get_nego(c->port); }
static int netport_cmd_set_nego(netport_cmd_t *c) { return bcm111xx_if_set_nego(c->port, c->value); }
static int netport_cmd_get_pm(netport_cmd_t *c) { return bcm111xx_if_get_pm(c->port); }
static int netport_cmd_set_pm(netport_cmd_t *c) { return bcm111xx_if_set_pm(c->port, c->value); }
static int netport_cmd_get_fun_cap(netport_cmd_t *c) { return bcm111xx_if_get_fun_cap(); }
static int netport_cmd_set_span2pc(netport_cmd_t *c) { return bcm111xx_if_set_span2pc(c->value); }

/* Neither reset is supported. */
static int netport_cmd_reset(netport_cmd_t *c)
{
    /* The first result is dropped; the answer of the command is that of the second call. */
    bcm111xx_if_hw_reset();
    return bcm111xx_if_sw_reset();
}

static int netport_cmd_get_vlan(netport_cmd_t *c)
{
    int enable, vid, priority, cfi, mode, rc;

    rc = bcm111xx_if_get_vlan(c->port, &enable, &vid, &priority, &cfi, &mode);
    /* The VLAN fields are filled only on success, so after a failed get they go back to the caller
       as they were sent. The return code itself ends up in `value`. */
    if (rc == 0) {
        c->vlanEnable = enable;
        c->vlanId = vid;
        c->vlanPriority = priority;
        c->vlanCfi = cfi;
        c->vlanMode = mode;
    }
    return rc;
}

static int netport_cmd_set_vlan(netport_cmd_t *c)
{
    /* The enable is taken from `value`, not from vlanEnable, which only the get fills. A block
       returned by a successful get holds 0 in `value`, so sending it back with just the command
       changed passes 0 as the enable. */
    return bcm111xx_if_set_vlan(c->port, c->value, c->vlanId, c->vlanPriority, c->vlanCfi,
                                c->vlanMode);
}

/* By command number. */
static int (*const netport_cmds[NETPORT_CMDS])(netport_cmd_t *) = {
    netport_cmd_get_bsp,  netport_cmd_set_bsp,     netport_cmd_get_flowctrl, netport_cmd_set_flowctrl,
    netport_cmd_get_qos,  netport_cmd_set_qos,     netport_cmd_none,         netport_cmd_none,
    netport_cmd_nothing,  netport_cmd_reset,       netport_cmd_get_link,     netport_cmd_get_mode,
    netport_cmd_set_mode, netport_cmd_get_vlan,    netport_cmd_set_vlan,     netport_cmd_none,
    netport_cmd_set_8021x, netport_cmd_get_loop,   netport_cmd_set_loop,     netport_cmd_get_down,
    netport_cmd_set_down, netport_cmd_get_nego,    netport_cmd_set_nego,     netport_cmd_get_pm,
    netport_cmd_set_pm,   netport_cmd_get_fun_cap, netport_cmd_set_span2pc,
};

int netport_cmd_process(struct ifreq *rq)
{
    /* ifr_data is a user-space address, so the block is worked on in a kernel copy and never
       through this pointer. */
    void __user *user = rq->ifr_data;
    netport_cmd_t block;

    if (!access_ok(VERIFY_WRITE, user, sizeof(block)) ||
        copy_from_user(&block, user, sizeof(block))) {
        memset(&block, 0, sizeof(block));
        return -EFAULT;
    }
    /* `cmd` is signed and indexes the table, so both ends are checked; valid numbers are 0 to 26. */
    if (block.cmd < 0 || block.cmd >= NETPORT_CMDS)
        return -EFAULT;
    /* The handler reads `value` as its input before the assignment replaces it with the result. A
       failing command therefore shows in `value` only: command 12 with value 6 leaves the failure
       code there, while this function still returns 0 if the copy back works. */
    block.value = netport_cmds[block.cmd](&block);
    /* The whole block is copied back, so fields that the command did not change return as they
       were sent. */
    return copy_to_user(user, &block, sizeof(block)) ? -EFAULT : 0;
}
