/* Ethernet module: its parameters and the board's MAC address text. */
#include <linux/types.h>
#include "netport_netdrv.h"

int use_debug = 0;
int use_vlantype = 0;

static uint8_t netdrv_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return (uint8_t)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (uint8_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (uint8_t)(c - 'A' + 10);
    return 0;
}

void netdrv_mac_from_text(const char *text, uint8_t mac[6])
{
    const char *p = text;
    int i;

    for (i = 0; i < 6; i++) {
        uint8_t high, low;

        if (*p == ':' || *p == '.')
            p++;
        high = netdrv_hex_digit(*p);
        if (*p)
            p++;
        low = netdrv_hex_digit(*p);
        if (*p)
            p++;
        mac[i] = (uint8_t)((high << 4) | low);
    }
}
