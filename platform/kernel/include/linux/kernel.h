/* Kernel log, formatting and small helpers. */
#ifndef _LINUX_KERNEL_H
#define _LINUX_KERNEL_H

#include <stdarg.h>
#include <linux/compiler.h>
#include <linux/stddef.h>
#include <linux/types.h>
#include <hk/hk_fault.h>
#include <hk/hk_printk.h>

/* Supplies the logging, formatting and helper macros that kernel code expects. The log levels are
   string literals that join the format by concatenation, so no comma goes between them, and printk
   hands the whole text to the host's log. BUG and WARN_ON report through hk_fault with their place
   in the source. */
#define KERN_EMERG "<0>"
#define KERN_ALERT "<1>"
#define KERN_CRIT "<2>"
#define KERN_ERR "<3>"
#define KERN_WARNING "<4>"
#define KERN_NOTICE "<5>"
#define KERN_INFO "<6>"
#define KERN_DEBUG "<7>"
#define KERN_CONT ""

static inline __attribute__((format(printf, 1, 2))) int printk(const char *fmt, ...)
{
    va_list args;
    int length;

    va_start(args, fmt);
    length = hk_vprintk(fmt, args);
    va_end(args);
    return length;
}

int sprintf(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
    __attribute__((format(printf, 3, 0)));
int sscanf(const char *buf, const char *fmt, ...) __attribute__((format(scanf, 2, 3)));

/* The characters written into `buf` (its terminator not counted), at most size - 1. */
static inline __attribute__((format(printf, 3, 0))) int vscnprintf(char *buf, size_t size,
                                                                   const char *fmt, va_list args)
{
    int length;

    /* Without this, size - 1 below would wrap round. */
    if (size == 0)
        return 0;
    length = vsnprintf(buf, size, fmt, args);
    if (length < 0)
        return 0;
    /* vsnprintf returns the length the full text needs: 20 characters into a buffer of 8 give 20,
       reported here as the 7 that were stored. */
    return (size_t)length >= size ? (int)(size - 1) : length;
}

/* Works on true arrays only; a pointer, such as an array parameter, gives a wrong count. */
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

/* Each argument is evaluated once, and comparing the two addresses draws a compiler warning when
   the types differ. */
#define min(x, y) ({ __typeof__(x) _min1 = (x); __typeof__(y) _min2 = (y); \
                     (void)(&_min1 == &_min2); _min1 < _min2 ? _min1 : _min2; })
#define max(x, y) ({ __typeof__(x) _max1 = (x); __typeof__(y) _max2 = (y); \
                     (void)(&_max1 == &_max2); _max1 > _max2 ? _max1 : _max2; })
/* Both values are converted before comparing: min_t(unsigned int, -1, 5) is 5, as -1 becomes the
   largest unsigned value. */
#define min_t(type, x, y) ({ type _min1 = (x); type _min2 = (y); _min1 < _min2 ? _min1 : _min2; })
#define max_t(type, x, y) ({ type _max1 = (x); type _max2 = (y); _max1 > _max2 ? _max1 : _max2; })

/* Steps back by the member's offset: a member at offset 8 seen at 0x1008 gives 0x1000. The
   pointer's type is not checked, so it must really point at that member. */
#define container_of(ptr, type, member) \
    ((type *)((char *)(ptr) - offsetof(type, member)))

#define BUG() hk_fault("BUG at %s:%d", __FILE__, __LINE__)
#define BUG_ON(condition) do { if (unlikely(condition)) BUG(); } while (0)
/* Yields the condition as 0 or 1, so it can stand inside an if. */
#define WARN_ON(condition) ({ int _warn = !!(condition); \
    if (unlikely(_warn)) hk_fault("WARN_ON at %s:%d", __FILE__, __LINE__); _warn; })

#endif
