/* Files as handed to drivers. */
#ifndef _LINUX_FS_H
#define _LINUX_FS_H

#include <linux/stat.h>
#include <linux/types.h>

struct file;
struct inode;

#endif
