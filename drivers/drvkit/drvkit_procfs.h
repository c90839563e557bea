/* The /proc boilerplate of the drivers: old-style read_proc windows, bounded parsing of writes,
 * the register windows of a reg entry, and tables of entries made and removed. */
#ifndef DRVKIT_PROCFS_H
#define DRVKIT_PROCFS_H

#include <asm/page.h>
#include <linux/kernel.h>
#include <linux/proc_fs.h>
#include <linux/stat.h>

/* Every entry: read by all, written by the owner. */
#define DRVKIT_PROC_MODE (S_IFREG | S_IRUGO | S_IWUSR)

/* Of the `len` bytes of text in `page`, the stretch from `off` that fits `count`. */
int drvkit_proc_window(char *page, char **start, long off, int count, int *eof, int len);

/* A read_proc function `name` that shows one formatted text. */
#define DRVKIT_PROC_READ(name, ...) \
    static int name(char *page, char **start, long off, int count, int *eof, void *data) \
    { \
        (void)data; \
        return drvkit_proc_window(page, start, off, count, eof, snprintf(page, PAGE_SIZE, __VA_ARGS__)); \
    }

/* What a write does with its parsed text: 0 or a negative error. */
typedef int (*drvkit_proc_action)(const char *text);

/* Runs the action on a terminated copy of at most `size` - 1 bytes of the write, made in `text`:
 * the whole write is taken (count), or the error. */
int drvkit_proc_write(const char __user *buffer, unsigned long count, char *text, unsigned long size,
                      drvkit_proc_action action);

/* A write_proc function `name` that parses copies of at most `size` - 1 bytes with `action`. */
#define DRVKIT_PROC_WRITE(name, action, size) \
    static int name(struct file *file, const char __user *buffer, unsigned long count, void *data) \
    { \
        char text[size]; \
\
        (void)file; \
        (void)data; \
        return drvkit_proc_write(buffer, count, text, sizeof(text), action); \
    }

/* Takes any write and does nothing. */
int drvkit_proc_taken(const char *text);

/* Registers a reg entry may touch. */
struct drvkit_reg_window {
    unsigned long base;
    unsigned long size;
};
/* 1 when the address is a word's and lies in one of the windows, else 0. */
int drvkit_reg_allowed(const struct drvkit_reg_window *windows, unsigned int n, unsigned long addr);

struct drvkit_proc_entry {
    const char *name;
    read_proc_t *read;   /* NULL: not readable */
    write_proc_t *write; /* NULL: not writable */
};
/* Makes the entries in `dir` (none without it); made[i] is entry i, NULL where it could not be
 * made. */
void drvkit_proc_make(struct proc_dir_entry *dir, const struct drvkit_proc_entry *entries, unsigned int n,
                      struct proc_dir_entry **made);
/* Removes what drvkit_proc_make made, the last first. */
void drvkit_proc_remove(struct proc_dir_entry *dir, const struct drvkit_proc_entry *entries, unsigned int n,
                        struct proc_dir_entry **made);

#endif
