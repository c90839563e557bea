/* Files as handed to drivers, character devices and asynchronous notification. */
#ifndef _LINUX_FS_H
#define _LINUX_FS_H

#include <linux/kdev_t.h>
#include <linux/stat.h>
#include <linux/types.h>
#include <hk/hk_vfs.h>

/* Gives drivers the kernel's names for files, character devices and asynchronous notification over
   the host layer's VFS. Registration and notification are passed straight through, while minor and
   major are cut out of the inode's packed device number. The open flags are the host's own values
   under their usual names. */
#define O_ACCMODE HK_O_ACCMODE
/* The access mode is a two-bit field and read-only is 0, so mask with O_ACCMODE and compare;
   testing a single bit cannot find O_RDONLY. */
#define O_RDONLY HK_O_RDONLY
#define O_WRONLY HK_O_WRONLY
#define O_RDWR HK_O_RDWR
#define O_NONBLOCK HK_O_NONBLOCK
#define FASYNC HK_FASYNC

typedef void *fl_owner_t;

static inline unsigned iminor(const struct inode *inode)
{
    return MINOR(inode->i_rdev);
}

static inline unsigned imajor(const struct inode *inode)
{
    return MAJOR(inode->i_rdev);
}

static inline int register_chrdev(unsigned int major, const char *name,
                                  const struct file_operations *fops)
{
    /* With major 0 the result is the number chosen, which the driver must keep for
       unregister_chrdev. */
    return hk_register_chrdev(major, name, fops);
}

static inline void unregister_chrdev(unsigned int major, const char *name)
{
    hk_unregister_chrdev(major, name);
}

static inline int fasync_helper(int fd, struct file *filp, int on, struct fasync_struct **fapp)
{
    return hk_fasync_helper(fd, filp, on, fapp);
}

static inline void kill_fasync(struct fasync_struct **fapp, int sig, int band)
{
    hk_kill_fasync(fapp, sig, band);
}

/* Module references of file operations: modules are never unloaded under an open file here. */
#define fops_get(fops) (fops)
#define fops_put(fops) do { (void)(fops); } while (0)

static inline int nonseekable_open(struct inode *inode, struct file *filp)
{
    (void)inode;
    (void)filp;
    /* Leaves the file as it is; a driver that wants seeks refused also sets no_llseek as its
       llseek operation. */
    return 0;
}

static inline long long no_llseek(struct file *file, long long offset, int origin)
{
    (void)file;
    (void)offset;
    (void)origin;
    return -29; /* -ESPIPE */
}

#endif
