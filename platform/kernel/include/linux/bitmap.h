/* Whole-bitmap operations. */
#ifndef _LINUX_BITMAP_H
#define _LINUX_BITMAP_H

#include <linux/bitops.h>
#include <linux/string.h>

/* Fills or clears a bitmap by whole unsigned long words, so bits past nbits in its last word
   change too. */
static inline void bitmap_zero(unsigned long *dst, int nbits)
{
    memset(dst, 0, BITS_TO_LONGS(nbits) * sizeof(unsigned long));
}

static inline void bitmap_fill(unsigned long *dst, int nbits)
{
    memset(dst, 0xff, BITS_TO_LONGS(nbits) * sizeof(unsigned long));
}

#endif
