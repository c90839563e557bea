/* Atomic counters. */
#ifndef _ASM_ATOMIC_H
#define _ASM_ATOMIC_H

#include <linux/compiler.h>
#include <hk/hk_atomic.h>

/* Sequentially consistent counter operations on the compiler's atomic builtins, with all
   arithmetic going through atomic_add_return. */
#define ATOMIC_INIT(i) { (i) }

static inline int atomic_read(const atomic_t *v)
{
    return __atomic_load_n(&v->counter, __ATOMIC_SEQ_CST);
}

static inline void atomic_set(atomic_t *v, int i)
{
    __atomic_store_n(&v->counter, i, __ATOMIC_SEQ_CST);
}

/* Returns the value after the addition, so concurrent callers each see their own step. */
static inline int atomic_add_return(int i, atomic_t *v)
{
    return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST);
}

#define atomic_add(i, v) ((void)atomic_add_return((i), (v)))
#define atomic_sub(i, v) ((void)atomic_add_return(-(i), (v)))
#define atomic_inc(v) atomic_add(1, (v))
#define atomic_dec(v) atomic_sub(1, (v))
#define atomic_inc_return(v) atomic_add_return(1, (v))
#define atomic_dec_return(v) atomic_add_return(-1, (v))
/* True only for the caller whose decrement reaches 0, so just one of several droppers does the
   final release. */
#define atomic_dec_and_test(v) (atomic_add_return(-1, (v)) == 0)

/* The bit operations are sequentially consistent already. */
#define smp_mb__before_clear_bit() barrier()
#define smp_mb__after_clear_bit() barrier()

#endif
