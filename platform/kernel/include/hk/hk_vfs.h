/* Host kernel layer: character devices and a tiny VFS over them. Tests open a device by its
 * numbers and call its file operations as user space's system calls would. */
#ifndef HK_VFS_H
#define HK_VFS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct module;
struct poll_table_struct;

/* Device numbers as the 2.6 kernel packs them. */
#define HK_MINORBITS 20
#define HK_MKDEV(major, minor) (((unsigned int)(major) << HK_MINORBITS) | (unsigned int)(minor))

/* Open flags (the Linux values). */
#define HK_O_ACCMODE 00000003
#define HK_O_RDONLY 00000000
#define HK_O_WRONLY 00000001
#define HK_O_RDWR 00000002
#define HK_O_NONBLOCK 00004000
#define HK_FASYNC 00020000

struct inode {
    unsigned int i_rdev;
};

struct file {
    const struct file_operations *f_op;
    unsigned int f_flags;
    unsigned int f_mode;
    long long f_pos;
    void *private_data;
    struct inode *hk_inode;
};

struct file_operations {
    struct module *owner;
    long long (*llseek)(struct file *, long long, int);
    long (*read)(struct file *, char *, size_t, long long *);
    long (*write)(struct file *, const char *, size_t, long long *);
    unsigned int (*poll)(struct file *, struct poll_table_struct *);
    int (*ioctl)(struct inode *, struct file *, unsigned int, unsigned long);
    long (*unlocked_ioctl)(struct file *, unsigned int, unsigned long);
    long (*compat_ioctl)(struct file *, unsigned int, unsigned long);
    int (*open)(struct inode *, struct file *);
    int (*flush)(struct file *, void *id);
    int (*release)(struct inode *, struct file *);
    int (*fasync)(int, struct file *, int);
};

/* The registry: major 0 takes a free number and returns it; else 0. -EBUSY when taken,
 * -EINVAL for a number out of range. */
int hk_register_chrdev(unsigned int major, const char *name, const struct file_operations *fops);
void hk_unregister_chrdev(unsigned int major, const char *name);

/* Asynchronous notification entries of a driver (fasync_helper and kill_fasync). */
struct fasync_struct {
    int magic;
    int fa_fd;
    struct fasync_struct *fa_next;
    struct file *fa_file;
};
int hk_fasync_helper(int fd, struct file *filp, int on, struct fasync_struct **fapp);
void hk_kill_fasync(struct fasync_struct **fapp, int sig, int band);

/* System calls on device files, from process context. Each returns what the driver returned,
 * or the VFS's own error (-ENXIO for a number with no driver, -EINVAL or -ENOTTY for an
 * operation the driver has not); the calling task's pending signal is taken at the return. */
int hk_open(unsigned int major, unsigned int minor, unsigned int flags, struct file **out);
long hk_read(struct file *file, void *buf, size_t count);
long hk_write(struct file *file, const void *buf, size_t count);
long hk_ioctl(struct file *file, unsigned int cmd, unsigned long arg);
/* The driver's poll mask now (without waiting). */
unsigned int hk_poll(struct file *file);
/* Turns asynchronous notification (O_ASYNC) on or off. */
int hk_fasync(struct file *file, int on);
/* Flush, release and the file gone; the release's result. */
int hk_close(struct file *file);

/* Signals the drivers sent to a file's owner with kill_fasync: counted per file, and passed to
 * a hook when one is set. */
typedef void (*hk_sigio_hook)(struct file *file, int sig, int band);
void hk_set_sigio_hook(hk_sigio_hook hook);
unsigned int hk_sigio_count(const struct file *file);

#ifdef __cplusplus
}
#endif

#endif
