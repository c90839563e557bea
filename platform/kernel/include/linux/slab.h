/* Kernel heap. */
#ifndef _LINUX_SLAB_H
#define _LINUX_SLAB_H

#include <linux/gfp.h>
#include <linux/types.h>
#include <hk/hk_alloc.h>

/* Heap calls passed to the host allocator, with __GFP_ZERO added for the zeroing forms. */
static inline void *kmalloc(size_t size, gfp_t flags)
{
    return hk_kmalloc(size, flags);
}

static inline void *kzalloc(size_t size, gfp_t flags)
{
    return hk_kmalloc(size, flags | __GFP_ZERO);
}

static inline void *kcalloc(size_t n, size_t size, gfp_t flags)
{
    /* Rejects products that would wrap: with a 32-bit size_t, 0x10000 times 0x10000 would become
       0. Testing size first avoids dividing by zero. */
    if (size != 0 && n > (size_t)-1 / size)
        return NULL;
    return hk_kmalloc(n * size, flags | __GFP_ZERO);
}

static inline void kfree(const void *block)
{
    hk_kfree(block);
}

#endif
