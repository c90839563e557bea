/* Kernel base types on the host: fixed-width integers, sizes, bool and bitmaps. */
#ifndef _LINUX_TYPES_H
#define _LINUX_TYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Builds the kernel's type names on the C library's fixed-width integers, so the sized types keep
   their width on both 32-bit and 64-bit hosts. Names based on long follow the host instead. */
typedef uint8_t u8;
typedef int8_t s8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;

typedef u8 __u8;
typedef s8 __s8;
typedef u16 __u16;
typedef s16 __s16;
typedef u32 __u32;
typedef s32 __s32;
typedef u64 __u64;
typedef s64 __s64;

/* Plain aliases: the compiler does not catch a missing byte-order conversion. */
typedef u16 __le16;
typedef u16 __be16;
typedef u32 __le32;
typedef u32 __be32;

typedef unsigned char u_char;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;

typedef long ssize_t;
typedef long long loff_t;
typedef int pid_t;
typedef unsigned short umode_t;
typedef unsigned int mode_t;
typedef long off_t;
typedef unsigned int gfp_t;
/* Bus addresses are 32-bit on the target. */
typedef u32 dma_addr_t;

#define BITS_PER_LONG (8 * (int)sizeof(long))
/* Rounds up to whole longs: with 64-bit longs, 65 bits give (65 + 63) / 64 = 2. */
#define BITS_TO_LONGS(bits) (((bits) + BITS_PER_LONG - 1) / BITS_PER_LONG)
#define DECLARE_BITMAP(name, bits) unsigned long name[BITS_TO_LONGS(bits)]

#endif
