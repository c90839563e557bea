/* The /proc boilerplate shared by the drivers' entries. */
#include <linux/errno.h>
#include <linux/uaccess.h>

#include "drvkit_procfs.h"

/* Carries the common work of /proc entries: slicing a page of text for reads, copying writes in
   for an action, checking register addresses, and creating or removing a table of entries.
   Creation records each entry in `made`, and removal relies on that array to know what exists. */
int drvkit_proc_window(char *page, char **start, long off, int count, int *eof, int len)
{
    if (len <= off + count)
        *eof = 1;
    *start = page + off;
    /* With 100 bytes of text and a count of 60, the first read returns 60; the next, at offset 60,
       returns 40 and sets eof. */
    len -= off;
    if (len > count)
        len = count;
    return len < 0 ? 0 : len;
}

int drvkit_proc_write(const char __user *buffer, unsigned long count, char *text, unsigned long size,
                      drvkit_proc_action action)
{
    /* One byte is kept for the terminator, so `size` must be at least 1. */
    unsigned long len = count < size - 1 ? count : size - 1;
    int rc;

    if (copy_from_user(text, buffer, len))
        return -EFAULT;
    text[len] = 0;
    rc = action(text);
    return rc ? rc : (int)count;
}

int drvkit_proc_taken(const char *text)
{
    (void)text;
    return 0;
}

int drvkit_reg_allowed(const struct drvkit_reg_window *windows, unsigned int n, unsigned long addr)
{
    unsigned int i;

    if (addr % 4)
        return 0;
    /* Comparing the distance from base avoids base + size, which could wrap. */
    for (i = 0; i < n; i++)
        if (addr >= windows[i].base && addr - windows[i].base < windows[i].size)
            return 1;
    return 0;
}

void drvkit_proc_make(struct proc_dir_entry *dir, const struct drvkit_proc_entry *entries, unsigned int n,
                      struct proc_dir_entry **made)
{
    unsigned int i;

    if (!dir)
        return;
    for (i = 0; i < n; i++) {
        struct proc_dir_entry *entry = create_proc_entry(entries[i].name, DRVKIT_PROC_MODE, dir);

        made[i] = entry;
        if (!entry)
            continue;
        entry->read_proc = entries[i].read;
        entry->write_proc = entries[i].write;
    }
}

void drvkit_proc_remove(struct proc_dir_entry *dir, const struct drvkit_proc_entry *entries, unsigned int n,
                        struct proc_dir_entry **made)
{
    unsigned int i = n;

    while (i-- > 0) {
        if (!made[i])
            continue;
        remove_proc_entry(entries[i].name, dir);
        made[i] = NULL;
    }
}
