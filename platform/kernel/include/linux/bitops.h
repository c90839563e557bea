/* Bit operations on unsigned long arrays; the plain forms are atomic. */
#ifndef _LINUX_BITOPS_H
#define _LINUX_BITOPS_H

#include <linux/types.h>

/* Numbers bits across an array of unsigned longs: BIT_WORD picks the word and BIT_MASK the bit
   inside it. The plain names use sequentially consistent atomic builtins, so concurrent changes to
   one word are not lost. The double-underscore forms are ordinary read-modify-writes, for callers
   that already keep others out. */
#define BIT(nr) (1UL << (nr))
/* With 32-bit longs, bit 35 is word 1, mask 1 << 3. */
#define BIT_MASK(nr) (1UL << ((nr) % BITS_PER_LONG))
#define BIT_WORD(nr) ((nr) / BITS_PER_LONG)

/* The number of 1 bits. */
static inline unsigned int hweight8(unsigned int w)
{
    /* The mask drops higher bits, so 0x1FF counts as 8. */
    return (unsigned int)__builtin_popcount(w & 0xFFu);
}

static inline void set_bit(int nr, volatile unsigned long *addr)
{
    __atomic_fetch_or(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_SEQ_CST);
}

static inline void clear_bit(int nr, volatile unsigned long *addr)
{
    __atomic_fetch_and(&addr[BIT_WORD(nr)], ~BIT_MASK(nr), __ATOMIC_SEQ_CST);
}

static inline void change_bit(int nr, volatile unsigned long *addr)
{
    __atomic_fetch_xor(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_SEQ_CST);
}

static inline int test_and_set_bit(int nr, volatile unsigned long *addr)
{
    /* The fetch yields the word as it was before the OR, so when several callers race for a clear
       bit, the one that gets 0 is the one that set it. */
    return (__atomic_fetch_or(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_SEQ_CST) &
            BIT_MASK(nr)) != 0;
}

static inline int test_and_clear_bit(int nr, volatile unsigned long *addr)
{
    return (__atomic_fetch_and(&addr[BIT_WORD(nr)], ~BIT_MASK(nr), __ATOMIC_SEQ_CST) &
            BIT_MASK(nr)) != 0;
}

static inline int test_and_change_bit(int nr, volatile unsigned long *addr)
{
    return (__atomic_fetch_xor(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_SEQ_CST) &
            BIT_MASK(nr)) != 0;
}

static inline int test_bit(int nr, const volatile unsigned long *addr)
{
    return (__atomic_load_n(&addr[BIT_WORD(nr)], __ATOMIC_SEQ_CST) & BIT_MASK(nr)) != 0;
}

static inline void __set_bit(int nr, volatile unsigned long *addr)
{
    addr[BIT_WORD(nr)] |= BIT_MASK(nr);
}

static inline void __clear_bit(int nr, volatile unsigned long *addr)
{
    addr[BIT_WORD(nr)] &= ~BIT_MASK(nr);
}

#endif
