/* Ethernet frame constants and header. */
#ifndef _LINUX_IF_ETHER_H
#define _LINUX_IF_ETHER_H

#include <linux/types.h>

/* Gives the sizes, type codes and header layout of Ethernet frames; ETH_FRAME_LEN is 14 + 1500 and
   leaves out the four FCS bytes. */
#define ETH_ALEN 6
#define ETH_HLEN 14
#define ETH_ZLEN 60
#define ETH_DATA_LEN 1500
#define ETH_FRAME_LEN 1514
#define ETH_FCS_LEN 4

#define ETH_P_IP 0x0800
#define ETH_P_ARP 0x0806
#define ETH_P_8021Q 0x8100
#define ETH_P_802_3 0x0001
#define ETH_P_802_2 0x0004

/* Packed, so it can overlay a frame at any alignment. */
struct ethhdr {
    unsigned char h_dest[ETH_ALEN];
    unsigned char h_source[ETH_ALEN];
    __be16 h_proto;
} __attribute__((packed));

#endif
