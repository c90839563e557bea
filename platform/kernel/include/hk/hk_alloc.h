/* Host kernel layer: kernel heap on the host heap, with planned allocation failures. */
#ifndef HK_ALLOC_H
#define HK_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Allocation flag bits the layer looks at (the values of the kernel's gfp flags). */
#define HK_GFP_WAIT 0x10u
#define HK_GFP_ZERO 0x8000u

/* NULL when the planned failure is due; a caller that may wait must not be atomic. */
void *hk_kmalloc(size_t size, unsigned int gfp);
void hk_kfree(const void *block);

/* The n-th allocation from now fails, once; 0 plans none. */
void hk_alloc_fail_nth(long n);
/* Allocations since the last reset, failed ones included. */
long hk_alloc_count(void);
/* Blocks allocated and not yet freed. */
long hk_alloc_live(void);

#ifdef __cplusplus
}
#endif

#endif
