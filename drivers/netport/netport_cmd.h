/* Ethernet driver: the private command request of the interfaces. */
#ifndef NETPORT_CMD_H
#define NETPORT_CMD_H

#include <linux/if.h>

/* Runs the command block at the request's data pointer; 0, or -14 when it cannot be read. */
int netport_cmd_process(struct ifreq *rq);

#endif
