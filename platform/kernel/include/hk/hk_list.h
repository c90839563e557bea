/* Host kernel layer: the kernel's doubly linked list node, shared by C and the layer's C++. */
#ifndef HK_LIST_H
#define HK_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

struct list_head {
    struct list_head *next, *prev;
};

#ifdef __cplusplus
}
#endif

#endif
