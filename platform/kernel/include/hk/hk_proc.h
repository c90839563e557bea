/* Host kernel layer: procfs with the old-style read_proc and write_proc callbacks, and entries
 * for tests reading and writing its files as user space does. */
#ifndef HK_PROC_H
#define HK_PROC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct file;
struct module;

typedef int(read_proc_t)(char *page, char **start, long off, int count, int *eof, void *data);
typedef int(write_proc_t)(struct file *file, const char *buffer, unsigned long count, void *data);

#define HK_S_IFDIR 0040000
#define HK_S_IFREG 0100000

struct proc_dir_entry {
    const char *name;
    unsigned short namelen;
    unsigned int mode;
    struct module *owner;
    struct proc_dir_entry *next, *parent, *subdir;
    void *data;
    read_proc_t *read_proc;
    write_proc_t *write_proc;
};

/* Under `parent` (NULL: /proc); a mode without type bits is a regular file. NULL when the name
 * exists or memory is out. */
struct proc_dir_entry *hk_create_proc_entry(const char *name, unsigned int mode,
                                            struct proc_dir_entry *parent);
struct proc_dir_entry *hk_proc_mkdir(const char *name, struct proc_dir_entry *parent);
/* Removes the entry (a directory should be empty: what it holds is removed too and a fault). */
void hk_remove_proc_entry(const char *name, struct proc_dir_entry *parent);

/* One read() of a /proc file at *pos into the user buffer `buf`, as the 2.6.27 kernel serves
 * read_proc in page-sized windows; the bytes read, or -ENOENT, -EISDIR, -EACCES, -EFAULT. */
long hk_proc_read(const char *path, char *buf, size_t count, long long *pos);
/* One write() of `count` bytes from the user buffer `buf`: write_proc's result, -EIO without one,
 * -ENOENT, -EISDIR, -EACCES. Without CAP_DAC_OVERRIDE the mode's bits for others decide. */
long hk_proc_write(const char *path, const char *buf, size_t count);

#ifdef __cplusplus
}
#endif

#endif
