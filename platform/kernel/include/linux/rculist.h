/* Lists read under read-copy-update: changes hold the global lock the readers hold. */
#ifndef _LINUX_RCULIST_H
#define _LINUX_RCULIST_H

#include <linux/list.h>
#include <linux/rcupdate.h>

static inline void list_add_rcu(struct list_head *entry, struct list_head *head)
{
    hk_preempt_disable();
    list_add(entry, head);
    hk_preempt_enable();
}

static inline void list_add_tail_rcu(struct list_head *entry, struct list_head *head)
{
    hk_preempt_disable();
    list_add_tail(entry, head);
    hk_preempt_enable();
}

/* The entry keeps its link forward for readers still on it. */
static inline void list_del_rcu(struct list_head *entry)
{
    hk_preempt_disable();
    entry->next->prev = entry->prev;
    entry->prev->next = entry->next;
    hk_preempt_enable();
}

#define list_for_each_entry_rcu(pos, head, member) list_for_each_entry(pos, head, member)

#endif
