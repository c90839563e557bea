/* Device numbers: 12-bit major, 20-bit minor. */
#ifndef _LINUX_KDEV_T_H
#define _LINUX_KDEV_T_H

#include <hk/hk_vfs.h>

/* Packs and splits device numbers by the host layer's layout: MKDEV(13, 64) is 0xD00040. */
typedef unsigned int dev_t;

#define MINORBITS HK_MINORBITS
#define MINORMASK ((1U << MINORBITS) - 1)
#define MAJOR(dev) ((unsigned int)((dev) >> MINORBITS))
#define MINOR(dev) ((unsigned int)((dev) & MINORMASK))
#define MKDEV(ma, mi) HK_MKDEV(ma, mi)

#endif
