/* Host kernel layer: the kernel's atomic counter type, shared by C and the layer's C++. */
#ifndef HK_ATOMIC_H
#define HK_ATOMIC_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int counter;
} atomic_t;

#ifdef __cplusplus
}
#endif

#endif
