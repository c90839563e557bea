/* Ethernet module: parameters, version, and the MAC address text of the board. */
#ifndef NETPORT_NETDRV_H
#define NETPORT_NETDRV_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define NETPORT_VERSION "1.0.3.7"
#define NETPORT_DESCRIPTION "bcm111xx netport driver"
/* The platform device the driver binds to. */
#define NETPORT_PLATFORM_NAME "bcmring-net"

/* Log level: below 0 silent, 0 errors, above 0 warnings, above 1 traces, above 3 frame dumps. */
extern int use_debug;
/* Not 0: the IMP is an untagged member of the phone's VLAN. */
extern int use_vlantype;

/* Reads six pairs of hexadecimal digits, each pair after an optional ':' or '.'; any other
 * character, and a text that ends early, give 0 digits. */
void netdrv_mac_from_text(const char *text, uint8_t mac[6]);

#ifdef __cplusplus
}
#endif

#endif
