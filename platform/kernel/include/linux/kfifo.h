/* The kernel's byte FIFO: lock-free for one producer and one consumer, locked forms with the
 * spinlock given at creation. */
#ifndef _LINUX_KFIFO_H
#define _LINUX_KFIFO_H

#include <linux/err.h>
#include <linux/errno.h>
#include <linux/spinlock.h>
#include <hk/hk_kfifo.h>

/* Wraps the host layer's byte FIFO and turns its null result into ERR_PTR(-ENOMEM), so creators
   test with IS_ERR and not for null. The double-underscore forms take no lock and suit one
   producer working beside one consumer. The plain forms run the same operations between
   spin_lock_irqsave and spin_unlock_irqrestore on the lock stored in the FIFO. Both kinds share
   the offsets in and out, which are equal when the FIFO is empty. */
static inline struct kfifo *kfifo_init(unsigned char *buffer, unsigned int size, gfp_t gfp_mask,
                                       spinlock_t *lock)
{
    struct kfifo *fifo = hk_kfifo_init(buffer, size, gfp_mask, lock);

    return fifo ? fifo : (struct kfifo *)ERR_PTR(-ENOMEM);
}

static inline struct kfifo *kfifo_alloc(unsigned int size, gfp_t gfp_mask, spinlock_t *lock)
{
    struct kfifo *fifo = hk_kfifo_alloc(size, gfp_mask, lock);

    return fifo ? fifo : (struct kfifo *)ERR_PTR(-ENOMEM);
}

static inline void kfifo_free(struct kfifo *fifo)
{
    hk_kfifo_free(fifo);
}

static inline unsigned int __kfifo_put(struct kfifo *fifo, const unsigned char *buffer,
                                       unsigned int len)
{
    return hk_kfifo_put(fifo, buffer, len);
}

static inline unsigned int __kfifo_get(struct kfifo *fifo, unsigned char *buffer, unsigned int len)
{
    return hk_kfifo_get(fifo, buffer, len);
}

/* Writes the offsets of both sides, so neither a producer nor a consumer may be active;
   kfifo_reset holds the lock for this. */
static inline void __kfifo_reset(struct kfifo *fifo)
{
    fifo->in = fifo->out = 0;
}

static inline unsigned int __kfifo_len(struct kfifo *fifo)
{
    /* The difference is taken modulo 2^32, so it holds even after in has wrapped: in 2 and out
       0xFFFFFFFE give 4. */
    return fifo->in - fifo->out;
}

static inline void kfifo_reset(struct kfifo *fifo)
{
    unsigned long flags;

    spin_lock_irqsave((spinlock_t *)fifo->lock, flags);
    __kfifo_reset(fifo);
    spin_unlock_irqrestore((spinlock_t *)fifo->lock, flags);
}

static inline unsigned int kfifo_put(struct kfifo *fifo, const unsigned char *buffer,
                                     unsigned int len)
{
    unsigned long flags;
    unsigned int ret;

    spin_lock_irqsave((spinlock_t *)fifo->lock, flags);
    ret = __kfifo_put(fifo, buffer, len);
    spin_unlock_irqrestore((spinlock_t *)fifo->lock, flags);
    return ret;
}

/* An emptied FIFO starts again at offset 0. */
static inline unsigned int kfifo_get(struct kfifo *fifo, unsigned char *buffer, unsigned int len)
{
    unsigned long flags;
    unsigned int ret;

    spin_lock_irqsave((spinlock_t *)fifo->lock, flags);
    ret = __kfifo_get(fifo, buffer, len);
    /* With in at 10 and out at 6, a get of 4 bytes brings out to 10 and both go back to 0. This
       writes the producer's offset too, so a producer running beside this call must use the locked
       kfifo_put. */
    if (fifo->in == fifo->out)
        fifo->in = fifo->out = 0;
    spin_unlock_irqrestore((spinlock_t *)fifo->lock, flags);
    return ret;
}

static inline unsigned int kfifo_len(struct kfifo *fifo)
{
    unsigned long flags;
    unsigned int ret;

    spin_lock_irqsave((spinlock_t *)fifo->lock, flags);
    ret = __kfifo_len(fifo);
    spin_unlock_irqrestore((spinlock_t *)fifo->lock, flags);
    return ret;
}

#endif
