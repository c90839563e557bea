/* procfs with the old-style read_proc and write_proc callbacks. */
#ifndef _LINUX_PROC_FS_H
#define _LINUX_PROC_FS_H

#include <linux/fs.h>
#include <linux/types.h>
#include <hk/hk_proc.h>

/* Passes the creation of procfs files and directories, and their removal by name and parent, to
   the host layer. The entry returned by proc_mkdir can serve as the parent in the other calls. */
static inline struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode,
                                                       struct proc_dir_entry *parent)
{
    return hk_create_proc_entry(name, mode, parent);
}

static inline struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
    return hk_proc_mkdir(name, parent);
}

static inline void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
    hk_remove_proc_entry(name, parent);
}

#endif
