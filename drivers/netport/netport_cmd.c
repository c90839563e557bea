/* Ethernet driver: the private command request (its commands come with the command interface). */
#include "netport_cmd.h"

int netport_cmd_process(struct ifreq *rq)
{
    (void)rq;
    return 0;
}
