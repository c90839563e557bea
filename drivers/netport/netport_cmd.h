/* Ethernet driver: the private command request of the interfaces, and the port-level settings
 * of the interface layer it runs (interface port 0 the network side, 1 the PC side). */
#ifndef NETPORT_CMD_H
#define NETPORT_CMD_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct ifreq;

/* The command block at the request's data pointer: nine 32-bit words. */
typedef struct {
    int32_t cmd;
    int32_t port;
    int32_t value;        /* in: level, mode, enable or on/off; out: the command's result */
    int32_t speed;        /* storm protection */
    int32_t vlanEnable;   /* VLAN get and set */
    int32_t vlanId;
    int32_t vlanPriority;
    int32_t vlanCfi;
    int32_t vlanMode;     /* of the PC side */
} netport_cmd_t;

#define NETPORT_CMDS 27
/* Answer of the capability command. */
#define NETPORT_FUN_CAP 12239

/* Runs the block's command and writes the block back with the result in `value`; 0, or -14
 * when the block cannot be read or written or the command does not exist (then nothing is
 * written back). */
int netport_cmd_process(struct ifreq *rq);

/* Link: 0 up, 1 down. Mode: 0 auto, 1 10 full, 2 10 half, 3 100 full, 4 100 half, 5 1000 full,
 * 6 1000 half (set: 0 to 4). Each gives -14 for another port. */
int bcm111xx_if_get_link(int port);
int bcm111xx_if_get_mode(int port);
int bcm111xx_if_set_mode(int port, int mode);
int bcm111xx_if_get_loop(int port);
int bcm111xx_if_set_loop(int port, int on);
int bcm111xx_if_get_down(int port);
int bcm111xx_if_set_down(int port, int down);
int bcm111xx_if_get_nego(int port);
int bcm111xx_if_set_nego(int port, int restart);
/* Register access of PHY `phy` (a PHY number, not an interface port). */
int bcm111xx_if_mdio_read(int phy, int reg, int *value);
void bcm111xx_if_mdio_write(int phy, int reg, int value);
int bcm111xx_if_get_fun_cap(void);
/* Not supported: each gives -14. */
int bcm111xx_if_set_pm(int port, int mode);
int bcm111xx_if_get_pm(int port);
int bcm111xx_if_hw_reset(void);
int bcm111xx_if_sw_reset(void);
int bcm111xx_if_set_router(int on);
int bcm111xx_if_get_router(void);

#ifdef __cplusplus
}
#endif

#endif
