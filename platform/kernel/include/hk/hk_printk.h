/* Host kernel layer: the kernel log, captured as lines with their level. */
#ifndef HK_PRINTK_H
#define HK_PRINTK_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats like the kernel's printk: a leading "<n>" gives the level (4 without one). */
int hk_vprintk(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
/* The layer's own kernel messages. */
int hk_printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#define HK_PRINTK_LINE_MAX 1024
#define HK_PRINTK_KEPT 65536

/* Completed lines are kept, the oldest dropped beyond HK_PRINTK_KEPT. Copies line `index`
 * (level prefix removed, colour codes kept); its length, or -1 when there is none. */
int hk_printk_get(size_t index, int *level, char *buf, size_t size);
void hk_printk_clear(void);

#ifdef __cplusplus
}
#endif

#endif
