// The 2.6.27 byte FIFO: one producer and one consumer without a lock, indices run free.
#include <algorithm>
#include <cstring>

#include "hk_alloc.h"
#include "hk_fault.h"
#include "hk_kfifo.h"

namespace {

// Keeps bytes in a ring whose size is a power of two, so masking an index with size - 1 gives its
// buffer position. hk_kfifo_alloc rounds the size up and hands its buffer to hk_kfifo_init;
// hk_kfifo_free releases both blocks. The stored indices are not masked, so in - out is the fill
// level even after they wrap.
bool power_of_two(unsigned int n) { return n != 0 && (n & (n - 1)) == 0; }

unsigned int round_up_power_of_two(unsigned int n) {
    unsigned int p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace

extern "C" kfifo* hk_kfifo_init(unsigned char* buffer, unsigned int size, unsigned int gfp,
                                void* lock) {
    if (!power_of_two(size)) {
        hk_fault("kfifo size %u is not a power of 2", size);
        return nullptr;
    }
    auto* fifo = static_cast<kfifo*>(hk_kmalloc(sizeof(kfifo), gfp));
    if (!fifo) return nullptr;
    fifo->buffer = buffer;
    fifo->size = size;
    fifo->in = fifo->out = 0;
    fifo->lock = lock;
    return fifo;
}

extern "C" kfifo* hk_kfifo_alloc(unsigned int size, unsigned int gfp, void* lock) {
    size = round_up_power_of_two(size);
    auto* buffer = static_cast<unsigned char*>(hk_kmalloc(size, gfp));
    if (!buffer) return nullptr;
    kfifo* fifo = hk_kfifo_init(buffer, size, gfp, lock);
    // A failed init leaves the buffer with its caller, so it is released here.
    if (!fifo) hk_kfree(buffer);
    return fifo;
}

extern "C" void hk_kfifo_free(kfifo* fifo) {
    if (!fifo) return;
    hk_kfree(fifo->buffer);
    hk_kfree(fifo);
}

// The producer owns `in`, the consumer `out`: each reads the other's index with acquire and
// publishes its own with release, so the data moves before the index that shows it.
extern "C" unsigned int hk_kfifo_put(kfifo* fifo, const unsigned char* buffer, unsigned int len) {
    unsigned int in = fifo->in, out = __atomic_load_n(&fifo->out, __ATOMIC_ACQUIRE);
    // The free space is size - (in - out): with size 8, in 6 and out 3, a request for 7 bytes is
    // cut to 5.
    len = std::min(len, fifo->size - in + out);
    // Room before the buffer's end; the rest goes to its start. With in at 6 of 8, 5 bytes split
    // into 2 and 3.
    unsigned int first = std::min(len, fifo->size - (in & (fifo->size - 1)));
    std::memcpy(fifo->buffer + (in & (fifo->size - 1)), buffer, first);
    std::memcpy(fifo->buffer, buffer + first, len - first);
    __atomic_store_n(&fifo->in, in + len, __ATOMIC_RELEASE);
    return len;
}

extern "C" unsigned int hk_kfifo_get(kfifo* fifo, unsigned char* buffer, unsigned int len) {
    unsigned int out = fifo->out, in = __atomic_load_n(&fifo->in, __ATOMIC_ACQUIRE);
    // When empty, in equals out and the result is 0.
    len = std::min(len, in - out);
    unsigned int first = std::min(len, fifo->size - (out & (fifo->size - 1)));
    std::memcpy(buffer, fifo->buffer + (out & (fifo->size - 1)), first);
    std::memcpy(buffer + first, fifo->buffer, len - first);
    __atomic_store_n(&fifo->out, out + len, __ATOMIC_RELEASE);
    return len;
}
