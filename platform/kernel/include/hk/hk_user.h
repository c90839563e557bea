/* Host kernel layer: user-space memory as seen from a driver, and the caller's capabilities. */
#ifndef HK_USER_H
#define HK_USER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* User pointers are host pointers; the first page and the spans a test blocks are inaccessible. */
void hk_user_block(const void *addr, size_t len);
void hk_user_unblock_all(void);

/* 1 when the whole span is accessible. */
int hk_access_ok(const void *addr, unsigned long size);
/* The number of bytes not copied; copying from user space zero-fills what it could not read. */
unsigned long hk_copy_to_user(void *to, const void *from, unsigned long n);
unsigned long hk_copy_from_user(void *to, const void *from, unsigned long n);

/* The calling process's capabilities: all held unless a test drops one. */
int hk_capable(int capability);
void hk_set_capable(int capability, int held);

#ifdef __cplusplus
}
#endif

#endif
