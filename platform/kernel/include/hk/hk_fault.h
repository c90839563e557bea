/* Host kernel layer: faults of the code under test (sleeping while atomic, unmapped registers). */
#ifndef HK_FAULT_H
#define HK_FAULT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Records a fault and prints it to standard error; tests fail when faults remain. */
void hk_fault(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Faults recorded since the last clear (at most HK_FAULT_KEPT texts are kept). */
size_t hk_fault_count(void);
/* Copies the text of fault `index` into `buf`; -1 when there is none. */
int hk_fault_get(size_t index, char *buf, size_t size);
void hk_fault_clear(void);

#define HK_FAULT_KEPT 64

#ifdef __cplusplus
}
#endif

#endif
