/* Socket addresses. */
#ifndef _LINUX_SOCKET_H
#define _LINUX_SOCKET_H

/* A generic socket address: a family and 14 bytes of address data. */
typedef unsigned short sa_family_t;

struct sockaddr {
    sa_family_t sa_family;
    char sa_data[14];
};

#endif
