/* User-space access: copies that report the bytes they could not move. */
#ifndef _ASM_UACCESS_H
#define _ASM_UACCESS_H

#include <linux/compiler.h>
#include <linux/errno.h>
#include <hk/hk_user.h>

#define VERIFY_READ 0
#define VERIFY_WRITE 1

#define access_ok(type, addr, size) hk_access_ok((const void *)(addr), (unsigned long)(size))

static inline unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
    return hk_copy_to_user(to, from, n);
}

static inline unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
    return hk_copy_from_user(to, from, n);
}

/* The value lands in a plain buffer first: `ptr` may point to const. */
#define get_user(x, ptr) \
    ({ \
        unsigned char __gu_buf[sizeof(*(ptr))] __attribute__((aligned(8))); \
        int __gu_err = hk_copy_from_user(__gu_buf, (ptr), sizeof(__gu_buf)) ? -EFAULT : 0; \
        (x) = __gu_err ? (__typeof__(*(ptr)))0 : *(const __typeof__(*(ptr)) *)(const void *)__gu_buf; \
        __gu_err; \
    })

#define put_user(x, ptr) \
    ({ \
        __typeof__(*(ptr)) __pu_value = (x); \
        hk_copy_to_user((ptr), &__pu_value, sizeof(__pu_value)) ? -EFAULT : 0; \
    })

#endif
