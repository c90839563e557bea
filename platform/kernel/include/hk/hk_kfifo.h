/* Host kernel layer: the byte FIFO of the 2.6.27 kernel (power-of-two size, free-running indices). */
#ifndef HK_KFIFO_H
#define HK_KFIFO_H

#ifdef __cplusplus
extern "C" {
#endif

struct kfifo {
    unsigned char *buffer; /* the buffer holding the data */
    unsigned int size;     /* its size, a power of 2 */
    unsigned int in;       /* data is added at in % size */
    unsigned int out;      /* and taken from out % size */
    void *lock;            /* the spinlock_t of the locked forms */
};

/* A FIFO over `buffer` of `size` (a power of 2); NULL when out of memory. */
struct kfifo *hk_kfifo_init(unsigned char *buffer, unsigned int size, unsigned int gfp, void *lock);
/* A FIFO of `size` rounded up to a power of 2; NULL when out of memory. */
struct kfifo *hk_kfifo_alloc(unsigned int size, unsigned int gfp, void *lock);
void hk_kfifo_free(struct kfifo *fifo);
/* Copy in or out as much as fits or is there; the number of bytes. */
unsigned int hk_kfifo_put(struct kfifo *fifo, const unsigned char *buffer, unsigned int len);
unsigned int hk_kfifo_get(struct kfifo *fifo, unsigned char *buffer, unsigned int len);

#ifdef __cplusplus
}
#endif

#endif
