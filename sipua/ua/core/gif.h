#pragma once
// Network interfaces of the phone: the interface list from "/proc/net/dev" (or SIOCGIFCONF)
// filled with the interface ioctls and the IPv6 addresses of "/proc/net/if_inet6", and the
// address list of the usable interfaces. Errors are printed to standard output ("ERR:", "INF:").
#include <netinet/in.h>
#include <sys/socket.h>

constexpr int GIF_IPV6_MAX = 5;
constexpr int GIF_NAME_SIZE = 16;

struct gif_ipv6_t {
    int scope;
    sockaddr_in6 address;
};

struct gif_iface_t {
    char name[GIF_NAME_SIZE];
    short flags;
    int hw_type;  // ARPHRD_*, 0xffff read as -1
    unsigned char hw_addr[8];
    int metric;
    int mtu;
    unsigned long map[4];
    int tx_queue_len;  // -1
    int has_ipv4;
    sockaddr addr;
    sockaddr dstaddr;
    sockaddr broadaddr;
    sockaddr netmask;
    gif_ipv6_t ipv6[GIF_IPV6_MAX];
    int ipv6_count;
    gif_iface_t* next;
};

struct gif_iface_list_t {
    gif_iface_t* head;
    gif_iface_t* tail;
};

enum {
    GIF_ADDR_ORDINARY = 1,
    GIF_ADDR_TUNNEL = 2,  // the interface name holds "tun" or "tap"
};

struct gif_addr_info_t {
    int kind;
    int family;  // 2 or 10
    char ifname[GIF_NAME_SIZE];
    char address[48];
    gif_addr_info_t* next;
};

// The ioctl of every interface and device request of the port layer; tests replace it.
using gif_ioctl_fn = int (*)(int fd, unsigned long request, void* argument);
gif_ioctl_fn& gif_ioctl();

// Adds a record per interface of "/proc/net/dev" (only `name` when given); 0, 1 when the file
// cannot be read.
int gif_read_iface_list(gif_iface_list_t* list, const char* name);
// Adds a record per interface that SIOCGIFCONF names; 0, 1 on failure.
int gif_read_iface_list_conf(gif_iface_list_t* list, const char* name);
// Both readers in turn, then the ioctl fields and the IPv6 addresses; 0, 1 on failure.
int gif_iface_list_read(gif_iface_list_t* list, const char* name);
void gif_iface_list_free(gif_iface_list_t* list);

// The addresses of the interfaces that are up and usable; 0, 1 for no list.
int gif_addr_info_get(gif_addr_info_t** out);
void gif_addr_info_free(gif_addr_info_t* list);
